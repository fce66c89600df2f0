// The file-handle layer: retried DOS calls, the silent read, the printer,
// and critical errors met by DOS during a call.
#include <gtest/gtest.h>

#include "DiskFixture.h"
#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "disk/ErrorReport.h"
#include "disk/FileOps.h"

namespace {

using namespace quenbrix;

class FileOpsTest : public disktest::DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        onKeyWait = [this] {
            errorLines.push_back(ScreenRow(22, 16, 38));
            prompts.push_back(ScreenRow(23, 16, 46));
        };
    }
    std::vector<std::string> errorLines, prompts;
};

TEST_F(FileOpsTest, OpenRetriesUntilDosSucceeds) {
    fileErrors = {2, 2};
    PressKeys("rR");
    EXPECT_EQ(OpenForUpdate("A:\\FILE.TXT"), 5);
    ASSERT_EQ(fileCalls.size(), 3u);
    for (const auto& call : fileCalls) {
        EXPECT_EQ(call[0], 0x3D);
        EXPECT_EQ(call[1], 2);  // access: read and write
    }
    ASSERT_EQ(errorLines.size(), 2u);
    EXPECT_EQ(errorLines[0], "FILE NOT FOUND." + std::string(23, ' '));
    EXPECT_EQ(prompts[0], "Enter ESC to return to main menu, \"R\" to retry");

    fileErrors = {3};
    PressKeys("\x1b");
    EXPECT_THROW(OpenForRead("A:\\NOWHERE\\X"), ReturnToMenuSignal);
    EXPECT_EQ(errorLines.back().substr(0, 15), "PATH NOT FOUND.");

    fileCalls.clear();
    EXPECT_EQ(OpenForRead("A:\\X"), 6);
    EXPECT_EQ(OpenForWrite("A:\\X"), 7);
    EXPECT_EQ(CreateFile("A:\\Y", 0x20), 8);
    EXPECT_EQ(fileCalls[0][1], 0);
    EXPECT_EQ(fileCalls[1][1], 1);
    EXPECT_EQ(fileCalls[2][0], 0x3C);
    EXPECT_EQ(fileCalls[2][3], 0x20);
}

TEST_F(FileOpsTest, ReadsWritesAndTheSilentRead) {
    FileRead read = ReadFile(5, 100, WorkAt(0));
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.bytes, 50);  // a short read is no error
    EXPECT_EQ(WriteFile(5, 300, WorkAt(0)), 300);

    fileErrors = {5};
    SilentErrors silent;
    read = ReadFile(5, 100, WorkAt(0));
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(errorLines.empty());

    // Writes and the others are not silent.
    fileErrors = {5};
    PressKeys("R");
    EXPECT_EQ(WriteFile(5, 10, WorkAt(0)), 10);
    EXPECT_EQ(errorLines.at(0), "FILE ACCESS DENIED (directory full?)  ");
}

TEST_F(FileOpsTest, PrinterAndHandleSlots) {
    PrintByte('A');
    PrintByte(0xC4);
    PrintNewLine();
    EXPECT_EQ(printed, (std::vector<uint8_t>{'A', 0xC4, 0x0D, 0x0A}));

    uint16_t slots[] = {0, 7, 0x8000, 0x8001};
    for (uint16_t& slot : slots) CloseSlot(slot);
    for (uint16_t slot : slots) EXPECT_EQ(slot, 0);
    ASSERT_EQ(fileCalls.size(), 5u);  // three writes, then two closes
    EXPECT_EQ(fileCalls[3][0], 0x3E);
    EXPECT_EQ(fileCalls[3][2], 7);
    EXPECT_EQ(fileCalls[4][2], 0x8000);
}

TEST_F(FileOpsTest, DeviceErrorsGoThroughTheCriticalErrorHandler) {
    InstallCriticalErrorHandler();
    // Write-protected diskette met while creating: Retry once, then Ignore.
    criticalRaises = 2;
    criticalDeviceError = 0;
    PressKeys("Ri");
    EXPECT_EQ(CreateFile("A:\\NEW.TXT", 0), 5);
    EXPECT_EQ(criticalAnswers, (std::vector<uint8_t>{kCriticalRetry, kCriticalIgnore}));
    ASSERT_EQ(errorLines.size(), 2u);
    EXPECT_EQ(errorLines[0], "Write attempt on protected diskette   ");
    EXPECT_EQ(prompts[0], "ESC to return,  \"R\" to retry or  \"I\" to ignore");

    // Printer out of paper during a print: Retry continues it.
    criticalRaises = 1;
    criticalDeviceError = 9;
    PressKeys("r");
    PrintByte('Z');
    EXPECT_EQ(errorLines.back().substr(0, 20), "Printer out of paper");
    EXPECT_EQ(printed, (std::vector<uint8_t>{'Z'}));

    // Silent: the DOS call fails without a box, and the read reports it.
    SilentErrors silent;
    criticalRaises = 1;
    criticalDeviceError = 2;
    errorLines.clear();
    EXPECT_FALSE(ReadFile(5, 10, WorkAt(0)).ok);
    EXPECT_TRUE(errorLines.empty());
    EXPECT_EQ(criticalAnswers.back(), kCriticalFail);
}

}  // namespace
