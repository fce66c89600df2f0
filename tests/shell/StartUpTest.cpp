// Command-tail options and the search for a resident copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "platform/Machine.h"
#include "screen/TextScreen.h"
#include "shell/StartUp.h"
#include "support/ProgramPc.h"

namespace quenbrix {
namespace {

// Collects what one scan of a command tail yields: the options it returns and, in order, every
// size the scan reports for a /R option, so a test can count the /R options as well as read their
// values.
struct Scan {
    TailOptions options;
    std::vector<uint16_t> resident;  // one entry per /R, 0 = invalid
};

// Passes the string's bytes with an explicit length and no terminator, and appends each reported
// size from the callback, so the order of `resident` follows the order of the /R options in the
// tail.
Scan ScanTail(const std::string& tail) {
    Scan scan;
    scan.options = ScanCommandTail(reinterpret_cast<const uint8_t*>(tail.data()), tail.size(),
                                   [&](uint16_t kb) { scan.resident.push_back(kb); });
    return scan;
}

// The table spells out the rules. A tail with no /F leaves hot key 0x01. /Fn gives the PC scan
// code of Fn, 0x3A + n, with 10 giving 0x44. /F0 and /FX leave 0x01. /BW is taken only when both
// letters have the same case. /R with no usable number still reports one 0, and the scan goes on
// to the next option. Options need no blank between them, and unknown text and options are
// skipped.
TEST(CommandTail, OptionTable) {
    struct Case {
        const char* tail;
        std::vector<uint16_t> resident;
        uint8_t hotKey;
        bool blackWhite;
    } cases[] = {
        {"", {}, 0x01, false},
        {" /R640", {576}, 0x01, false},
        {" /R128K", {128}, 0x01, false},
        {" /r128", {128}, 0x01, false},
        {" /R128 /BW", {128}, 0x01, true},
        {" /R1000", {0}, 0x01, false},
        {" /R", {0}, 0x01, false},
        {" /R /F2", {0}, 0x3C, false},
        {" /R100", {0}, 0x01, false},
        {" /R12x", {0}, 0x01, false},
        {" /R576k", {576}, 0x01, false},
        {" /F10", {}, 0x44, false},
        {" /F1", {}, 0x3B, false},
        {" /f9", {}, 0x43, false},
        {" /F19", {}, 0x3B, false},  // only the first digit counts
        {" /F0", {}, 0x01, false},
        {" /FX", {}, 0x01, false},
        {" /Bw", {}, 0x01, false},
        {" /bW", {}, 0x01, false},
        {" /bw", {}, 0x01, true},
        {"junk /Q /F3 more/BW", {}, 0x3D, true},
        {" /R200/R300", {200, 300}, 0x01, false},
    };
    // Each failure message quotes the tail, so the row that failed can be told apart.
    for (const Case& c : cases) {
        Scan scan = ScanTail(c.tail);
        EXPECT_EQ(scan.resident, c.resident) << '"' << c.tail << '"';
        EXPECT_EQ(scan.options.hotKeyScan, c.hotKey) << '"' << c.tail << '"';
        EXPECT_EQ(scan.options.blackWhite, c.blackWhite) << '"' << c.tail << '"';
    }
}

// A size is read only when every one of its `length` characters is a digit, there are at most
// five, and the value is at most 65535. Anything else gives 0.
TEST(ParseResidentSize, DigitsOnlyUpToFiveFittingSixteenBits) {
    EXPECT_EQ(ParseResidentSize("640", 3), 640);
    EXPECT_EQ(ParseResidentSize("65535", 5), 65535);
    EXPECT_EQ(ParseResidentSize("65536", 5), 0);
    EXPECT_EQ(ParseResidentSize("123456", 6), 0);
    EXPECT_EQ(ParseResidentSize("1a", 2), 0);
}

class ResidentCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Our own copy has started: its version letter is upper case.
        platform::Memory::SetByte(platform::Image().titleBlock + kTitleNameLength, 'R');
    }
    // Builds a title block with the chosen version letter, from the product name, kVersionMark
    // without its first character and the notice line. It stops (through the ASSERT) unless the
    // block has exactly kTitleBlockLength bytes. It then writes the block byte by byte at a linear
    // address in the test PC's memory.
    void PlaceCopy(uint32_t linear, char versionLetter) {
        std::string block =
            std::string(kProductName) + versionLetter + (kVersionMark + 1) + kNoticeLine;
        ASSERT_EQ(block.size(), kTitleBlockLength);
        for (size_t i = 0; i < block.size(); ++i)
            pc.pc().WriteByte(linear + uint32_t(i), uint8_t(block[i]));
    }
    qbtest::ProgramPc pc;
};

// Empty memory holds no copy. A block with a lower-case letter is not counted. Only the upper-case
// one at 0x6000 makes the search succeed.
TEST_F(ResidentCopyTest, OnlyAStartedCopyBelowOurCodeIsFound) {
    EXPECT_FALSE(FindResidentCopy());
    PlaceCopy(0x5000, 'r');  // a program file in a buffer has never started
    EXPECT_FALSE(FindResidentCopy());
    PlaceCopy(0x6000, 'R');
    EXPECT_TRUE(FindResidentCopy());
}

TEST_F(ResidentCopyTest, CopiesFromOurOwnBlockUpAreNotSearched) {
    // Rounds the code segment down to a multiple of 0x800 paragraphs (32 KB) and turns it into a
    // linear address. For example, segment 0x1234 becomes 0x1000, which is linear 0x10000. Copies
    // at or above that address are placed so they must be ignored.
    const uint32_t ownBlock = uint32_t(platform::Image().codeSegment & ~0x7FFu) << 4;
    PlaceCopy(ownBlock + 0x10, 'R');
    PlaceCopy(ownBlock + 0x9000, 'R');
    EXPECT_FALSE(FindResidentCopy());
}

// In the stored program file the title carries the lower-case version letter, which start-up
// changes to upper case.
TEST(CodeImage, TitleBlockAsStoredInTheProgramFile) {
    auto code = CodeImage();
    std::string title(reinterpret_cast<const char*>(code.data()) + TitleBlockOffset(),
                      kTitleBlockLength);
    EXPECT_EQ(title, std::string("Quenbrixr1.10") + kNoticeLine);
    EXPECT_GT(code.size(), size_t(0x04FF));  // room for every handler entry
}

}  // namespace
}  // namespace quenbrix

namespace quenbrix {
namespace {

// Start-up on machines of several kinds: what it records about them.
TEST(StartUp, RecordsTheMachine) {
    // One machine per row. dosVersion is laid out as DOS function 30h returns it, with the major
    // version in the low byte, so 0x1E03 is 3.30. The rows expect an AT to set kAtMachine and a
    // single diskette drive to set kSingleDiskette. They expect a 0x500 reserve under DOS 3 and
    // 0x400 under DOS 2. Video mode 7 is expected for mono, 3 for colour, and 2 for colour with
    // /BW.
    struct Case {
        const char* name;
        machine::Model model;
        machine::Display display;
        uint8_t diskettes;
        uint16_t dos;
        const char* tail;
        uint8_t runFlags;
        uint16_t dosReserve;
        uint8_t videoMode;
        uint8_t screenFlags;
        uint8_t hotKey;
    } cases[] = {
        {"AT colour DOS 3.3", machine::Model::At, machine::Display::Colour, 2, 0x1E03, "",
         kTreeStale | kAtMachine, 0x500, 3, kColour, 0x01},
        {"XT mono DOS 2.1", machine::Model::Xt, machine::Display::Mono, 1, 0x0A02, " /F10",
         kTreeStale | kSingleDiskette, 0x400, 7, 0, 0x44},
        {"PC colour /BW", machine::Model::Pc, machine::Display::Colour, 2, 0x1403, " /BW /F2",
         kTreeStale, 0x500, 2, kBlackWhite, 0x3C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine::Config config;
        config.model = c.model;
        config.display = c.display;
        config.disketteDrives = c.diskettes;
        config.dosVersion = c.dos;
        config.commandTail = c.tail;
        qbtest::ProgramPc pc(config, false);
        ASSERT_EQ(StartUp(), StartResult::Run);
        const ProgramState& s = State();
        EXPECT_EQ(s.runFlags, c.runFlags);
        EXPECT_EQ(s.dosVersion, c.dos);
        EXPECT_EQ(s.dosReserve, c.dosReserve);
        // The work area ends dosReserve paragraphs below the top of memory.
        EXPECT_EQ(s.workTop, s.memoryTop - c.dosReserve);
        EXPECT_EQ(s.workSegment, platform::Image().variablesEnd);
        EXPECT_EQ(s.videoMode, c.videoMode);
        EXPECT_EQ(s.screenFlags, c.screenFlags);
        EXPECT_EQ(s.hotKeyScan, c.hotKey);
        EXPECT_EQ(s.videoSegment, c.display == machine::Display::Mono ? 0xB000 : 0xB800);
        EXPECT_EQ(s.attr.select, c.videoMode == 3 ? 0x40 : 0x70);
        EXPECT_EQ(s.cursorNormal, c.display == machine::Display::Mono ? 0x0B0C : 0x0607);
        EXPECT_EQ(s.selectedDriveLetter, 'A' + s.startDrive);
        // The selected path holds the start drive's letter at index 5, followed by ":\".
        EXPECT_EQ(s.selectedPath[5], char('A' + s.startDrive));
        EXPECT_EQ(std::string(s.selectedPath + 6, 2), ":\\");
        EXPECT_GE(s.lastDriveLetter, 'A');
        // The title block now reads as started.
        EXPECT_EQ(platform::Memory::Byte(platform::Image().titleBlock + kTitleNameLength), 'R');
        // The program's handlers are in place.
        EXPECT_EQ(pc.pc().Vector(0x05), EntryPoint(Entry::kPrintScreen));
        EXPECT_EQ(pc.pc().Vector(0x23), EntryPoint(Entry::kCtrlBreak));
    }
}

// 0x81 has bit 7 and bit 0 set. After INT 23h only bit 7 may be cleared, which leaves 0x01.
TEST(StartUp, CtrlBreakOnlyClearsTheBreakFlag) {
    qbtest::ProgramPc pc;
    InstallCtrlBreak();
    platform::Memory::SetByte(platform::BiosData::kBreakFlag, 0x81);
    platform::Registers regs;
    platform::Interrupt(0x23, regs);
    EXPECT_EQ(platform::Memory::Byte(platform::BiosData::kBreakFlag), 0x01);
}

TEST(StartUp, DosOneIsRefused) {
    qbtest::ProgramPc pc;
    // DOS 1 has no version function: AL comes back 0.
    const platform::FarPtr dos = pc.pc().Vector(0x21);
    pc.pc().InstallVector(0x21, {0xE300, 0}, [&pc, dos](platform::Registers& r) {
        if (r.ah() == 0x30) r.ax = 0;
        else pc.pc().CallFar(dos, r);
    });
    pc.Type({qbtest::Char('x')});
    EXPECT_EQ(StartUp(), StartResult::Failed);
    EXPECT_TRUE(pc.keys.empty());  // "Press any key to return" waited for it
}

}  // namespace
}  // namespace quenbrix
