// A headless run of the real binary: snapshots are whole screens, taken
// where the script says, and the last screen closes the output.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

size_t Glyphs(const std::string& row) {
    size_t n = 0;
    for (unsigned char c : row) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(HeadlessRun, SnapshotsFollowTheScriptAndTheLastScreenCloses) {
    qbtest::Session s;
    qbtest::WriteBaseImage(qbtest::Formatted("", 360), s.Path("a.img"));
    auto run =
        s.Run({s.Path("a.img")}, "Snap SnapAttr  Down  Snap SnapAttr  # the menu, then one down\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.screens.size(), 3u) << run.output;
    for (const auto& screen : run.screens) {
        ASSERT_EQ(screen.rows.size(), 25u);
        for (const auto& row : screen.rows) EXPECT_EQ(Glyphs(row), 80u) << row;
    }
    ASSERT_TRUE(run.screens[0].hasAttrs());
    ASSERT_TRUE(run.screens[1].hasAttrs());
    EXPECT_FALSE(run.screens[2].hasAttrs()) << "the closing snapshot is text only";
    EXPECT_EQ(run.screens[1].rows, run.screens[2].rows) << "nothing happened after the last Snap";
    // The key between the two snapshots changed what is highlighted.
    EXPECT_NE(run.screens[0].attrs, run.screens[1].attrs);
    EXPECT_NE(run.screens[0].ToString(), std::string(25 * 81, ' '));
}

TEST(HeadlessRun, NoKeysAtAllStillGivesTheScreen) {
    qbtest::Session s;
    qbtest::WriteBaseImage(qbtest::Formatted("", 360), s.Path("a.img"));
    auto run = s.Command({"--headless", s.Path("a.img")});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 26) << "one screen";
    EXPECT_EQ(run.output.substr(run.output.size() - 2), "\n\n");
}

}  // namespace
