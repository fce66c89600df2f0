// Laying the tree out: a first child shares its parent's row, every other
// node opens a row; positions beyond the 8-bit fields stay exact for the
// chooser and never disturb the records.
#include <cstring>

#include "DirectoryFixture.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"

namespace {

using namespace quenbrix;

class TreeLayoutTest : public dirtest::DirectoryTest {
protected:
    NodeRef Add(const char* name, NodeRef parent) { return AddNode(name, parent); }
    DirNode& Node(NodeRef ref) { return Nodes(ActiveTree())[ref]; }
    void SetUp() override {
        DirectoryTest::SetUp();
        ActiveTree() = TreeArea{0x100, 0x100};
    }
};

TEST_F(TreeLayoutTest, SubdirectoriesAOfA1A2AndB) {
    // The order of finding: the root's entries, then A's.
    NodeRef a = Add("A", kNoNode), b = Add("B", kNoNode);
    NodeRef a1 = Add("A1", a), a2 = Add("A2", a);
    LayoutTree();
    EXPECT_EQ(std::make_pair(Node(a).column, Node(a).row), std::make_pair(uint8_t(0), uint8_t(0)));
    EXPECT_EQ(std::make_pair(Node(a1).column, Node(a1).row),
              std::make_pair(uint8_t(1), uint8_t(0)));
    EXPECT_EQ(std::make_pair(Node(a2).column, Node(a2).row),
              std::make_pair(uint8_t(1), uint8_t(1)));
    EXPECT_EQ(std::make_pair(Node(b).column, Node(b).row), std::make_pair(uint8_t(0), uint8_t(2)));
    EXPECT_EQ(PositionOf(b).row, 2u);
}

TEST_F(TreeLayoutTest, RowsBeyondTheByteStayExactForTheChooser) {
    NodeRef deep = Add("TOP", kNoNode);
    for (int i = 0; i < 300; ++i) Add(("D" + std::to_string(i)).c_str(), deep);
    NodeRef last = Add("LAST", kNoNode);
    const uint32_t end = ActiveTree().end;
    // A guard word right after the tree must survive the layout.
    auto guard = platform::Memory::Span(WorkAt(end), 2);
    guard[0] = 0x5A;
    guard[1] = 0xA5;
    LayoutTree();
    EXPECT_EQ(Node(last).row, 255);  // the record's byte holds what fits
    EXPECT_EQ(PositionOf(last).row, 300u);
    EXPECT_EQ(PositionOf(NodeRef(deep + 300)).row, 299u);
    EXPECT_EQ(PositionOf(NodeRef(deep + 300)).column, 1u);
    EXPECT_EQ(guard[0], 0x5A);
    EXPECT_EQ(guard[1], 0xA5);
    EXPECT_EQ(ActiveTree().end, end);
}

TEST(DirNodeRecord, NameAndSize) {
    static_assert(sizeof(DirNode) == 26);
    char out[12];
    DisplayName(reinterpret_cast<const uint8_t*>("README  TXT"), out);
    EXPECT_EQ(std::string(out, 12), "README.TXT  ");
    DisplayName(reinterpret_cast<const uint8_t*>("SUBDIR     "), out);
    EXPECT_EQ(std::string(out, 12), "SUBDIR      ");
    DisplayName(reinterpret_cast<const uint8_t*>("ABCDEFGHIJK"), out);
    EXPECT_EQ(std::string(out, 12), "ABCDEFGH.IJK");
}

}  // namespace
