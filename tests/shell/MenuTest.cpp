// The menu driver and the main menu.
#include <gtest/gtest.h>

#include <string>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "platform/Machine.h"
#include "screen/DriveSelect.h"
#include "screen/KeyInput.h"
#include "screen/Menu.h"
#include "screen/TextScreen.h"
#include "shell/MainLoop.h"
#include "shell/MainMenu.h"
#include "support/ProgramPc.h"

namespace quenbrix {
namespace {

using qbtest::Char;

// The same 80-cell rule is drawn on row 3 of the main menu.
std::string Rule() { return std::string(80, '\xC4'); }

class MainMenuTest : public ::testing::TestWithParam<bool> {
protected:
    // The test parameter chooses between a colour machine (true) and a monochrome one (false).
    MainMenuTest() : pc(GetParam()) {}
    qbtest::ProgramPc pc;
};

// The whole main menu screen with DIRECTORY highlighted, cell by cell.
TEST_P(MainMenuTest, ScreenIsExact) {
    // Esc returns 'X', the action letter of End Quenbrix, without any exit question at this level.
    pc.Type({qbtest::kEsc});
    EXPECT_EQ(ShowMainMenu(), 'X');
    const Attributes& a = State().attr;
    EXPECT_EQ(a.select, GetParam() ? 0x40 : 0x70);
    EXPECT_EQ(a.bright, GetParam() ? 0x17 : 0x0F);

    std::vector<std::string> rows(25, std::string(80, ' '));
    auto put = [&](int r, int c, const std::string& t) { rows[r].replace(c, t.size(), t); };
    put(1, 32, "Quenbrix");
    put(1, 42, "R1.10");
    put(2, 17, "Full-screen disk and file utility for DOS 2.0+");
    put(3, 0, Rule());
    const char* labels[] = {"DIRECTORY", "COPY",   "COMPARE", "SEARCH",
                            "RENAME",    "DELETE", "VERIFY",  "VIEW/EDIT",
                            "UNDELETE",  "STATUS", "MAPPING", "SYSTEM INFO.",
                            "PRINT",     "LOCATE", "FORMAT",  "End Quenbrix"};
    for (int i = 0; i < 16; ++i) put(5 + i, 0, labels[i]);
    put(5, 9, "\x11" + std::string(14, '\xC4') + "\x10");
    put(5, 25, "Display and print directory list.");
    put(6, 25, "Sort directory entries and");
    put(7, 25, "maintain sub-directories.");
    put(23, 18, "Use the UP (\x18) arrow and the DOWN (\x19) arrow");
    put(24, 21, " to select. Then press ENTER (\x11\xD9).");
    for (int r = 0; r < 25; ++r) EXPECT_EQ(pc.Row(r), rows[r]) << "row " << r;

    // Every cell has attr.normal except four runs: the 8-cell title, the two help lines (43 and 34
    // cells) and the 9-cell DIRECTORY label.
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            uint8_t expected = a.normal;
            if (r == 1 && c >= 32 && c < 40) expected = a.bright;
            if (r == 23 && c >= 18 && c < 61) expected = a.bright;
            if (r == 24 && c >= 21 && c < 55) expected = a.bright;
            if (r == 5 && c < 9) expected = a.select;
            ASSERT_EQ(pc.Attr(r, c), expected) << "row " << r << " column " << c;
        }
    }
    // Row 25 is one past the last screen row, 24.
    EXPECT_EQ(pc.row, 25);  // cursor hidden
}

TEST_P(MainMenuTest, UpFromDirectoryHighlightsEndAndDownComesBack) {
    // Up from the first item wraps to End Quenbrix on row 20. Its connector climbs from row 20 to
    // row 5 in column 18, and its description appears from row 5 on.
    pc.Type({qbtest::kUp, qbtest::kEsc});
    ShowMainMenu();
    const Attributes& a = State().attr;
    EXPECT_TRUE(pc.AttrRun(20, 0, 12, a.select));
    EXPECT_TRUE(pc.AttrRun(5, 0, 9, a.normal));
    // End Quenbrix's connector and description replace DIRECTORY's.
    EXPECT_EQ(pc.Text(5, 9, 40), std::string(9, ' ') + "\xDA\xC4\xC4\xC4\xC4\xC4\x10" +
                                     "To exit Quenbrix" + std::string(8, ' '));
    EXPECT_EQ(pc.Text(6, 18, 25), "\xB3      and return to DOS.");
    EXPECT_EQ(pc.Text(7, 18, 8), "\xB3       ");
    EXPECT_EQ(pc.Text(19, 18, 1), "\xB3");
    EXPECT_EQ(pc.Text(20, 0, 25), "End Quenbrix\x11\xC4\xC4\xC4\xC4\xC4\xD9      ");

    // The second call starts on the remembered item, and Down wraps back to DIRECTORY. Both the
    // old vertical line and the old connector are erased.
    pc.Type({qbtest::kDown, qbtest::kEsc});
    ShowMainMenu();  // starts on End Quenbrix, the item highlighted last
    EXPECT_TRUE(pc.AttrRun(5, 0, 9, a.select));
    EXPECT_EQ(pc.Text(6, 18, 1), " ");
    EXPECT_EQ(pc.Text(20, 12, 7), std::string(7, ' '));
}

INSTANTIATE_TEST_SUITE_P(Display, MainMenuTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Colour" : "Mono"; });

TEST(MainMenu, MovingErasesTheOldDescription) {
    qbtest::ProgramPc pc;
    pc.Type({qbtest::kDown, qbtest::kDown, qbtest::kEnter});
    // Two Downs reach COMPARE, whose action is 'K', and the menu remembers item 2 for its next
    // call.
    EXPECT_EQ(ShowMainMenu(), 'K');
    EXPECT_EQ(pc.Text(5, 18, 40),
              "\xDA\xC4\xC4\xC4\xC4\xC4\x10"
              "Compare files or entire disks.   ");
    EXPECT_EQ(pc.Text(6, 0, 60), "COPY" + std::string(14, ' ') + "\xB3" + std::string(41, ' '));
    // COMPARE's connector starts on its own row 7 and rises to row 5, passing COPY's row 6.
    EXPECT_EQ(pc.Text(7, 0, 19), "COMPARE\x11" + std::string(10, '\xC4') + "\xD9");
    EXPECT_EQ(RememberedMainMenuItem(), &MainMenuItem(2));
}

TEST(MainMenu, LeftRightAndLettersDoNothingNumLockIsTurnedOff) {
    qbtest::ProgramPc pc;
    // Num Lock is set together with another flag bit. Afterwards only Num Lock has been cleared.
    platform::Memory::SetByte(platform::BiosData::kKeyboardFlags, platform::kNumLock | 0x01);
    // None of these keys moves the highlight or beeps, so Enter still chooses DIRECTORY.
    pc.Type({qbtest::kLeft, qbtest::kRight, Char('c'), Char('X'), qbtest::kF1, qbtest::kEnter});
    EXPECT_EQ(ShowMainMenu(), 'D');
    EXPECT_EQ(pc.beeps, 0);
    EXPECT_EQ(platform::Memory::Byte(platform::BiosData::kKeyboardFlags), 0x01);
}

TEST(MainMenu, EveryItemYieldsItsLetter) {
    // The letters are in menu order. The items form a ring: the last item's down is the first, and
    // the first item's up is the last. No item has a side link.
    const char letters[] = "DCKSRLVEUTMIPF4X";
    for (int i = 0; i < kMainMenuItems; ++i) EXPECT_EQ(MainMenuItem(i).action, letters[i]);
    EXPECT_EQ(MainMenuItem(kMainMenuItems - 1).down, &MainMenuItem(0));
    EXPECT_EQ(MainMenuItem(0).up, &MainMenuItem(kMainMenuItems - 1));
    EXPECT_EQ(MainMenuItem(3).left, nullptr);
}

// A small menu of the kind services build: a ring of two items, one with a
// digits-only entry field, and an item outside the ring reached with Right.
class DriverTest : public ::testing::Test {
protected:
    DriverTest() {
        // first and second link to each other in both ring directions. first also holds a link to
        // side, which Right reaches. side links back to first but is outside the ring.
        first = {&second, &second, nullptr, &side, 1, 2, 0, firstTexts};
        second = {&first, &first, nullptr, nullptr, 2, 3, kHasField | kDigitsOnly, secondTexts};
        side = {nullptr, nullptr, &first, nullptr, 3, 1, kChooseOnReach, sideTexts};
    }
    // The first value of each text equals its length ("One" is 3, "xx" is 2). side's single blank
    // is the last cell of the screen.
    MenuText firstTexts[2] = {{3, Pos(2, 2), "One"}, {4, Pos(2, 10), "desc"}};
    MenuText secondTexts[3] = {
        {3, Pos(3, 2), "Two"}, {4, Pos(3, 6), "____"}, {2, Pos(3, 12), "xx"}};
    MenuText sideTexts[1] = {{1, Pos(24, 79), " "}};
    MenuItem first, second, side;
    qbtest::ProgramPc pc;
};

TEST_F(DriverTest, FieldIsAlwaysVisibleAndHighlightedBright) {
    pc.Type({qbtest::kEsc});
    // The field's underscores are drawn even while its item is not selected, and first's
    // description shows while first is selected.
    EXPECT_EQ(RunMenu(&first).result, MenuResult::Cancelled);
    const Attributes& a = State().attr;
    EXPECT_EQ(pc.Text(3, 6, 4), "____");
    EXPECT_TRUE(pc.AttrRun(3, 6, 4, a.normal));
    EXPECT_EQ(pc.Text(2, 10, 4), "desc");
    // Selecting second highlights its label with select and its field with bright, shows its third
    // text, and blanks first's description to attribute 0x07.
    pc.Type({qbtest::kDown, qbtest::kEsc});
    RunMenu(&first);
    EXPECT_TRUE(pc.AttrRun(3, 2, 3, a.select));
    EXPECT_TRUE(pc.AttrRun(3, 6, 4, a.bright));
    EXPECT_EQ(pc.Text(3, 12, 2), "xx");
    EXPECT_EQ(pc.Text(2, 10, 4), "    ");
    EXPECT_TRUE(pc.AttrRun(2, 10, 4, 0x07));
}

TEST_F(DriverTest, DigitsOnlyFieldIsReadThroughDos) {
    // Each Enter on the field item reads a line through DOS function 0Ah. The empty line leads to
    // no beep; "12a" fails the digits-only rule and beeps once; "42" is accepted.
    pc.lines = {"", "12a", "42"};
    pc.Type({qbtest::kDown, qbtest::kEnter, qbtest::kEnter});
    const MenuOutcome outcome = RunMenu(&first);
    EXPECT_EQ(outcome.result, MenuResult::Chosen);
    EXPECT_EQ(outcome.item, &second);
    EXPECT_EQ(outcome.Field(), "42");
    EXPECT_EQ(pc.beeps, 1);  // "12a"; the empty line only waits for another key
    // After input the cursor is put back on row 25, off the screen.
    EXPECT_EQ(pc.row, 25);
}

// A field wider than the 19-character input buffer is read only as far as
// the buffer goes; the rest of the typed line never reaches the program.
TEST_F(DriverTest, FieldInputStopsAtTheBufferRoom) {
    const std::string wide(25, '_');
    // The typed line has 25 letters but the buffer room is 20, so 25 + 1 > 20 and the line is cut
    // to 19 characters before the program sees it.
    MenuText wideTexts[2] = {{4, Pos(4, 2), "Wide"}, {25, Pos(4, 8), wide.c_str()}};
    MenuItem item{nullptr, nullptr, nullptr, nullptr, 4, 2, kHasField, wideTexts};
    // A one-item ring: the item is its own up and down.
    item.down = item.up = &item;
    pc.lines = {"ABCDEFGHIJKLMNOPQRSTUVWXY"};
    pc.Type({qbtest::kEnter});
    const MenuOutcome outcome = RunMenu(&item);
    EXPECT_EQ(outcome.result, MenuResult::Chosen);
    EXPECT_EQ(outcome.Field(), "ABCDEFGHIJKLMNOPQRS");
}

TEST_F(DriverTest, ChooseOnReachAndAcceptKey) {
    // side has kChooseOnReach, so reaching it with Right chooses it without Enter.
    pc.Type({qbtest::kRight});
    MenuOutcome outcome = RunMenu(&first);
    EXPECT_EQ(outcome.result, MenuResult::Chosen);
    EXPECT_EQ(outcome.item, &side);

    // 'x' is ignored and 'u' matches the accept key 'U' regardless of case.
    pc.Type({Char('x'), Char('u')});
    EXPECT_EQ(RunMenu(&first, 'U').result, MenuResult::Accepted);
    // The accept key is the one call's, however that call ended: after one
    // that ended with a choice, the next menu takes "u" for nothing.
    pc.Type({qbtest::kEnter});
    EXPECT_EQ(RunMenu(&first, 'U').result, MenuResult::Chosen);
    pc.Type({Char('u'), qbtest::kEsc});
    EXPECT_EQ(RunMenu(&first).result, MenuResult::Cancelled);
}

TEST_F(DriverTest, HotKeyOnlyWhenResidentAndPressedDuringTheMenu) {
    // The keyboard monitor raises the request as the hot key is typed.
    bool raise = true;
    // onKey runs as each key is read, so the request appears while the menu is waiting.
    pc.onKey = [&](const quenbrix::Key&) {
        if (raise) State().activationRequest = true;
    };
    pc.Type({qbtest::kEsc});
    // Without kResident the raised request is ignored, and Esc just cancels.
    EXPECT_EQ(RunMenu(&first).result, MenuResult::Cancelled);  // not resident

    State().screenFlags |= kResident;
    pc.Type({qbtest::kEsc});
    EXPECT_EQ(RunMenu(&first).result, MenuResult::HotKey);  // Ctrl+Esc arrives as Esc
    EXPECT_FALSE(State().activationRequest);

    // Any key whose scan code matches hotKeyScan triggers the hot key, not only Esc.
    State().hotKeyScan = 0x3F;  // Ctrl+F5
    pc.Type({{0x00, 0x3F}});
    EXPECT_EQ(RunMenu(&first).result, MenuResult::HotKey);

    raise = false;
    // With raise off, a request set before the call is dropped when the menu starts. The F5-scan
    // key then does nothing, and Esc cancels.
    State().activationRequest = true;  // pressed before the menu: forgotten
    pc.Type({{0x00, 0x3F}, qbtest::kEsc});
    EXPECT_EQ(RunMenu(&first).result, MenuResult::Cancelled);
}

TEST(Selection, FormatNeverStartsOnAFixedDisk) {
    qbtest::ProgramPc pc;
    // Even with D remembered, the format prompt offers A and selectedDrive is reset to 0. When B
    // is remembered, B is offered.
    State().lastDriveLetter = 'D';
    State().selectedDriveLetter = 'D';
    State().selectedDrive = 3;
    pc.Type({qbtest::kEsc});
    EXPECT_FALSE(RunSelection(Selection::FormatDrive));
    EXPECT_EQ(pc.Text(12, 40, 20), "Enter Drive ID - [A]");
    EXPECT_EQ(State().selectedDrive, 0);

    State().selectedDriveLetter = 'B';
    pc.Type({qbtest::kEsc});
    RunSelection(Selection::FormatDrive);
    EXPECT_EQ(pc.Text(12, 40, 20), "Enter Drive ID - [B]");
}

TEST(Selection, CancelledStepStopsTheSequence) {
    qbtest::ProgramPc pc;
    State().lastDriveLetter = 'C';
    // Esc in the first box returns false without reading any further keys.
    pc.Type({qbtest::kEsc});
    EXPECT_FALSE(RunSelection(Selection::ModeSourceTarget));
    EXPECT_TRUE(pc.keys.empty());
    // Enter takes File in the mode box and Enter takes the offered source. Esc then cancels in the
    // target box; the File choice from the first step is kept.
    pc.Type({qbtest::kEnter, qbtest::kEnter, qbtest::kEsc});
    EXPECT_FALSE(RunSelection(Selection::ModeSourceTarget));  // Esc in the target box
    EXPECT_EQ(State().serviceMode, ServiceMode::File);
}

TEST(ResetForService, PerServiceStateIsCleared) {
    qbtest::ProgramPc pc;
    ProgramState& s = State();
    s.selectionArgument[0] = 'A';
    s.iteratorFlags = 0xFF;
    s.listFlags = 0xFF;
    s.chooserFlags = 0xFF;
    constexpr uint8_t kShared = kTreeStale | kSingleDiskette | kSameDrive | kAtMachine;
    s.runFlags = kShared;
    s.inputFilter = 0xFF;
    s.dirEnd = 0x1234;
    s.freePointer = 0x8000;
    s.sourceHandle = 0x9000;  // above 0x8000: no file, only cleared
    s.targetHandle = 0xFFFF;
    ResetForService();
    // Neither 0x9000 nor 0xFFFF reached function 3Eh.
    EXPECT_TRUE(pc.closed.empty());
    s.sourceHandle = 5;
    s.targetHandle = 0x8000;
    ResetForService();
    // Handles 5 and 0x8000 are both closed, source first.
    EXPECT_EQ(pc.closed, (std::vector<uint16_t>{5, 0x8000}));
    // The 11-byte selection argument is refilled with this fixed pattern.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.selectionArgument), 11), "*       *  ");
    EXPECT_EQ(s.iteratorFlags, 0);
    // listFlags is set to 0x80 rather than cleared; the other per-service flags become 0.
    EXPECT_EQ(s.listFlags, 0x80);
    EXPECT_EQ(s.chooserFlags, 0);
    EXPECT_EQ(s.runFlags, kShared);  // the marks the whole program shares stay
    EXPECT_EQ(s.inputFilter, 0);
    // The free pointer falls back to the value of dirEnd.
    EXPECT_EQ(s.freePointer, 0x1234u);
    EXPECT_EQ(s.sourceHandle, 0);
    EXPECT_EQ(s.targetHandle, 0);
}

}  // namespace
}  // namespace quenbrix
