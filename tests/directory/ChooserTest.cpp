// The chooser's window over trees larger than it: scrolling by rows and by
// columns with the marks that tell where the lines and levels continue.
#include "DirectoryFixture.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"

namespace {

using namespace quenbrix;
using dirtest::kDown;
using dirtest::kEnter;
using dirtest::kRight;
using dirtest::kUp;

class ChooserTest : public dirtest::DirectoryTest {
protected:
    void SetUp() override {
        DirectoryTest::SetUp();
        ActiveTree() = TreeArea{0x100, 0x100};
        State().listFlags |= kHasSubdirs;
        ResetChooser();
        // The screen as it stands each time the chooser waits for a key.
        beforeKey = [this] {
            std::vector<std::string> rows;
            for (int r = 0; r < 25; ++r) rows.push_back(Text(r, 0, 80));
            screens.push_back(rows);
        };
    }
    char At(size_t screen, int row, int column) {
        return screens[screen][size_t(row)][size_t(column)];
    }
    std::vector<std::vector<std::string>> screens;
};

TEST_F(ChooserTest, TwentyLeavesScrollByOneRowWithTheLineMarks) {
    for (int i = 0; i < 20; ++i) AddNode(("D" + std::to_string(i)).c_str(), kNoNode);
    LayoutTree();
    keys.assign(17, kDown);  // root -> D0 -> ... -> D16 (screen row 20)
    keys.push_back(kDown);   // D17: one row further
    keys.push_back(kEnter);
    ASSERT_EQ(ChooseDirectory(), ChooseResult::Chosen);
    EXPECT_EQ(State().currentDirCluster, 17 + 2);

    const size_t full = 17, scrolled = 18;  // before the 18th and the 19th key
    EXPECT_EQ(screens[full][4].substr(0, 6),
              "R\xC4\xC2\xC4"
              "D0");
    EXPECT_EQ(screens[full][20].substr(2, 4),
              "\xC3\xC4"
              "D1");
    EXPECT_EQ(At(full, 21, 2), '\x1F');  // the line goes on below the window
    EXPECT_EQ(Attr(20, 4), 0x07);        // cleared on Enter: the window is gone
    // One row down: D1 on top, no ROOT, the line continues above and below.
    EXPECT_EQ(screens[scrolled][4].substr(0, 6),
              "  \xC3\xC4"
              "D1");
    EXPECT_EQ(At(scrolled, 3, 2), '\x1E');
    EXPECT_EQ(screens[scrolled][20].substr(2, 5),
              "\xC3\xC4"
              "D17");
    EXPECT_EQ(At(scrolled, 21, 2), '\x1F');
    EXPECT_EQ(Chooser().originRow, 1u);
}

TEST_F(ChooserTest, SixLevelsScrollOneColumnAndShowTheHiddenParent) {
    NodeRef parent = kNoNode;
    for (int i = 0; i < 6; ++i) parent = AddNode(("L" + std::to_string(i)).c_str(), parent);
    LayoutTree();
    keys.assign(6, kRight);  // root -> L0 ... -> L5 in the sixth column
    keys.push_back(kUp);     // back to L4
    keys.push_back(kEnter);
    ASSERT_EQ(ChooseDirectory(), ChooseResult::Chosen);

    const size_t before = 5, after = 6;
    // Five columns: L4 at x = 62 has a child beyond the window.
    EXPECT_EQ(screens[before][4].substr(62, 16),
              "\xC4\xC4L4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\x10");
    // One column further: L1 is leftmost, its parent hidden to the left.
    EXPECT_EQ(screens[after][4].substr(0, 6), "\x11\xC4\xC4\xC4L1");
    EXPECT_EQ(screens[after][4].substr(62, 4), "\xC4\xC4L5");
    EXPECT_EQ(screens[after][2].substr(0, 24), "Path=A:\\L0\\L1\\L2\\L3\\L4\\L");
    EXPECT_EQ(Chooser().originColumn, 1u);
    // Up keeps the window where it is once the selection is inside.
    EXPECT_EQ(screens[7][4].substr(0, 6), "\x11\xC4\xC4\xC4L1");
}

TEST_F(ChooserTest, LeftAndUpReturnToTheRootAndTheWindowResets) {
    for (int i = 0; i < 20; ++i) AddNode(("D" + std::to_string(i)).c_str(), kNoNode);
    LayoutTree();
    keys.assign(18, kDown);
    keys.push_back({0, 0x4B});  // Left from D17: the root, window back at (0, 0)
    keys.push_back(kEnter);
    ASSERT_EQ(ChooseDirectory(), ChooseResult::Chosen);
    EXPECT_EQ(State().currentDirCluster, 0);
    EXPECT_EQ(screens.back()[4].substr(0, 6),
              "R\xC4\xC2\xC4"
              "D0");
    EXPECT_EQ(screens.back()[2].substr(0, 9), "Path=A:\\ ");
}

}  // namespace
