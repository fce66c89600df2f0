// Loading a drive on the machine's own DOS and disks: the tree built from
// an image made by mkfs.fat and mtools, the reuse of an unchanged drive,
// damaged chains and trees from the corpus of damaged disks, and a tree
// that does not fit.
#include <cstring>

#include "DirectoryFixture.h"
#include "core/ReturnToMenu.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/SelectionArgument.h"
#include "platform/Dos.h"
#include "screen/TextScreen.h"
#include "support/DamagedImages.h"
#include "support/TempDir.h"

namespace {

using namespace quenbrix;

class LoadDriveTest : public dirtest::DirectoryTest {
protected:
    void SetUp() override {
        image = dir / "a.img";
        qbtest::WriteBaseImage(qbtest::TreeDiskette(), image);
    }

    // The image in drive `letter` (0: by its size), selected.
    void Start(char letter = 'A', uint8_t drive = 0) {
        config.drives = {machine::DriveSpec{letter, {image}}};
        Boot();
        ProgramState& s = State();
        s.selectedDrive = drive;
        s.selectedDriveLetter = uint8_t('A' + drive);
        s.runFlags = kTreeStale;
        s.workTop = 0x9000;
        program->Hook(0x25, [this](platform::Registers& r, const qbtest::ProgramPc::Chain& chain) {
            ++absoluteReads;
            chain(r);
        });
    }

    std::vector<uint8_t> Bytes() { return qbtest::ReadBytes(image); }

    std::vector<std::string> NodeNames() {
        std::vector<std::string> names;
        TreeArea tree = ActiveTree();
        for (uint32_t i = 0; i < tree.Count(); ++i) names.emplace_back(Nodes(tree)[i].name, 12);
        return names;
    }

    qbtest::TempDir dir;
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
    const qbtest::TreeLayout layout = qbtest::LayoutOf(Bytes());
    EXPECT_EQ(EntryOffset(n[0]), layout.aEntry - layout.rootOffset);
    EXPECT_EQ(n[0].startCluster, layout.a);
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
    EXPECT_EQ(CurrentTotals().freeBytes,
              uint32_t(f.freeClusters) * f.sectorsPerCluster * f.bytesPerSector);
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
    // A1 holds a sub-directory entry that leads back to A1 itself.
    qbtest::WriteBytes(image, qbtest::Damaged(qbtest::Damage::SubdirectoryPointsAtItself).bytes);
    Start();
    LoadDrive();
    EXPECT_EQ(NodeNames(), (std::vector<std::string>{"A           ", "B           ", "A1          ",
                                                     "A2          ", "LOOP        "}));
    EXPECT_EQ(Nodes(ActiveTree())[4].firstChild, kNoNode);

    // A's chain runs into itself.
    const qbtest::DamagedImage looping = qbtest::Damaged(qbtest::Damage::LoopingChain);
    qbtest::WriteBytes(image, looping.bytes);
    Start();
    LoadDrive();
    LoadDirectory(looping.layout.a);
    EXPECT_EQ(State().dirEnd - State().dirStart,
              looping.layout.clusterBytes);  // one pass through the loop
}

TEST_F(LoadDriveTest, EveryDamagedDiskLoadsOrIsRefusedAndIsNeverWritten) {
    for (qbtest::Damage damage : qbtest::kAllDamages) {
        const qbtest::DamagedImage d = qbtest::Damaged(damage);
        SCOPED_TRACE(d.name);
        qbtest::WriteBytes(image, d.bytes);
        // A truncated image is no diskette: it is a volume of its own, C:.
        if (damage == qbtest::Damage::TruncatedImage) Start(0, 2);
        else Start();
        keys.assign(4, qbtest::kEsc);
        try {
            LoadDrive();
            EXPECT_GE(ActiveTree().Count(), 1u);
        } catch (const ReturnToMenuSignal&) {
            EXPECT_TRUE(State().runFlags & kTreeStale);  // nothing half-loaded is reused
        }
        EXPECT_EQ(Bytes(), d.bytes);
    }
}

TEST_F(LoadDriveTest, ATreeThatDoesNotFitGetsTheMemoryMessage) {
    Start();
    ProgramState& s = State();
    // Room for the FAT (2 sectors) and one node.
    s.workTop = uint16_t(s.workSegment + (1024 + 32) / 16);
    const uint32_t limit = WorkBufferBytes();
    auto beyond = platform::Memory::Span(WorkAt(limit), 64);
    std::memset(beyond.data(), 0xAB, beyond.size());
    keys = {qbtest::kEnter};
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
    LoadDrive(LoadScope::RootOnly);
    EXPECT_FALSE(HasSubdirectories());
    EXPECT_EQ(CurrentTotals().count, 1u);
    EXPECT_TRUE(s.runFlags & kTreeStale);
    LoadDrive();
    EXPECT_EQ(ActiveTree().Count(), 4u);

    // Parameters only (after a service that changed the disk): the FAT's
    // place then holds the boot sector and the next load reads everything.
    LoadDrive(LoadScope::ParamsOnly, Reuse::Never);
    EXPECT_EQ(s.freePointer, 0u);
    EXPECT_EQ(s.driveInfo.rootSectors, 7);
    absoluteReads = 0;
    LoadDrive();
    EXPECT_EQ(ActiveTree().Count(), 4u);
    EXPECT_GT(absoluteReads, 5);
}

}  // namespace
