// Loading a drive on the machine's own DOS and disks: the tree built from
// an image made by mkfs.fat and mtools, the reuse of an unchanged drive,
// damaged chains and trees, and a tree that does not fit.
#include <cstring>
#include <fstream>

#include "DirectoryFixture.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/SelectionArgument.h"
#include "platform/Dos.h"
#include "shell/ReturnToMenu.h"
#include "support/Session.h"

namespace {

using namespace quenbrix;

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

class LoadDriveTest : public dirtest::DirectoryTest {
protected:
    void SetUp() override {
        image = session.Path("a.img");
        ASSERT_EQ(qbtest::MkfsFat(image, 360, {"-n", "TREETEST"}).exitCode, 0);
        session.WriteFile("f.txt", std::string(1500, 'x'));
        for (const char* dir : {"::/A", "::/A/A1", "::/A/A2", "::/B"})
            ASSERT_EQ(qbtest::Mmd(image, dir).exitCode, 0);
        for (const char* to : {"::/ROOT.TXT", "::/A/INA.TXT", "::/A/A1/DEEP.TXT"})
            ASSERT_EQ(qbtest::Mcopy(image, session.Path("f.txt"), to).exitCode, 0);
    }

    void Start() {
        config.drives = {machine::DriveSpec{'A', {image}}};
        Boot();
        ProgramState& s = State();
        s.selectedDrive = 0;
        s.selectedDriveLetter = 'A';
        s.runFlags = kTreeStale;
        s.workTop = 0x9000;
        const platform::FarPtr previous = pc->Vector(0x25);
        pc->InstallVector(0x25, {0xE000, 0x0250}, [this, previous](platform::Registers& r) {
            ++absoluteReads;
            pc->CallFar(previous, r);
        });
    }

    std::vector<uint8_t> Bytes() {
        std::ifstream in(image, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Save(const std::vector<uint8_t>& bytes) {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Layout of the 360 KB image.
    struct Layout {
        uint32_t fat, root, data, perCluster;
    };
    Layout Geometry(const std::vector<uint8_t>& b) {
        uint32_t fat = Word(b, 0x0E) * 512u;
        uint32_t root = fat + b[0x10] * Word(b, 0x16) * 512u;
        return {fat, root, root + Word(b, 0x11) * 32u, b[0x0D] * 512u};
    }
    // Offset of the entry named `name11` within the `length` bytes at `from`.
    static size_t Find(const std::vector<uint8_t>& b, size_t from, size_t length, const char* name11) {
        for (size_t at = from; at < from + length; at += 32)
            if (std::memcmp(&b[at], name11, 11) == 0) return at;
        return 0;
    }

    std::vector<std::string> NodeNames() {
        std::vector<std::string> names;
        TreeArea tree = ActiveTree();
        for (uint32_t i = 0; i < tree.Count(); ++i) names.emplace_back(Nodes(tree)[i].name, 12);
        return names;
    }

    qbtest::Session session;
    std::string image;
    int absoluteReads = 0;
};

TEST_F(LoadDriveTest, BuildsTheTreeAndReadsTheRoot) {
    Start();
    LoadDrive();
    ProgramState& s = State();
    EXPECT_TRUE(HasSubdirectories());
    EXPECT_FALSE(s.runFlags & kTreeStale);
    ASSERT_EQ(NodeNames(), (std::vector<std::string>{"A           ", "B           ", "A1          ",
                                                      "A2          "}));
    const WorkView<DirNode> n = Nodes(ActiveTree());
    EXPECT_EQ(n[0].firstChild, 2);
    EXPECT_EQ(n[3].prevSibling, 2);
    EXPECT_EQ(n[2].parent, 0);
    EXPECT_EQ(n[1].row, 2);
    EXPECT_EQ(n[3].column, 1);
    EXPECT_EQ(n[3].row, 1);
    // The node knows where its own entry lies in the parent directory.
    std::vector<uint8_t> b = Bytes();
    Layout g = Geometry(b);
    size_t aEntry = Find(b, g.root, g.data - g.root, "A          ");
    EXPECT_EQ(EntryOffset(n[0]), aEntry - g.root);
    EXPECT_EQ(n[0].startCluster, Word(b, aEntry + 0x1A));
    // Diskettes fill the cluster mark table.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ClusterMarkArea()[n[i].startCluster], 'D');
    EXPECT_TRUE(s.listFlags & kListMarksCollected);

    // The root is the current directory: one file, the label not counted.
    EXPECT_EQ(s.currentDirCluster, 0);
    EXPECT_EQ(s.dirStart, ActiveTree().end);
    EXPECT_EQ(s.dirEnd - s.dirStart, 112u * 32);
    EXPECT_EQ(CurrentTotals().count, 1u);
    EXPECT_EQ(CurrentTotals().bytes, 1500u);
    platform::Dos::FreeSpace f = platform::Dos::GetFreeSpace(1);
    EXPECT_EQ(CurrentTotals().freeBytes, uint32_t(f.freeClusters) * f.sectorsPerCluster * f.bytesPerSector);
    EXPECT_EQ(s.freePointer, s.dirEnd);

    LoadDirectory(n[0].startCluster);
    EXPECT_EQ(s.currentDirCluster, n[0].startCluster);
    EXPECT_EQ(CurrentTotals().count, 1u);  // INA.TXT
    SetFilterMode(kFilterSubdirectories);
    CountEntries();
    EXPECT_EQ(CurrentTotals().count, 2u);  // A1, A2 (the dot entries are not listed)
}

TEST_F(LoadDriveTest, AnUnchangedDriveIsReusedAndAChangedOneReadAgain) {
    Start();
    LoadDrive();
    ProgramState& s = State();
    LoadDirectory(Nodes(ActiveTree())[0].startCluster);
    const uint32_t treeEnd = ActiveTree().end;

    // Row 8 painted: neither loading message may appear.
    WriteText(Pos(8, 0), 0x07, std::string(80, 'x'));
    absoluteReads = 0;
    LoadDrive();
    EXPECT_EQ(Text(8, 0, 80), std::string(80, 'x'));
    EXPECT_EQ(s.currentDirCluster, 0);  // back to the root
    EXPECT_EQ(ActiveTree().end, treeEnd);
    const int reuseReads = absoluteReads;
    EXPECT_LE(reuseReads, 2 + 1);  // the FAT compared sector by sector, the root read

    // A cluster taken on the disk: the next load reads everything again.
    std::vector<uint8_t> fat(512);
    auto buffer = platform::Memory::Span(WorkAt(0x8000), 512);
    ASSERT_TRUE(platform::Dos::AbsoluteRead(0, 1, 1, WorkAt(0x8000)));
    buffer[300] ^= 0x0F;
    ASSERT_TRUE(platform::Dos::AbsoluteWrite(0, 1, 1, WorkAt(0x8000)));
    absoluteReads = 0;
    LoadDrive();
    EXPECT_GT(absoluteReads, reuseReads + 4);
    EXPECT_EQ(Text(8, 24, 28), std::string(28, ' '));
    EXPECT_EQ(ActiveTree().Count(), 4u);
}

TEST_F(LoadDriveTest, LoopingChainsAndTreesEndWhereTheyLoop) {
    std::vector<uint8_t> b = Bytes();
    Layout g = Geometry(b);
    size_t aEntry = Find(b, g.root, g.data - g.root, "A          ");
    const uint16_t a = Word(b, aEntry + 0x1A);
    // A's chain runs into itself.
    const size_t at = g.fat + a + a / 2;
    uint16_t word = Word(b, at);
    word = (a & 1) ? uint16_t((word & 0x000F) | (a << 4)) : uint16_t((word & 0xF000) | a);
    b[at] = uint8_t(word);
    b[at + 1] = uint8_t(word >> 8);
    // A1 holds a sub-directory entry that leads back to A.
    const size_t aDir = g.data + (a - 2u) * g.perCluster;
    size_t a1Entry = Find(b, aDir, g.perCluster, "A1         ");
    const uint16_t a1 = Word(b, a1Entry + 0x1A);
    const size_t a1Dir = g.data + (a1 - 2u) * g.perCluster;
    size_t slot = a1Dir + 3 * 32;  // after ".", ".." and DEEP.TXT
    ASSERT_EQ(b[slot], 0);
    std::memcpy(&b[slot], "LOOP       ", 11);
    b[slot + 11] = uint8_t(FileAttribute::Directory);
    b[slot + 0x1A] = uint8_t(a);
    b[slot + 0x1B] = uint8_t(a >> 8);
    Save(b);

    Start();
    LoadDrive();
    EXPECT_EQ(NodeNames(), (std::vector<std::string>{"A           ", "B           ", "A1          ",
                                                      "A2          ", "LOOP        "}));
    EXPECT_EQ(Nodes(ActiveTree())[4].firstChild, kNoNode);
    LoadDirectory(a);
    EXPECT_EQ(State().dirEnd - State().dirStart, g.perCluster);  // one pass through the loop
}

TEST_F(LoadDriveTest, ATreeThatDoesNotFitGetsTheMemoryMessage) {
    Start();
    ProgramState& s = State();
    // Room for the FAT (2 sectors) and one node.
    s.workTop = uint16_t(s.workSegment + (1024 + 32) / 16);
    const uint32_t limit = WorkBufferBytes();
    auto beyond = platform::Memory::Span(WorkAt(limit), 64);
    std::memset(beyond.data(), 0xAB, beyond.size());
    keys = {dirtest::kEnter};
    EXPECT_THROW(LoadDrive(), ReturnToMenuSignal);
    EXPECT_EQ(Text(12, 10, 43), "Not enough memory to handle requested disk.");
    for (uint8_t byte : beyond) ASSERT_EQ(byte, 0xAB);
    EXPECT_TRUE(s.runFlags & kTreeStale);  // nothing half-built is reused
}

TEST_F(LoadDriveTest, DosCurrentDirectoryIsSelectedAndBlinks) {
    Start();
    LoadDrive();
    ASSERT_TRUE(platform::Dos::ChangeDirectory("A:\\A\\A2"));
    FindDosCurrent();
    const NodeRef a2 = 3;
    EXPECT_EQ(Chooser().selected, a2);
    EXPECT_EQ(Chooser().dosCurrent, a2);
    EXPECT_EQ(std::string(Chooser().path, 13), "Path=A:\\A\\A2 ");
    EXPECT_EQ(std::string(State().selectedPath, 12), "Path=A:\\A\\A2");
    EXPECT_EQ(State().selectedPath[12], 0);
    DrawChooser();
    EXPECT_EQ(Text(5, 19, 2), "A2");
    EXPECT_EQ(Attr(5, 19), State().attr.selectBlink);
    EXPECT_EQ(Attr(4, 0), State().attr.normal);  // the root is not DOS's current

    // DOS back at the root: the root is selected and marked.
    ASSERT_TRUE(platform::Dos::ChangeDirectory("A:\\"));
    FindDosCurrent();
    EXPECT_EQ(Chooser().selected, kNoNode);
    EXPECT_TRUE(Chooser().dosCurrentKnown);
}

TEST_F(LoadDriveTest, RootOnlyAndParametersOnlyLoadsAreNotReused) {
    Start();
    ProgramState& s = State();
    s.runFlags |= kRootOnly;
    LoadDrive();
    EXPECT_FALSE(HasSubdirectories());
    EXPECT_EQ(CurrentTotals().count, 1u);
    EXPECT_TRUE(s.runFlags & kTreeStale);
    s.runFlags &= uint8_t(~kRootOnly);
    LoadDrive();
    EXPECT_EQ(ActiveTree().Count(), 4u);

    // Parameters only (after a service that changed the disk): the FAT's
    // place then holds the boot sector and the next load reads everything.
    s.runFlags |= kParamsOnly | kTreeStale;
    LoadDrive();
    EXPECT_EQ(s.freePointer, 0u);
    EXPECT_EQ(s.driveInfo.rootSectors, 7);
    s.runFlags &= uint8_t(~kParamsOnly);
    absoluteReads = 0;
    LoadDrive();
    EXPECT_EQ(ActiveTree().Count(), 4u);
    EXPECT_GT(absoluteReads, 5);
}

}  // namespace
