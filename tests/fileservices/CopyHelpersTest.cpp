// The pieces of copy that compare and rename share: the swap prompt of one
// diskette drive, the name entry, and the choice of the TO directory, on a
// second drive (scanned) or on the loaded one.
#include <cstring>

#include "FileServicesFixture.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "disk/FatTable.h"
#include "fileservices/Messages.h"
#include "fileservices/NameEntry.h"
#include "fileservices/TargetDriveScan.h"
#include "fileservices/TwoDriveFrame.h"
#include "support/DamagedImages.h"
#include "support/Tools.h"

namespace {

using namespace quenbrix;
using fstest::Char;
using fstest::kDown;
using fstest::kEnter;
using fstest::kEsc;
using fstest::kRight;
using fstest::kUp;

const qbtest::ImageRecipe& OtherDiskette() {
    static const qbtest::ImageRecipe recipe = [] {
        qbtest::ImageRecipe r = qbtest::Formatted("-n OTHERDISK", 360, {{"TOP.TXT", "top"}});
        r.directories = {"DOCS", "DOCS/OLD", "GAMES"};
        return r;
    }();
    return recipe;
}

class CopyHelpersTest : public fstest::FileServicesTest {};

TEST_F(CopyHelpersTest, SwapPromptAsksOnlyForTheOtherDisketteOfOneDrive) {
    const std::string a = Image("a.img", qbtest::TreeDiskette());
    Boot({{'A', {a}}}, 'A', 'B', 1);
    ProgramState& s = State();
    bool secondIn = false;

    // Two drives, or the same diskette as last time: nothing is asked.
    s.runFlags &= uint8_t(~kSameDrive);
    EXPECT_EQ(SwapPrompt(Diskette::Target, secondIn), SwapResult::GoOn);
    s.runFlags |= kSameDrive;
    EXPECT_EQ(SwapPrompt(Diskette::Source, secondIn), SwapResult::GoOn);
    EXPECT_FALSE(secondIn);

    keys = {Char('x')};
    beforeKey = [&] {
        EXPECT_EQ(Text(21, 24, 27), "Insert your TARGET diskette");
        EXPECT_EQ(Text(22, 24, 25), "Press any key to continue");
        EXPECT_EQ(Text(23, 26, 17), "Press ESC to Exit");
        EXPECT_TRUE(program->AttrRun(21, 24, 27, s.attr.bright));
        // DOS is not told before the diskette is in.
        EXPECT_EQ(SingleDriveByte(), 0);
    };
    EXPECT_EQ(SwapPrompt(Diskette::Target, secondIn), SwapResult::GoOn);
    EXPECT_TRUE(secondIn);
    EXPECT_EQ(SingleDriveByte(), 1);
    EXPECT_EQ(Text(21, 24, 27), std::string(27, ' '));
    EXPECT_EQ(SwapPrompt(Diskette::Second, secondIn), SwapResult::GoOn);  // already in

    // ESC: the diskette asked for was not inserted.
    keys = {kEsc};
    beforeKey = nullptr;
    EXPECT_EQ(SwapPrompt(Diskette::First, secondIn), SwapResult::Escape);
    EXPECT_TRUE(secondIn);
    EXPECT_EQ(SingleDriveByte(), 1);

    // Insisting: ESC only beeps.
    keys = {kEsc, kEnter};
    EXPECT_EQ(SwapPrompt(Diskette::Source, secondIn, SwapEscape::Insist), SwapResult::GoOn);
    EXPECT_EQ(program->beeps, 1);
    EXPECT_FALSE(secondIn);
    EXPECT_EQ(SingleDriveByte(), 0);
    EXPECT_TRUE(keys.empty());
}

TEST_F(CopyHelpersTest, NameEntryEditsInPlaceCutsAtABlankAndRefusesNothing) {
    const std::string a = Image("a.img", qbtest::TreeDiskette());
    Boot({{'A', {a}}}, 'A', 'A');
    struct Case {
        const char* what;
        std::vector<qbtest::Key> keys;
        EntryResult result;
        const char* name;  // newName afterwards
        int beeps;
    } cases[] = {
        {"typed over, lower case raised",
         {Char('b'), Char('a'), Char('r'), kEnter, Char('c'), kEnter},
         EntryResult::Accepted,
         "BAR     CXT",
         0},
        {"Down also goes on", {kDown, kDown}, EntryResult::Accepted, "FOO     TXT", 0},
        {"a blank ends the name",
         {Char('a'), Char(' '), Char('b'), kEnter, kEnter},
         EntryResult::Accepted,
         "A       TXT",
         0},
        {"and the extension",
         {kEnter, Char('x'), Char(' '), Char('z'), kEnter},
         EntryResult::Accepted,
         "FOO     X  ",
         0},
        {"Up in the name restarts it as it was",
         {Char('q'), kUp, kEnter, kEnter},
         EntryResult::Accepted,
         "FOO     TXT",
         1},
        {"Up in the extension goes back to the name",
         {kEnter, Char('e'), kUp, Char('z'), kEnter, kEnter},
         EntryResult::Accepted,
         "ZOO     EXT",
         0},
        {"a blank name is refused",
         {Char(' '), kEnter, kEnter, kEnter},
         EntryResult::Accepted,
         "FOO     TXT",
         1},
        {"ESC in the name", {Char('q'), kEsc}, EntryResult::Escape, "FOO     TXT", 0},
        {"ESC in the extension", {Char('q'), kEnter, kEsc}, EntryResult::Escape, "QOO     TXT", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramState& s = State();
        std::memcpy(s.newName, "FOO     TXT", 11);
        program->beeps = 0;
        keys.assign(c.keys.begin(), c.keys.end());
        beforeKey = [&] {
            EXPECT_EQ(Text(12, 17, 15), "Name=[" + Text(12, 23, 8) + "]");
            EXPECT_EQ(Text(13, 17, 10), "Ext =[" + Text(13, 23, 3) + "]");
        };
        EXPECT_EQ(NameExtEntry(), c.result);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.newName), 11), c.name);
        EXPECT_EQ(program->beeps, c.beeps);
        EXPECT_TRUE(keys.empty());
        EXPECT_EQ(s.inputFilter, 0);
    }
}

// What the loaded drive keeps in memory, to see that the scan and the
// chooser of another drive leave it alone.
struct LoadedState {
    std::vector<uint8_t> work;  // FAT, tree and current directory
    DriveInfo info;
    ChooserState chooser;
    TreeArea tree;
    uint16_t currentDirCluster;
    uint8_t listFlags;

    static LoadedState Take() {
        const ProgramState& s = State();
        auto bytes = platform::Memory::Span(WorkAt(0), s.dirEnd);
        return {{bytes.begin(), bytes.end()}, s.driveInfo, Chooser(), ActiveTree(),
                s.currentDirCluster,          s.listFlags};
    }
    void ExpectSame() const {
        const LoadedState now = Take();
        EXPECT_EQ(now.work, work);
        EXPECT_EQ(std::memcmp(&now.info.boot, &info.boot, sizeof info.boot), 0);
        EXPECT_EQ(now.info.rootDirSector, info.rootDirSector);
        EXPECT_EQ(now.info.firstDataSector, info.firstDataSector);
        EXPECT_EQ(now.info.clusterLimit, info.clusterLimit);
        EXPECT_EQ(now.info.dataAreaBytes, info.dataAreaBytes);
        EXPECT_EQ(now.info.loadedDrive, info.loadedDrive);
        EXPECT_EQ(now.chooser.selected, chooser.selected);
        EXPECT_EQ(now.chooser.originRow, chooser.originRow);
        EXPECT_EQ(std::string(now.chooser.path, 80), std::string(chooser.path, 80));
        EXPECT_EQ(now.tree.start, tree.start);
        EXPECT_EQ(now.tree.end, tree.end);
        EXPECT_EQ(now.currentDirCluster, currentDirCluster);
        EXPECT_EQ(now.listFlags, listFlags);
    }
};

class ChooseTargetTest : public fstest::FileServicesTest {
protected:
    // The tree diskette in A: loaded with A\A1 as the current directory,
    // and `b` in B:.
    void Start(const std::string& b, char target = 'B') {
        const std::string a = Image("a.img", qbtest::TreeDiskette());
        Boot({{'A', {a}}, {'B', {b}}}, 'A', target);
        LoadDrive();
        // A\A1, as the file list's chooser leaves it.
        const WorkView<DirNode> nodes = Nodes(ActiveTree());
        Chooser().selected = 2;
        std::memcpy(State().selectedPath + 5, "A:\\A\\A1", 7);
        LoadDirectory(nodes[2].startCluster);
        before = LoadedState::Take();
    }
    TargetResult Choose() {
        return ChooseTargetDirectory(Msg::CopyChooseTo, Diskette::Target, secondIn, sameDirectory);
    }
    LoadedState before;
    bool secondIn = false;
    bool sameDirectory = true;
};

TEST_F(ChooseTargetTest, AnotherDriveIsScannedAndItsTreeChosenFrom) {
    Start(Image("b.img", OtherDiskette()));
    keys = {kRight, kRight, kEnter};  // DOCS, OLD
    bool seen = false;
    beforeKey = [&] {
        if (seen) return;
        seen = true;
        EXPECT_EQ(Text(22, 5, 54), "Select the directory where the files are TO be copied.");
        EXPECT_TRUE(program->AttrRun(22, 0, 80, State().attr.bright));
        EXPECT_EQ(Text(0, 69, 11), std::string("OTHERDISK\0\0", 11));
        EXPECT_EQ(Text(2, 0, 8), "Path=B:\\");
        EXPECT_NE(Text(4, 0, 80).find("DOCS"), std::string::npos);
        EXPECT_NE(Text(5, 0, 80).find("GAMES"), std::string::npos);
    };
    EXPECT_EQ(Choose(), TargetResult::Chosen);
    EXPECT_EQ(TargetPath(), "B:\\DOCS\\OLD");
    EXPECT_FALSE(sameDirectory);
    before.ExpectSame();
    // The source's label line (its current directory has none) and path
    // line are back.
    EXPECT_EQ(Text(0, 69, 11), "None       ");
    EXPECT_EQ(Text(2, 0, 16), "Path=A:\\A\\A1\\*.*");
    EXPECT_EQ(Text(22, 0, 80), std::string(80, ' '));
}

TEST_F(ChooseTargetTest, DriveWithoutSubdirectoriesGivesItsRootUnasked) {
    Start(Image("b.img", qbtest::Formatted("", 360, {{"ONLY.TXT", "x"}})));
    EXPECT_EQ(Choose(), TargetResult::Chosen);
    EXPECT_EQ(TargetPath(), "B:\\");
    before.ExpectSame();
}

TEST_F(ChooseTargetTest, EscapeInTheChooserLeavesEverythingAsItWas) {
    Start(Image("b.img", OtherDiskette()));
    keys = {kRight, kEsc};
    EXPECT_EQ(Choose(), TargetResult::Escape);
    before.ExpectSame();
}

TEST_F(ChooseTargetTest, OnTheLoadedDriveTheChooserStartsAtTheSourceDirectory) {
    Start(Image("b.img", OtherDiskette()), 'A');
    keys = {kEnter};  // A\A1 itself
    EXPECT_EQ(Choose(), TargetResult::Chosen);
    EXPECT_EQ(TargetPath(), "A:\\A\\A1");
    EXPECT_TRUE(sameDirectory);
    keys = {kUp, kEnter};  // A
    EXPECT_EQ(Choose(), TargetResult::Chosen);
    EXPECT_EQ(TargetPath(), "A:\\A");
    EXPECT_FALSE(sameDirectory);
    before.ExpectSame();
}

// A target scan without room for its FAT window ends in the program's one
// memory message, as the tree load does, and writes nothing beyond the
// work buffer.
TEST_F(CopyHelpersTest, ScanWithoutRoomForItsFatWindowGetsTheMemoryMessage) {
    const std::string a = Image("a.img", qbtest::TreeDiskette());
    Boot({{'A', {a}}, {'B', {Image("b.img", OtherDiskette())}}}, 'A', 'B');
    ProgramState& s = State();
    // Room for one 512-byte sector; the window needs two.
    s.workTop = uint16_t(s.workSegment + 512 / 16);
    const uint32_t limit = WorkBufferBytes();
    auto beyond = platform::Memory::Span(WorkAt(limit), 64);
    std::memset(beyond.data(), 0xAB, beyond.size());
    keys = {kEnter};
    TargetDriveScan scan;
    EXPECT_THROW(scan.Run(), ReturnToMenuSignal);
    EXPECT_EQ(Text(12, 10, 43), "Not enough memory to handle requested disk.");
    EXPECT_EQ(Text(13, 10, 48), std::string(48, ' '));
    EXPECT_EQ(Text(14, 10, 23), "Press any key to return");
    EXPECT_TRUE(keys.empty());
    for (uint8_t byte : beyond) ASSERT_EQ(byte, 0xAB);
}

// Layouts the scan must read right: a FAT entry across the boundary of two
// FAT sectors, a FAT behind more than one reserved sector, 16-bit entries,
// and a diskette without a parameter block in its boot sector.
TEST_F(CopyHelpersTest, ScanFollowsChainsWhereverTheFatLies) {
    // A directory of two clusters whose sub-directory lies in the second,
    // so that the tree holds it only when the chain is followed through the
    // FAT: `entries` empty files fill the first cluster.
    auto twoClusters = [&](const std::string& image, const std::string& directory,
                           const std::string& sub, int entries) {
        std::vector<std::string> fill = {"mcopy", "-i", image};
        for (int i = 0; i < entries; ++i) {
            fill.push_back(dir.Path("F" + std::to_string(i)));
            qbtest::WriteBytes(fill.back(), {});
        }
        fill.push_back("::/" + directory + "/");
        ASSERT_EQ(qbtest::RunTool(fill).exitCode, 0);
        ASSERT_EQ(qbtest::Mmd(image, "::/" + directory + "/" + sub).exitCode, 0);
    };
    // 339 clusters of 1 KB fill clusters 2 to 340; SUB gets 341, and its
    // second cluster is reached through the entry of 341, which lies in the
    // last byte of FAT sector 0 and the first of FAT sector 1.
    const std::string straddle =
        Image("straddle.img",
              qbtest::Formatted("-F 12", 360, {{"BIG.BIN", std::string(339 * 1024, 'b')}}));
    ASSERT_EQ(qbtest::Mmd(straddle, "::/SUB").exitCode, 0);
    twoClusters(straddle, "SUB", "DEEP", 30);

    qbtest::ImageRecipe reservedRecipe = qbtest::Formatted("-F 12 -R 6", 720);
    reservedRecipe.directories = {"R1"};
    const std::string reserved = Image("reserved.img", reservedRecipe);
    twoClusters(reserved, "R1", "R2", 30);
    qbtest::ImageRecipe fat16Recipe = qbtest::Formatted("-F 16 -s 1 -R 3", 31 * 1024);
    fat16Recipe.directories = {"S1"};
    const std::string fat16 = Image("fat16.img", fat16Recipe);
    twoClusters(fat16, "S1", "S2", 14);
    // A 100 MB partition: its sector count only in the 32-bit field.
    qbtest::DiskRecipe largeRecipe;
    qbtest::ImageRecipe largeVolume = qbtest::Formatted("-F 16 -R 5 -a", 100 * 1024);
    largeVolume.directories = {"L1"};
    largeRecipe.partitions.push_back({0x06, false, largeVolume, ""});
    const std::string large = dir.Path("large.img");
    qbtest::CopyBaseDisk(largeRecipe, large);
    twoClusters(qbtest::PartitionOf(large, largeRecipe, 0), "L1", "L2", 62);
    // The corpus keeps the first 16 KB of a DOS 1 diskette: its directories
    // lie there; the rest of the diskette is empty.
    const std::string dos1 = dir.Path("dos1.img");
    std::vector<uint8_t> dos1Bytes =
        qbtest::ReadBytes(std::string(QUENBRIX_SOURCE_DIR) + "/tests/fuzz/corpus/dos1-160k.img");
    dos1Bytes.resize(160 * 1024);
    qbtest::WriteBytes(dos1, dos1Bytes);

    struct Case {
        const char* what;
        char letter;
        std::string image;
        std::vector<std::string> tree;
        uint32_t fatSector;
    } cases[] = {
        {"entry across two FAT sectors", 'B', straddle, {"SUB", "DEEP"}, 1},
        {"six reserved sectors", 'B', reserved, {"R1", "R2"}, 6},
        {"16-bit entries", 'C', fat16, {"S1", "S2"}, 3},
        {"a volume beyond 32 MB", 'C', large, {"L1", "L2"}, 5},
        {"no parameter block", 'B', dos1, {"SUB"}, 1},
    };
    const std::string a = Image("a.img", qbtest::TreeDiskette());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Boot({{'A', {a}}, {c.letter, {c.image}}}, 'A', c.letter);
        TargetDriveScan scan;
        ASSERT_EQ(scan.Run(), ScanResult::ChooserNeeded);
        std::vector<std::string> names;
        const TreeArea tree = ActiveTree();
        for (uint32_t i = 0; i < tree.Count(); ++i) {
            std::string name(Nodes(tree)[i].name, 12);
            names.push_back(name.substr(0, name.find(' ')));
        }
        EXPECT_EQ(names, c.tree);
        EXPECT_EQ(scan.Layout().fatSector, c.fatSector);
        EXPECT_EQ(Chooser().path[5], c.letter);
    }

    // The walk itself, on SUB at cluster 341 of two clusters.
    Boot({{'A', {a}}, {'B', {straddle}}}, 'A', 'B');
    TargetDriveScan scan;
    ASSERT_EQ(scan.Run(), ScanResult::ChooserNeeded);
    ASSERT_EQ(Nodes(ActiveTree())[0].startCluster, 341);
    const TargetLayout& t = scan.Layout();
    EXPECT_EQ(scan.ChainSector(341, 1), t.dataSector + (341 - 2) * 2 + 1);
    const uint32_t second = scan.ChainSector(341, 2);
    EXPECT_GE(second, t.dataSector + (342 - 2) * 2);
    EXPECT_LT(second, t.totalSectors);
    EXPECT_EQ(scan.ChainSector(341, 4), ChainEnd);
    EXPECT_EQ(scan.ChainSector(1, 0), ChainEnd);
}

}  // namespace
