// The error box as a user meets it: the whole program run headless on a
// diskette image with a bad sector.
#include <gtest/gtest.h>

#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

TEST(ErrorBoxInTheProgram, BadSectorRetryThenEscToTheMainMenu) {
    qbtest::Session s;
    const std::string a = s.Path("a.img");
    qbtest::WriteBaseImage(qbtest::Formatted("", 360), a);
    // Sector 1 holds FAT copy 1: the directory service's drive load reads it.
    auto run = s.Run({"--drive", "A=" + a, "--bad-sector", "A:1"},
                     "Enter Enter Snap SnapAttr  \"x\" Snap  \"r\" Snap  Esc Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 4u);

    const qbtest::Screen& box = run.screens[0];
    const std::string rule = qbtest::Glyphs(std::string(46, '\xCD'));
    EXPECT_EQ(box.Text(21, 15, 48), qbtest::Glyph(0xC9) + rule + qbtest::Glyph(0xBB))
        << box.ToString();
    EXPECT_EQ(box.Text(22, 15, 48), qbtest::Glyph(0xBA) + "Bad CRC on diskette read" +
                                        std::string(22, ' ') + qbtest::Glyph(0xBA));
    EXPECT_EQ(box.Text(23, 15, 48), qbtest::Glyph(0xBA) +
                                        "Enter ESC to return to main menu, \"R\" to retry" +
                                        qbtest::Glyph(0xBA));
    EXPECT_EQ(box.Text(24, 15, 48), qbtest::Glyph(0xC8) + rule + qbtest::Glyph(0xBC));
    ASSERT_TRUE(box.hasAttrs());
    EXPECT_EQ(box.Attr(21, 15), box.Attr(22, 30));
    EXPECT_NE(box.Attr(21, 15), 0x07);  // bright, not normal

    // "x" changes nothing; "r" reads again and meets the same bad sector.
    EXPECT_EQ(run.screens[1].rows, box.rows);
    EXPECT_EQ(run.screens[2].Text(22, 16, 24), "Bad CRC on diskette read");
    // Esc: back at the main menu.
    const qbtest::Screen& menu = run.screens[3];
    EXPECT_GE(menu.FindRow("End Quenbrix"), 0) << menu.ToString();
    EXPECT_LT(menu.FindRow("Bad CRC"), 0);
}

}  // namespace
