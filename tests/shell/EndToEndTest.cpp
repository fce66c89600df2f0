// The whole program, run headless: start-up, the main menu on each kind of
// display, the exit, the selection boxes and the start-up messages.
#include <gtest/gtest.h>

#include <string>

#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

using qbtest::Glyphs;

class Program : public ::testing::Test {
protected:
    // Each test starts from a fresh pair of blank formatted images, a small one for a and a larger
    // one for c.
    void SetUp() override {
        a = session.Path("a.img");
        c = session.Path("c.img");
        qbtest::WriteBaseImage(qbtest::Formatted("", 360), a);
        qbtest::WriteBaseImage(qbtest::Formatted("", 10240), c);
    }
    // The images are always the first two arguments, with any options after them. A nonzero exit
    // fails the test and shows the program's error output. In these tests, the number of screens
    // asserted is the number of Snap words in the key script plus one, and the last screen is the
    // one the run ends on.
    qbtest::Result Run(const std::string& keys, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {a, c};
        args.insert(args.end(), extra.begin(), extra.end());
        qbtest::Result run = session.Run(args, keys);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run;
    }
    qbtest::Session session;
    std::string a, c;
};

struct DisplayCase {
    const char* name;
    std::vector<std::string> options;
    uint8_t bright, select;
};

// The menu's texts and attributes are checked cell by cell by the unit
// tests; here start-up must have chosen the right attribute set.
TEST_F(Program, MainMenuOnEachDisplay) {
    // "/BW" and "/bw" both select the monochrome attributes, but "/Bw" does not, so only all-upper
    // or all-lower spelling is taken as the option.
    const DisplayCase cases[] = {
        {"colour", {}, 0x17, 0x40},
        {"mono", {"--display", "mono"}, 0x0F, 0x70},
        {"black and white", {"/BW"}, 0x0F, 0x70},
        {"bw lower case", {"/bw"}, 0x0F, 0x70},
        {"mixed case is no option", {"/Bw"}, 0x17, 0x40},
    };
    for (const DisplayCase& d : cases) {
        SCOPED_TRACE(d.name);
        qbtest::Result run = Run("Snap SnapAttr", d.options);
        ASSERT_GE(run.screens.size(), 1u);
        const qbtest::Screen& menu = run.screens[0];
        ASSERT_TRUE(menu.hasAttrs());
        EXPECT_EQ(menu.Text(1, 32, 15), "Quenbrix  R1.10");
        EXPECT_EQ(menu.Text(2, 17, 46), "Full-screen disk and file utility for DOS 2.0+");
        EXPECT_EQ(menu.Row(3), Glyphs(std::string(80, '\xC4')));
        EXPECT_EQ(menu.Text(5, 0, 25), Glyphs("DIRECTORY\x11" + std::string(14, '\xC4') + "\x10"));
        EXPECT_EQ(menu.Trimmed(20), "End Quenbrix");
        EXPECT_EQ(menu.Text(23, 18, 43),
                  Glyphs("Use the UP (\x18) arrow and the DOWN (\x19) arrow"));
        EXPECT_EQ(menu.Text(24, 21, 34), Glyphs(" to select. Then press ENTER (\x11\xD9)."));
        // The title and both help lines use the bright attribute and the DIRECTORY label uses
        // select; the cells next to them stay 0x07.
        EXPECT_EQ(menu.Attr(1, 32), d.bright);
        EXPECT_EQ(menu.Attr(1, 42), 0x07);
        EXPECT_EQ(menu.Attr(5, 0), d.select);
        EXPECT_EQ(menu.Attr(5, 9), 0x07);
        EXPECT_EQ(menu.Attr(6, 0), 0x07);
        EXPECT_EQ(menu.Attr(23, 18), d.bright);
        EXPECT_EQ(menu.Attr(24, 54), d.bright);
    }
}

TEST_F(Program, ExitAsksAndOnlyYesEnds) {
    // Trace: Down highlights COPY; Esc asks the question (screen 0); "n" returns to the menu
    // (screen 1); Esc and Esc ask and refuse again (screen 2); Esc asks a third time and "y" ends
    // the run.
    qbtest::Result run = Run(R"(Down Esc Snap SnapAttr "n" Snap SnapAttr Esc Esc Snap Esc "y")");
    ASSERT_EQ(run.screens.size(), 4u);
    const qbtest::Screen& question = run.screens[0];
    EXPECT_EQ(question.Text(12, 32, 45), "Are you sure you want to exit Quenbrix? (Y/N)");
    EXPECT_EQ(question.Attr(12, 32), 0x17);
    // The whole question, from column 32 to column 76, uses attribute 0x17.
    EXPECT_EQ(question.Attr(12, 76), 0x17);
    // "n" brings the menu back with COPY still highlighted.
    const qbtest::Screen& again = run.screens[1];
    EXPECT_EQ(again.Trimmed(12), "VIEW/EDIT");
    EXPECT_EQ(again.Attr(6, 0), 0x40);
    EXPECT_EQ(again.Attr(5, 0), 0x07);
    // Esc at the question is "no" as well.
    EXPECT_EQ(run.screens[2].Trimmed(12), "VIEW/EDIT");
    // "y": the screen is left cleared.
    const qbtest::Screen& last = run.Last();
    for (int r = 0; r < 25; ++r) EXPECT_EQ(last.Trimmed(r), "") << "row " << r;
}

TEST_F(Program, CopyAsksFileOrDiskThenSourceAndTarget) {
    // Trace: Down Enter opens COPY's mode box (screen 0). Down Enter picks Disk and opens the
    // source box (screen 1). "a" Enter opens the target box (screen 2). Esc returns to the menu,
    // and screens 3 and 4 both show it.
    qbtest::Result run =
        Run("Down Enter Snap SnapAttr Down Enter Snap \"a\" Enter Snap SnapAttr Esc Snap");
    ASSERT_EQ(run.screens.size(), 5u);
    const qbtest::Screen& mode = run.screens[0];
    EXPECT_EQ(mode.Text(7, 38, 41), Glyphs("\xC9" + std::string(39, '\xCD') + "\xBB"));
    EXPECT_EQ(mode.Text(8, 38, 41), Glyphs("\xBA Please choose a FILE or DISK service: \xBA"));
    EXPECT_EQ(mode.Text(9, 38, 41), Glyphs("\xBA File\x11\xC4\xC4\xC4\x10"
                                           "File oriented service        \xBA"));
    EXPECT_EQ(mode.Text(10, 38, 41), Glyphs("\xBA Disk" + std::string(34, ' ') + "\xBA"));
    EXPECT_EQ(mode.Text(11, 38, 41), Glyphs("\xC8" + std::string(39, '\xCD') + "\xBC"));
    EXPECT_EQ(mode.Attr(9, 40), 0x40);
    EXPECT_EQ(mode.Attr(9, 44), 0x07);
    EXPECT_EQ(mode.Attr(10, 40), 0x07);
    EXPECT_EQ(mode.Attr(8, 40), 0x07);

    // Once a step is answered, its box is redrawn single-lined with the answer left in place, and
    // the next prompt opens double-lined just below it.
    const qbtest::Screen& source = run.screens[1];
    EXPECT_EQ(source.Text(7, 38, 41), Glyphs("\xDA" + std::string(39, '\xC4') + "\xBF"));
    EXPECT_EQ(source.Text(10, 38, 41), Glyphs("\xB3 Disk\x11\xC4\xC4\xC4\x10"
                                              "Disk oriented service        \xB3"));
    EXPECT_EQ(source.Text(11, 38, 41), Glyphs("\xC9" + std::string(39, '\xCD') + "\xBB"));
    EXPECT_EQ(source.Text(12, 38, 41), Glyphs("\xBA Enter SOURCE Drive ID - [C]           \xBA"));
    EXPECT_EQ(source.Text(14, 38, 41), Glyphs("\xBA Valid letters are A thru C.           \xBA"));
    EXPECT_EQ(source.Text(15, 38, 41), Glyphs("\xBA Press ESC key to return to main menu. \xBA"));
    EXPECT_EQ(source.Text(16, 38, 41), Glyphs("\xC8" + std::string(39, '\xCD') + "\xBC"));

    const qbtest::Screen& target = run.screens[2];
    EXPECT_EQ(target.Text(11, 38, 41), Glyphs("\xDA" + std::string(39, '\xC4') + "\xBF"));
    // The typed "a" is shown as typed, in lower case.
    EXPECT_EQ(target.Text(12, 38, 41), Glyphs("\xB3 Enter SOURCE Drive ID - [a]           \xB3"));
    EXPECT_EQ(target.Text(13, 38, 41), Glyphs("\xC9" + std::string(39, '\xCD') + "\xBB"));
    EXPECT_EQ(target.Text(14, 38, 41), Glyphs("\xBA Enter TARGET Drive ID - [C]           \xBA"));
    EXPECT_EQ(target.Text(15, 38, 41), Glyphs("\xBA" + std::string(39, ' ') + "\xBA"));
    EXPECT_EQ(target.Text(16, 38, 41), Glyphs("\xBA Valid letters are A thru C.           \xBA"));
    EXPECT_EQ(target.Text(17, 38, 41), Glyphs("\xBA Press ESC key to return to main menu. \xBA"));
    EXPECT_EQ(target.Text(18, 38, 41), Glyphs("\xC8" + std::string(39, '\xCD') + "\xBC"));
    // No cell on the target prompt line is highlighted.
    for (int col : {38, 40, 65, 78}) EXPECT_EQ(target.Attr(14, col), 0x07) << col;

    // Esc in the target box: back to the menu, COPY highlighted.
    const qbtest::Screen& menu = run.screens[4];
    EXPECT_EQ(menu.Trimmed(7), "COMPARE");
    EXPECT_TRUE(menu.Text(5, 18, 40).find("Copy a file") != std::string::npos);

    // The next Compare starts on "Disk", the last choice.
    qbtest::Result compare =
        Run("Down Enter Down Enter \"a\" Enter \"c\" Enter Down Enter Snap SnapAttr");
    ASSERT_GE(compare.screens.size(), 1u);
    EXPECT_EQ(compare.screens[0].Attr(10, 40), 0x40);
    EXPECT_EQ(compare.screens[0].Attr(9, 40), 0x07);
}

TEST_F(Program, FormatAsksForADisketteDrive) {
    // Up from DIRECTORY wraps to End Quenbrix, and a second Up reaches FORMAT.
    qbtest::Result run = Run("Up Up Enter Snap");
    ASSERT_GE(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].Text(12, 40, 20), "Enter Drive ID - [A]");
    EXPECT_EQ(run.screens[0].Text(14, 40, 27), "Valid letters are A thru C.");
}

TEST_F(Program, StartUpMessages) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::pair<int, std::string>> lines;  // row, text at column 16
    } cases[] = {
        {{"/R1000"},
         {{12, "Residency size must be at least 128K(I.E. /R128K)."},
          {13, "Residency specification is being ignored."},
          {15, "Press any key to continue"}}},
        {{"/R"}, {{12, "Residency size must be at least 128K(I.E. /R128K)."}}},
        {{"--memory", "256", "/R256"},
         {{12, "Residency size must allow at least 40K for DOS."},
          {13, "Residency specification is being ignored."}}},
        {{"--memory", "64"},
         {{4, "Insufficent memory to run Quenbrix"}, {6, "Press any key to return"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        // /R1000 and a bare /R are rejected by the 128K check, and /R256 on a 256 memory machine
        // by the 40K check. A 64 memory machine cannot run at all. In every case row 0 is blank,
        // so the message is the only thing on the screen.
        qbtest::Result run = Run("Snap", c.options);
        ASSERT_GE(run.screens.size(), 1u);
        const qbtest::Screen& screen = run.screens[0];
        for (const auto& [row, text] : c.lines)
            EXPECT_EQ(screen.Text(row, 16, int(text.size())), text) << screen.ToString();
        EXPECT_EQ(screen.Trimmed(0), "");
    }
}

TEST_F(Program, IgnoredResidencyRunsNormallyAfterAKey) {
    // /R100 fails the 128K check. Enter clears the message and the menu appears, then Esc and "y"
    // end the run.
    qbtest::Result run = Run("Enter Snap Esc \"y\"", {"/R100"});
    ASSERT_GE(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].Text(1, 32, 8), "Quenbrix");
}

}  // namespace
