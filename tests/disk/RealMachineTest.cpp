// The disk layer on the machine's own drives and DOS: bad sectors and
// write-protected diskettes as the drives report them, critical errors
// raised by DOS itself, and the FAT written back to image files.
#include <gtest/gtest.h>

#include "DiskFixture.h"
#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "disk/DriveLayout.h"
#include "disk/ErrorReport.h"
#include "disk/FatTable.h"
#include "disk/FileOps.h"
#include "disk/SectorIo.h"
#include "machine/drives/Drives.h"
#include "platform/Dos.h"
#include "support/TempDir.h"

namespace {

using namespace quenbrix;

class RealMachineTest : public disktest::DiskTest {
protected:
    // Drive A holds a 360 KB diskette made by mkfs.fat with two files.
    void Start(const std::string& mkfsOptions = "-F 12", unsigned kilobytes = 360) {
        path = dir / "a.img";
        qbtest::WriteBytes(path, disktest::MakeFatImage(mkfsOptions, kilobytes,
                                                        {{"ONE.TXT", std::string(3000, '1')},
                                                         {"TWO.TXT", std::string(900, '2')}}));
        config.drives.push_back({'A', {path}});
        realDisks = true;
        StartMachine();
        InstallCriticalErrorHandler();
        State().selectedDrive = 0;
        onKeyWait = [this] {
            boxes.push_back({ScreenRow(21, 15, 48), ScreenRow(22, 15, 48), ScreenRow(23, 15, 48),
                             ScreenRow(24, 15, 48)});
        };
    }
    void SetUp() override {}
    std::string ErrorLine(size_t box) const { return boxes.at(box)[1].substr(1, 38); }
    std::string Prompt(size_t box) const { return boxes.at(box)[2].substr(1, 46); }

    qbtest::TempDir dir;
    std::string path;
    std::vector<std::array<std::string, 4>> boxes;
};

TEST_F(RealMachineTest, BadSectorUnderAReadShowsTheBoxUntilEsc) {
    config.badSectors['A'] = {1};  // FAT copy 1
    Start();
    ASSERT_TRUE(DeriveDriveInfo());
    PressKeys("r\x1b");
    EXPECT_THROW(LoadFat(), ReturnToMenuSignal);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(ErrorLine(0), "Bad CRC on diskette read              ");
    EXPECT_EQ(Prompt(0), "Enter ESC to return to main menu, \"R\" to retry");
    EXPECT_EQ(boxes[0][0], "\xC9" + std::string(46, '\xCD') + "\xBB");

    // Under silentErrors the same read fails quietly.
    boxes.clear();
    SilentErrors silent;
    EXPECT_EQ(LoadFat(), FatLoad::Damaged);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RealMachineTest, WriteProtectedDisketteUnderWritesAndDosCalls) {
    config.readOnly.insert('A');
    Start();
    ASSERT_TRUE(DeriveDriveInfo());
    ASSERT_EQ(LoadFat(), FatLoad::Ok);
    PressKeys("\x1b");
    EXPECT_THROW(WriteFat(), ReturnToMenuSignal);
    EXPECT_EQ(ErrorLine(0), "Write attempt on protected diskette   ");
    EXPECT_EQ(Prompt(0), "Enter ESC to return to main menu, \"R\" to retry");

    // DOS meets the same error while creating a file: the critical-error
    // box with Ignore; "I" lets DOS go on.
    boxes.clear();
    PressKeys("i");
    State().targetHandle = CreateFile("A:\\NEW.TXT", 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ErrorLine(0), "Write attempt on protected diskette   ");
    EXPECT_EQ(Prompt(0), "ESC to return,  \"R\" to retry or  \"I\" to ignore");
    EXPECT_EQ(LastErrorAnswer(), ErrorAnswer::Ignore);

    // Esc in that box leaves DOS in the middle of its call; DOS serves the
    // next call all the same.
    PressKeys("\x1b");
    EXPECT_THROW(CreateFile("A:\\OTHER.TXT", 0), ReturnToMenuSignal);
    uint16_t handle = OpenForRead("A:\\ONE.TXT");
    State().sourceHandle = handle;
    EXPECT_EQ(ReadFile(handle, 100, WorkAt(0)).bytes, 100);
    CloseSlot(State().sourceHandle);
}

TEST_F(RealMachineTest, SilentReadOfABadFileSectorFailsTheDosCall) {
    Start();
    ASSERT_TRUE(DeriveDriveInfo());
    ASSERT_EQ(LoadFat(), FatLoad::Ok);
    // Make the first data sector of ONE.TXT (cluster 2) bad, then read it
    // through DOS.
    const uint16_t firstData = State().driveInfo.firstDataSector;
    StopMachine();
    config.badSectors['A'] = {firstData};
    boxes.clear();
    StartMachine();
    InstallCriticalErrorHandler();
    onKeyWait = [this] { boxes.push_back({}); };
    uint16_t handle = OpenForRead("A:\\ONE.TXT");
    State().sourceHandle = handle;
    SilentErrors silent;
    FileRead read = ReadFile(handle, 512, WorkAt(0));
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(boxes.empty());
    CloseSlot(State().sourceHandle);
}

TEST_F(RealMachineTest, FatRewrittenOnTheImageAfterDosDeletesAFile) {
    Start("-F 12 -f 2", 360);
    ASSERT_TRUE(DeriveDriveInfo());
    ASSERT_EQ(LoadFat(), FatLoad::Ok);
    State().runFlags = 0;
    EXPECT_TRUE(FatUnchanged());
    ASSERT_TRUE(platform::Dos::Delete("A:\\TWO.TXT"));
    EXPECT_FALSE(FatUnchanged());
    ASSERT_EQ(LoadFat(), FatLoad::Ok);
    EXPECT_TRUE(FatUnchanged());

    // Mark the last cluster bad (a change fsck accepts) and write the FAT.
    const uint16_t last = uint16_t(State().driveInfo.clusterLimit - 1);
    ASSERT_EQ(FatEntry(last), 0);
    SetFatEntry(last, BadClusterValue());
    WriteFat();
    EXPECT_TRUE(FatUnchanged());
    pc->drives().Flush();
    std::vector<uint8_t> bytes = qbtest::ReadBytes(path);
    const qbtest::ToolResult judged = qbtest::FsckBytes(bytes);
    EXPECT_EQ(judged.exitCode, 0) << judged.output;
    // In copy 2 (the last copy), entry `last` is odd: the high 12 bits of
    // its word hold 0xFF7.
    ASSERT_EQ(last % 2, 1);
    const DriveParameters& b = State().driveInfo.boot;
    const size_t at = size_t(b.reservedSectors + b.sectorsPerFat) * 512 + last + last / 2;
    EXPECT_EQ(bytes[at] & 0xF0, 0x70);
    EXPECT_EQ(bytes[at + 1], 0xFF);
}

}  // namespace
