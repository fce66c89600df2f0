// The map's arithmetic on its own: the shape chosen for each layout, the
// system positions, chains that a damaged FAT bends (the walk must end
// and nothing may be written outside the map; FATs built in memory for
// each kind of bend, and the disks of the damaged-disk corpus loaded as
// the service loads them), the free percentage, and the refusal when the
// WorkBuffer has no room for the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "directory/Chooser.h"
#include "directory/DirectoryFixture.h"
#include "directory/DriveLoad.h"
#include "disk/DriveLayout.h"
#include "disk/FatTable.h"
#include "disk/SectorIo.h"
#include "diskservices/DiskMap.h"
#include "platform/DosRecords.h"
#include "support/DamagedImages.h"
#include "support/TempDir.h"

namespace {

using namespace quenbrix;

struct ShapeCase {
    const char* name;
    uint8_t media, perCluster;
    uint16_t totalSectors;
    uint8_t perTrack, heads;
    uint16_t perFat, rootEntries;
    MapKind kind;
    uint8_t rows;
    uint32_t positionCount, clustersPerPosition;
    const char* system;  // the codes of the system positions ("" without them)
};

DriveInfo Layout(const ShapeCase& c) {
    DriveInfo info;
    DriveParameters& b = info.boot;
    b.bytesPerSector = 512;
    b.sectorsPerCluster = c.perCluster;
    b.reservedSectors = 1;
    b.fatCount = 2;
    b.rootEntries = c.rootEntries;
    b.totalSectors = c.totalSectors;
    b.mediaDescriptor = c.media;
    b.sectorsPerFat = c.perFat;
    b.sectorsPerTrack = c.perTrack;
    b.heads = c.heads;
    info.dosMediaByte = c.media;
    EXPECT_TRUE(ComputeDerivedValues(info)) << c.name;
    return info;
}

TEST(MapShape, EachLayoutGetsItsGridOrStrip) {
    const ShapeCase cases[] = {
        {"160K", 0xFE, 1, 320, 8, 1, 1, 64, MapKind::Diskette, 8, 320, 1, "BFFDDDD"},
        {"180K", 0xFC, 1, 360, 9, 1, 2, 64, MapKind::Diskette, 9, 360, 1, "BFFFFDDDD"},
        {"320K", 0xFF, 2, 640, 8, 2, 1, 112, MapKind::Diskette, 8, 320, 1, "BFDDD"},
        {"360K", 0xFD, 2, 720, 9, 2, 2, 112, MapKind::Diskette, 9, 360, 1, "BFFDDD"},
        // A 360K media byte on a layout that is not the 360K diskette's.
        {"FD with 8 sectors a track", 0xFD, 2, 720, 8, 2, 2, 112, MapKind::Strip, 15, 360, 1,
         "BFFDDD"},
        // 720K: the system area in cluster-sized positions, so that the 713
        // clusters and 7 system positions fill exactly 720 positions.
        {"720K", 0xF9, 2, 1440, 9, 2, 3, 112, MapKind::Strip, 15, 720, 1, "BFFFDDD"},
        {"clusters and system sectors 700", 0xF8, 1, 700, 16, 2, 2, 32, MapKind::Strip, 15, 700, 1,
         "BFFFFDD"},
        {"1,001 clusters", 0xF8, 1, 1009, 16, 2, 3, 16, MapKind::Strip, 15, 1000, 2, ""},
        {"5,000 clusters", 0xF8, 4, 20073, 17, 4, 20, 512, MapKind::Strip, 15, 1000, 5, ""},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DriveInfo info = Layout(c);
        const MapShape shape = ShapeFor(info);
        EXPECT_EQ(shape.kind, c.kind);
        EXPECT_EQ(shape.rows, c.rows);
        EXPECT_EQ(shape.positionCount, c.positionCount);
        EXPECT_EQ(shape.clustersPerPosition, c.clustersPerPosition);
        const std::string system = c.system;
        EXPECT_EQ(shape.systemShown, !system.empty());
        EXPECT_EQ(shape.firstDataPosition, system.size());
        EXPECT_EQ(shape.columns, shape.kind == MapKind::Diskette ? 40 : 67);
        std::vector<uint8_t> codes(16, ' ');
        const uint32_t count = SystemPositions(info, codes.data(), uint32_t(codes.size()));
        if (!system.empty()) {
            EXPECT_EQ(std::string(codes.begin(), codes.begin() + count), system);
        }
        // The last cluster is the last position of the map.
        EXPECT_EQ(ClusterPosition(shape, shape.clusterCount + 1), shape.positionCount - 1);
        EXPECT_EQ(ClusterPosition(shape, shape.clusterCount + 2), kNoPosition);
    }
}

TEST(MapShape, FreePercentRoundsHalfUp) {
    const struct {
        uint32_t available, total, percent;
    } cases[] = {
        {340, 354, 96},  {0, 354, 0}, {354, 354, 100}, {1, 200, 1}, {1, 202, 0},
        {199, 200, 100}, {0, 1, 0},   {1, 1, 100},  // one cluster: never 1% or 101%
        {5, 0, 0},                                  // no clusters reported
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentFree(c.available, c.total), c.percent) << c.available << " of " << c.total;
}

class MapOnFat : public dirtest::DirectoryTest {
protected:
    static constexpr uint16_t kClusters = 18;

    void SetUp() override {
        DirectoryTest::SetUp();
        ProgramState& s = State();
        s.fatStart = 0;
        s.fatFlags = 0;
        s.driveInfo.boot.sectorsPerFat = 1;
        s.driveInfo.boot.sectorsPerCluster = 1;
        s.driveInfo.clusterLimit = kClusters + 2;
        ClearFat();
        shape.kind = MapKind::Strip;
        shape.rows = 15;
        shape.columns = 67;
        shape.positionCount = kClusters;
        shape.clusterCount = kClusters;
    }

    static void ClearFat() {
        const WorkView<uint8_t> fat = ViewAt<uint8_t>(0, 512);
        std::fill(fat.begin(), fat.end(), uint8_t(0));
    }

    // The map with guard bytes on both sides.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kMapPositions + 64, 0xEE);
    std::span<uint8_t> Map() { return std::span<uint8_t>(buffer).subspan(32, kMapPositions); }
    bool GuardsIntact() const {
        for (size_t i = 0; i < 32; ++i)
            if (buffer[i] != 0xEE || buffer[buffer.size() - 1 - i] != 0xEE) return false;
        return true;
    }
    // The positions holding `code`, as a string of their numbers.
    std::string Marked(uint8_t code) {
        std::string out;
        for (uint32_t p = 0; p < kMapPositions; ++p)
            if (Map()[p] == code) out += std::to_string(p) + " ";
        return out;
    }

    MapShape shape;
};

TEST_F(MapOnFat, DamagedChainsEndInsideTheMap) {
    const uint16_t bad = kFat12Bad;
    // cluster -> entry; every chain starts at the first cluster listed. A
    // cluster that leads to itself and a start beyond the last cluster are
    // the corpus's looping chain and entry past the end (below).
    const struct {
        const char* name;
        uint16_t start;
        std::vector<std::pair<uint16_t, uint16_t>> fat;
        const char* marked;
    } cases[] = {
        {"cycle", 2, {{2, 3}, {3, 4}, {4, 2}}, "0 1 2 "},
        {"long cycle over every cluster",
         2,
         {{2, 3},
          {3, 4},
          {4, 5},
          {5, 6},
          {6, 7},
          {7, 8},
          {8, 9},
          {9, 10},
          {10, 11},
          {11, 12},
          {12, 13},
          {13, 14},
          {14, 15},
          {15, 16},
          {16, 17},
          {17, 18},
          {18, 19},
          {19, 2}},
         "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 "},
        {"beyond the last cluster", 5, {{5, 6}, {6, 40}}, "3 4 "},
        {"last cluster plus one", 5, {{5, kClusters + 2}}, "3 "},
        {"into cluster 1", 7, {{7, 1}}, "5 "},
        {"into a free entry", 8, {{8, 9}}, "6 "},
        {"start on a free entry", 9, {}, ""},
        {"into a bad cluster", 10, {{10, 11}, {11, bad}}, "8 9 "},
        {"end of chain", 12, {{12, 13}, {13, kFat12End}}, "10 11 "},
        {"start 0 (an empty file)", 0, {{0, 3}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFat();
        for (auto [cluster, entry] : c.fat) SetFatEntry(cluster, entry);
        DirEntry file = dirtest::Entry("FILE    DAT", FileAttribute::Hidden, 100, c.start);
        std::fill(buffer.begin(), buffer.end(), uint8_t(0xEE));
        FillFileMap(shape, file, Map());
        EXPECT_EQ(Marked(kMapHidden), c.marked);
        for (uint32_t p = 0; p < kMapPositions; ++p)
            ASSERT_EQ(Map()[p], p >= kClusters           ? kMapNothing
                                : Map()[p] == kMapHidden ? kMapHidden
                                                         : kMapAvailable)
                << p;
        EXPECT_TRUE(GuardsIntact());
    }
}

TEST_F(MapOnFat, WholeDiskTakesCodesFromTheFatAndMarksAlongChains) {
    SetFatEntry(2, 3);  // a hidden file whose chain loops
    SetFatEntry(3, 2);
    SetFatEntry(4, kFat12Bad);
    SetFatEntry(5, kFat12End);  // a plain file
    SetFatEntry(6, 7);          // a read-only file running off the volume
    SetFatEntry(7, 900);
    std::span<uint8_t> marks = ClusterMarkArea();
    std::fill(marks.begin(), marks.end(), uint8_t(0));
    marks[2] = 'h';
    marks[6] = 'r';
    marks[0] = 'h';  // an empty hidden file: nothing to walk
    State().listFlags |= kListMarksCollected;
    FillDiskMap(shape, Map());
    EXPECT_EQ(Marked(kMapHidden), "0 1 ");
    EXPECT_EQ(Marked(kMapBad), "2 ");
    EXPECT_EQ(Marked(kMapAllocated), "3 ");
    EXPECT_EQ(Marked(kMapReadOnly), "4 5 ");
    EXPECT_EQ(Marked(kMapAvailable), "6 7 8 9 10 11 12 13 14 15 16 17 ");
    EXPECT_TRUE(GuardsIntact());

    // Without collected marks only the FAT speaks.
    State().listFlags &= uint8_t(~kListMarksCollected);
    FillDiskMap(shape, Map());
    EXPECT_EQ(Marked(kMapAllocated), "0 1 3 4 5 ");
}

TEST_F(MapOnFat, NoRoomForTheMapReturnsToTheMenu) {
    for (bool resident : {false, true}) {
        SCOPED_TRACE(resident ? "resident" : "not resident");
        ProgramState& s = State();
        s.screenFlags = resident ? kResident : 0;
        // The map goes after the current directory: 25 bytes short.
        s.dirEnd = s.freePointer = WorkBufferBytes() - 2000;
        keys = {dirtest::kEnter};
        EXPECT_THROW(BuildDiskMap(shape), ReturnToMenuSignal);
        EXPECT_TRUE(keys.empty());
        EXPECT_EQ(Text(12, 10, 43), "Not enough memory to handle requested disk.");
        EXPECT_EQ(Text(13, 10, 22), resident ? "Quenbrix is resident. " : std::string(22, ' '));
        EXPECT_EQ(Text(14, 10, 23), "Press any key to return");
        platform::Bios::ScrollUp(0, 0x07, 0, 0, 24, 79);
    }
}

// The corpus's damaged diskettes loaded as the map service loads them
// (marks collected on a diskette): each walk ends where its damage lies,
// and nothing is written outside the map.
class MapOnDamagedDisk : public dirtest::DirectoryTest {
public:
    MapShape Load(qbtest::Damage damage) {
        disk = qbtest::Damaged(damage);
        qbtest::WriteBytes(image, disk.bytes);
        config.drives = {machine::DriveSpec{'A', {image}}};
        Boot();
        ProgramState& s = State();
        s.selectedDrive = 0;
        s.selectedDriveLetter = 'A';
        s.runFlags = kTreeStale;
        s.chooserFlags |= kChooserMapping;
        LoadDrive();
        return ShapeFor(s.driveInfo);
    }

    const DirEntry& EntryAt(uint32_t offset) const {
        return platform::RecordAt<DirEntry>(disk.bytes.data() + offset);
    }
    uint16_t Next(uint16_t cluster) const {
        return qbtest::Fat12Entry(disk.bytes, disk.layout, cluster);
    }

    std::span<uint8_t> Map() { return std::span<uint8_t>(buffer).subspan(32, kMapPositions); }
    bool GuardsIntact() const {
        for (size_t i = 0; i < 32; ++i)
            if (buffer[i] != 0xEE || buffer[buffer.size() - 1 - i] != 0xEE) return false;
        return true;
    }
    // The clusters whose positions hold `code`, in order.
    std::vector<uint16_t> ClustersShowing(const MapShape& shape, uint8_t code) {
        std::vector<uint16_t> clusters;
        for (uint32_t c = 2; c < shape.clusterCount + 2; ++c)
            if (Map()[ClusterPosition(shape, c)] == code) clusters.push_back(uint16_t(c));
        return clusters;
    }

    qbtest::TempDir dir;
    const std::string image = dir / "a.img";
    qbtest::DamagedImage disk;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kMapPositions + 64, 0xEE);
};

TEST_F(MapOnDamagedDisk, FileMapsFollowTheDamagedChainsAndEnd) {
    using qbtest::Damage;
    struct Case {
        Damage damage;
        const char* file;
        // The entry mapped and the clusters its map shows, from the image.
        std::function<DirEntry(const MapOnDamagedDisk&)> entry;
        std::function<std::vector<uint16_t>(const MapOnDamagedDisk&)> clusters;
    };
    const Case cases[] = {
        // Directory A's cluster is followed by itself: one cluster, once.
        {Damage::LoopingChain, "A", [](const auto& t) { return t.EntryAt(t.disk.layout.aEntry); },
         [](const auto& t) { return std::vector<uint16_t>{t.disk.layout.a}; }},
        // ROOT.TXT starts beyond the last cluster: nothing to map.
        {Damage::EntryPastEndOfVolume, "ROOT.TXT",
         [](const auto& t) { return t.EntryAt(t.disk.layout.rootTxtEntry); },
         [](const auto&) { return std::vector<uint16_t>{}; }},
        // INA.TXT's second cluster is ROOT.TXT's: both maps show it.
        {Damage::CrossLink, "INA.TXT",
         [](const auto& t) {
             return dirtest::Entry("INA     TXT", FileAttribute::None, 1500, t.disk.layout.inaTxt);
         },
         [](const auto& t) {
             const uint16_t shared = t.Next(t.disk.layout.rootTxt);
             return std::vector<uint16_t>{std::min(t.disk.layout.inaTxt, shared),
                                          std::max(t.disk.layout.inaTxt, shared)};
         }},
        {Damage::CrossLink, "ROOT.TXT",
         [](const auto& t) { return t.EntryAt(t.disk.layout.rootTxtEntry); },
         [](const auto& t) {
             return std::vector<uint16_t>{t.disk.layout.rootTxt, t.Next(t.disk.layout.rootTxt)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qbtest::NameOf(c.damage) + " " + c.file);
        const MapShape shape = Load(c.damage);
        ASSERT_GT(shape.clusterCount, 0u);
        std::fill(buffer.begin(), buffer.end(), uint8_t(0xEE));
        FillFileMap(shape, c.entry(*this), Map());
        EXPECT_EQ(ClustersShowing(shape, kMapAllocated), c.clusters(*this));
        EXPECT_TRUE(GuardsIntact());
        EXPECT_EQ(qbtest::ReadBytes(image), disk.bytes);
    }
}

TEST_F(MapOnDamagedDisk, TheWholeDiskShowsWhatTheFatHolds) {
    using qbtest::Damage;
    {
        SCOPED_TRACE("looping-chain");
        const MapShape shape = Load(Damage::LoopingChain);
        FillDiskMap(shape, Map());
        const qbtest::TreeLayout& l = disk.layout;
        std::vector<uint16_t> directories{l.a, l.a1, l.a2, l.b};
        std::sort(directories.begin(), directories.end());
        EXPECT_EQ(ClustersShowing(shape, kMapDirectory), directories);
        EXPECT_TRUE(GuardsIntact());
    }
    {
        // Clusters chained in the FAT that no entry owns are taken.
        SCOPED_TRACE("lost-chain");
        const MapShape shape = Load(Damage::LostChain);
        FillDiskMap(shape, Map());
        const std::vector<uint16_t> allocated = ClustersShowing(shape, kMapAllocated);
        const uint16_t lost = uint16_t(disk.layout.lastCluster - 10);
        for (uint16_t c : {lost, uint16_t(lost + 1), uint16_t(lost + 2)})
            EXPECT_NE(std::find(allocated.begin(), allocated.end(), c), allocated.end()) << c;
        EXPECT_TRUE(GuardsIntact());
    }
    {
        // INA.TXT's own second cluster was given up: it shows free.
        SCOPED_TRACE("cross-link");
        const MapShape shape = Load(Damage::CrossLink);
        FillDiskMap(shape, Map());
        const std::vector<uint8_t> tree = qbtest::BaseImage(qbtest::TreeDiskette());
        const uint16_t given = qbtest::Fat12Entry(tree, disk.layout, disk.layout.inaTxt);
        EXPECT_EQ(Map()[ClusterPosition(shape, given)], kMapAvailable);
        EXPECT_EQ(Map()[ClusterPosition(shape, disk.layout.inaTxt)], kMapAllocated);
        EXPECT_TRUE(GuardsIntact());
    }
}

}  // namespace
