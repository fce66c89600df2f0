// FILE or DISK, FILE or SUB-DIRECTORY, and the drive prompts.
#include <gtest/gtest.h>

#include <cstring>

#include "core/ProgramState.h"
#include "platform/Machine.h"
#include "screen/DriveSelect.h"
#include "screen/KeyInput.h"
#include "screen/Menu.h"
#include "screen/TextScreen.h"
#include "support/ProgramPc.h"

namespace quenbrix {
namespace {

using qbtest::Char;

// Each row gives the source and target letters, the letters the call leaves in them, and its
// return. Only a pair naming A and B, in either order, returns true, and it comes back as A then
// B. Otherwise each B becomes A, so B,B becomes A,A and C,B becomes C,A, while C and D pass
// unchanged.
TEST(MapSingleDiskettePair, OneDisketteDriveTable) {
    struct Case {
        char source, target, mappedSource, mappedTarget;
        bool same;
    } cases[] = {
        {'A', 'B', 'A', 'B', true},  {'A', 'A', 'A', 'A', false}, {'A', 'C', 'A', 'C', false},
        {'B', 'A', 'A', 'B', true},  {'B', 'B', 'A', 'A', false}, {'B', 'C', 'A', 'C', false},
        {'C', 'B', 'C', 'A', false}, {'C', 'A', 'C', 'A', false}, {'D', 'C', 'D', 'C', false},
    };
    // The letters are mapped in place, so the return and both written letters are checked, and the
    // streamed pair names the row that failed.
    for (const Case& c : cases) {
        uint8_t source = uint8_t(c.source), target = uint8_t(c.target);
        EXPECT_EQ(MapSingleDiskettePair(source, target), c.same) << c.source << c.target;
        EXPECT_EQ(source, c.mappedSource) << c.source << c.target;
        EXPECT_EQ(target, c.mappedTarget) << c.source << c.target;
    }
}

class DriveSelectTest : public ::testing::Test {
protected:
    // Each test starts with drives A to C valid, C selected, and A as target drive 0.
    void SetUp() override {
        ProgramState& s = State();
        s.lastDriveLetter = 'C';
        SetSelectedDrive('C');
        s.targetDriveLetter = 'A';
        s.targetDrive = 0;
        // "OLD" sits just past the eight-character "Path=X:\" prefix, so a test can see whether
        // choosing a drive clears the path part.
        std::memcpy(s.selectedPath + 8, "OLD", 3);
    }
    qbtest::ProgramPc pc;
};

TEST_F(DriveSelectTest, DriveBoxIsExact) {
    pc.Type({qbtest::kEsc});
    // Esc at the first wait returns false and leaves the box on the screen to be checked.
    EXPECT_FALSE(SelectDrive());
    const uint8_t n = State().attr.normal;
    // The box is 41 columns wide, from column 38 to 78, in double lines. The default letter C
    // follows the 18 characters of "Enter Drive ID - [" starting at column 40, which puts it at
    // column 58.
    EXPECT_EQ(pc.Text(11, 38, 41), "\xC9" + std::string(39, '\xCD') + "\xBB");
    EXPECT_EQ(pc.Text(12, 38, 41), "\xBA Enter Drive ID - [C]" + std::string(18, ' ') + "\xBA");
    EXPECT_EQ(pc.Text(13, 38, 41), "\xBA" + std::string(39, ' ') + "\xBA");
    EXPECT_EQ(pc.Text(14, 38, 41),
              "\xBA Valid letters are A thru C." + std::string(11, ' ') + "\xBA");
    EXPECT_EQ(pc.Text(15, 38, 41), "\xBA Press ESC key to return to main menu. \xBA");
    EXPECT_EQ(pc.Text(16, 38, 41), "\xC8" + std::string(39, '\xCD') + "\xBC");
    // Only the border columns and the text runs are checked for the normal attribute.
    for (int r = 11; r <= 16; ++r) {
        EXPECT_TRUE(pc.AttrRun(r, 38, 1, n));
        EXPECT_TRUE(pc.AttrRun(r, 78, 1, n));
    }
    EXPECT_TRUE(pc.AttrRun(12, 40, 20, n));
    EXPECT_TRUE(pc.AttrRun(15, 40, 37, n));
    EXPECT_EQ(pc.row, 12);
    EXPECT_EQ(pc.column, 58);  // on the letter
    EXPECT_EQ(pc.shape, 0x0607);
}

TEST_F(DriveSelectTest, LetterBeyondTheLastDriveBeepsAndAsksAgain) {
    // 'd' is past the last drive C and '1' is no letter, which gives the two beeps. 'b' is typed
    // in lower case but stored as 'B', with drive number 1 counting from A as 0.
    pc.Type({Char('d'), qbtest::kEnter, Char('1'), qbtest::kEnter, Char('b'), qbtest::kEnter});
    EXPECT_TRUE(SelectDrive());
    EXPECT_EQ(pc.beeps, 2);
    EXPECT_EQ(State().selectedDriveLetter, 'B');
    EXPECT_EQ(State().selectedDrive, 1);
    EXPECT_EQ(std::string(State().selectedPath, 8), "Path=B:\\");
    EXPECT_EQ(State().selectedPath[8], 0);  // path part cleared
    EXPECT_EQ(pc.row, 25);                  // cursor hidden again
    EXPECT_EQ(pc.Text(11, 38, 1), "\xC9");  // the box stays double
}

TEST_F(DriveSelectTest, UpStoresTheLetterButAsksAgain) {
    // Up is refused with a beep but does not end the entry, so the 'a' already typed is what Enter
    // accepts.
    pc.Type({Char('a'), qbtest::kUp, qbtest::kEnter});
    EXPECT_TRUE(SelectDrive());
    EXPECT_EQ(pc.beeps, 1);
    EXPECT_EQ(State().selectedDriveLetter, 'A');
}

TEST_F(DriveSelectTest, BOnAOneDisketteMachineSelectsA) {
    // With the one-diskette flag, a B answer is taken as drive A, and the BIOS single-drive byte,
    // set here to 1, is written back to 0.
    State().runFlags |= kSingleDiskette;
    platform::Memory::SetByte(platform::BiosData::kSingleDriveByte, 1);
    pc.Type({Char('b'), qbtest::kEnter});
    EXPECT_TRUE(SelectDrive());
    EXPECT_EQ(State().selectedDriveLetter, 'A');
    EXPECT_EQ(platform::Memory::Byte(platform::BiosData::kSingleDriveByte), 0);
}

TEST_F(DriveSelectTest, CopyOnOneDisketteMachineSetsSameDrive) {
    State().runFlags |= kSingleDiskette;
    // The source box keeps B as typed. Only the target answer maps the pair: B then A returns true
    // in the table above, so the selected drive becomes A and the target becomes B.
    pc.Type({Char('b'), qbtest::kEnter, Char('a'), qbtest::kEnter});
    ASSERT_TRUE(SelectSourceDrive());
    EXPECT_EQ(State().selectedDriveLetter, 'B');  // no mapping in the source box
    ASSERT_TRUE(SelectTargetDrive());
    EXPECT_EQ(State().selectedDriveLetter, 'A');
    EXPECT_EQ(State().targetDriveLetter, 'B');
    EXPECT_EQ(State().targetDrive, 1);
    EXPECT_TRUE(State().runFlags & kSameDrive);
}

TEST_F(DriveSelectTest, SourceAndTargetBoxes) {
    // The same-drive flag is set beforehand to show that SelectTargetDrive clears it when the pair
    // is not one drive, since A then C maps to false.
    State().runFlags |= kSameDrive;
    pc.Type({Char('a'), qbtest::kEnter, Char('c'), qbtest::kEnter});
    ASSERT_TRUE(SelectSourceDrive());
    // The source box is drawn single once answered.
    EXPECT_EQ(pc.Text(11, 38, 41), "\xDA" + std::string(39, '\xC4') + "\xBF");
    EXPECT_EQ(pc.Text(12, 38, 41),
              "\xB3 Enter SOURCE Drive ID - [a]" + std::string(11, ' ') + "\xB3");
    ASSERT_TRUE(SelectTargetDrive());
    EXPECT_FALSE(State().runFlags & kSameDrive);
    EXPECT_EQ(State().targetDriveLetter, 'C');
    EXPECT_EQ(pc.Text(11, 38, 41), "\xDA" + std::string(39, '\xC4') + "\xBF");
    EXPECT_EQ(pc.Text(12, 38, 41),
              "\xB3 Enter SOURCE Drive ID - [a]" + std::string(11, ' ') + "\xB3");
    // The target box is drawn two rows below the source box's top and covers the rest of it. Both
    // answers show as typed, in lower case.
    EXPECT_EQ(pc.Text(13, 38, 41), "\xDA" + std::string(39, '\xC4') + "\xBF");
    EXPECT_EQ(pc.Text(14, 38, 41),
              "\xB3 Enter TARGET Drive ID - [c]" + std::string(11, ' ') + "\xB3");
    EXPECT_EQ(pc.Text(15, 38, 41), "\xB3" + std::string(39, ' ') + "\xB3");
    EXPECT_EQ(pc.Text(16, 38, 41),
              "\xB3 Valid letters are A thru C." + std::string(11, ' ') + "\xB3");
    EXPECT_EQ(pc.Text(17, 38, 41), "\xB3 Press ESC key to return to main menu. \xB3");
    EXPECT_EQ(pc.Text(18, 38, 41), "\xC0" + std::string(39, '\xC4') + "\xD9");
}

TEST_F(DriveSelectTest, FirstAndSecondPromptsKeepTheirColumns) {
    // Enter takes the default C for the first drive. Esc ends the second prompt, whose default A
    // comes from the target letter set in SetUp.
    pc.Type({qbtest::kEnter, qbtest::kEsc});
    ASSERT_TRUE(SelectFirstDrive());
    EXPECT_EQ(pc.Text(12, 40, 27), "Enter FIRST  Drive ID - [C]");
    EXPECT_FALSE(SelectSecondDrive());
    // "FIRST" is padded with two blanks and "SECOND" with one, so both letters sit 25 columns
    // after column 40, at column 65.
    EXPECT_EQ(pc.Text(14, 40, 37), "Enter SECOND Drive ID - [A]          ");
    EXPECT_EQ(pc.column, 65);
    EXPECT_EQ(State().selectedDriveLetter, 'C');  // the first answer stays
}

TEST_F(DriveSelectTest, FileOrDiskBoxRemembersTheLastChoice) {
    // Down then Enter chooses Disk, and the box turns to single lines once answered.
    pc.Type({qbtest::kDown, qbtest::kEnter});
    ASSERT_TRUE(ChooseFileOrDisk());
    EXPECT_EQ(State().serviceMode, ServiceMode::Disk);
    EXPECT_EQ(pc.Text(7, 38, 41), "\xDA" + std::string(39, '\xC4') + "\xBF");

    // After Esc the box is left in double lines, and Disk, the earlier choice, is the highlighted
    // line with its arrow and description.
    pc.Type({qbtest::kEsc});
    EXPECT_FALSE(ChooseFileOrDisk());
    const Attributes& a = State().attr;
    EXPECT_EQ(pc.Text(7, 38, 41), "\xC9" + std::string(39, '\xCD') + "\xBB");
    EXPECT_EQ(pc.Text(8, 38, 41), "\xBA Please choose a FILE or DISK service: \xBA");
    EXPECT_EQ(pc.Text(9, 38, 41), "\xBA File" + std::string(34, ' ') + "\xBA");
    EXPECT_EQ(pc.Text(10, 38, 41),
              "\xBA Disk\x11\xC4\xC4\xC4\x10"
              "Disk oriented service" +
                  std::string(8, ' ') + "\xBA");
    EXPECT_TRUE(pc.AttrRun(9, 40, 4, a.normal));
    EXPECT_TRUE(pc.AttrRun(10, 40, 4, a.select));
    EXPECT_TRUE(pc.AttrRun(10, 44, 26, a.normal));
    EXPECT_EQ(pc.Text(11, 38, 41), "\xC8" + std::string(39, '\xCD') + "\xBC");
}

TEST_F(DriveSelectTest, SubDirectoryMenu) {
    // Up then Enter picks Sub-Dir in this menu.
    pc.Type({qbtest::kUp, qbtest::kEnter});
    ASSERT_TRUE(ChooseFileOrSubDir());
    EXPECT_EQ(State().serviceMode, ServiceMode::SubDirectory);
    EXPECT_EQ(pc.Text(8, 40, 36), "Please choose FILE or SUB-DIRECTORY:");
    EXPECT_EQ(pc.Text(10, 40, 34),
              "Sub-Dir\x11\xC4\x10"
              "Undelete a Sub-Directory");
    EXPECT_EQ(pc.Text(9, 40, 25), "File                     ");  // File's description erased
}

}  // namespace
}  // namespace quenbrix
