// The MAPPING service as a user meets it, headless on images made by
// mkfs.fat and mtools: every position of the whole-disk map and of each
// file map checked against the clusters that mshowfat reports, the free
// percentage against mdir's free space, on a 360 KB diskette and on a
// 32 MB hard disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "platform/DosRecords.h"
#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

using qbtest::Glyph;

const std::string kMapping = "Up Up Up Up Up Up Enter ";  // MAPPING on the main menu

constexpr uint8_t kAvailable = 0xB2, kAllocated = 0x08;

// The clusters of a file or directory as mshowfat lists them ("<2-4><7-9>").
std::vector<uint32_t> Clusters(const std::string& image, const std::string& path) {
    qbtest::ToolResult shown = qbtest::RunTool({"mshowfat", "-i", image, path});
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    std::vector<uint32_t> clusters;
    const std::string& out = shown.output;
    for (size_t open = out.find('<'); open != std::string::npos; open = out.find('<', open + 1)) {
        size_t used = 0;
        const uint32_t from = uint32_t(std::stoul(out.substr(open + 1), &used));
        uint32_t to = from;
        if (out[open + 1 + used] == '-') to = uint32_t(std::stoul(out.substr(open + 2 + used)));
        for (uint32_t c = from; c <= to; ++c) clusters.push_back(c);
    }
    return clusters;
}

// mdir's "NNN NNN bytes free" as a number.
uint32_t FreeBytes(const std::string& image) {
    const std::string out = qbtest::Mdir(image).output;
    size_t end = out.find(" bytes free");
    if (end == std::string::npos) return 0;
    size_t begin = end;
    while (begin > 0 && (std::isdigit(uint8_t(out[begin - 1])) || out[begin - 1] == ' ')) --begin;
    std::string digits;
    for (size_t i = begin; i < end; ++i)
        if (out[i] != ' ') digits += out[i];
    return digits.empty() ? 0 : uint32_t(std::stoul(digits));
}

// Free clusters x 100 / all clusters, rounded half up, as "XXX%".
std::string PercentText(uint32_t freeClusters, uint32_t clusters) {
    uint32_t p = freeClusters * 100 / clusters;
    if (freeClusters * 100 % clusters >= clusters / 2 && freeClusters * 100 % clusters != 0) ++p;
    std::string text = std::to_string(p) + "%";
    return std::string(4 - text.size(), ' ') + text;
}

// Where position p of a map is drawn.
struct Grid {
    int top, left, rows;
    int Row(uint32_t p) const { return top + int(p) % rows; }
    int Column(uint32_t p) const { return left + int(p) / rows; }
};
constexpr Grid kDiskette{8, 20, 9};
constexpr Grid kStrip{6, 2, 15};

uint8_t ColourOf(uint8_t code) {
    switch (code) {
        case 'B': return 0x30;
        case 'F': return 0x40;
        case 'D': return 0x50;
        case kAllocated: return 0x06;
        case 'h':
        case 'r': return 0x17;
        case 'x': return 0xF0;
        default: return 0x20;
    }
}

// Every position of a map against the expected codes (and, when the
// screen has them, the colour attributes).
void ExpectMap(const qbtest::Screen& screen, const Grid& grid,
               const std::vector<uint8_t>& expected) {
    int wrong = 0;
    for (uint32_t p = 0; p < expected.size() && wrong < 5; ++p) {
        const int row = grid.Row(p), column = grid.Column(p);
        const bool textRight = screen.Text(row, column, 1) == Glyph(expected[p]);
        const bool attrRight =
            !screen.hasAttrs() || screen.Attr(row, column) == ColourOf(expected[p]);
        if (textRight && attrRight) continue;
        ++wrong;
        ADD_FAILURE() << "position " << p << " (row " << row << ", column " << column
                      << "): " << screen.Text(row, column, 1) << " attribute "
                      << (screen.hasAttrs() ? screen.Attr(row, column) : 0) << ", expected "
                      << Glyph(expected[p]) << " " << int(ColourOf(expected[p]));
    }
}

// A 360 KB diskette with two bad clusters, a file fragmented around them, a
// hidden file, a read-only file in a sub-directory that takes two clusters.
// Blocks of 1 KB: with the data area at sector 12 and clusters of two
// sectors, cluster c is block c + 4.
constexpr uint32_t kBadClusters[] = {7, 8};

const qbtest::ImageRecipe& MapDiskette() {
    static const qbtest::ImageRecipe recipe = [] {
        qbtest::ImageRecipe r;
        r.mkfs = {"-n", "MAPTEST"};
        r.kilobytes = 360;
        for (uint32_t c : kBadClusters) r.badBlocks.push_back(c + 4);
        // SUB takes cluster 2, TWO.DAT 3 and 4, FRAG.DAT runs from 5 around
        // the bad clusters; SUB's second cluster comes with its 33rd entry.
        r.directories = {"SUB"};
        r.files = {{"TWO.DAT", std::string(2000, 'b')},
                   {"FRAG.DAT", std::string(6000, 'c')},
                   {"HID.SYS", std::string(3000, 'a')},
                   {"SUB/RO.TXT", std::string(3000, 'a')}};
        for (int i = 0; i < 35; ++i) r.files.push_back({"SUB/E" + std::to_string(i), ""});
        r.files.push_back({"LAST.DAT", std::string(2000, 'b')});
        r.attributes = {{"HID.SYS", "+h"}, {"SUB/RO.TXT", "+r"}};
        return r;
    }();
    return recipe;
}

class DisketteMap : public ::testing::Test {
protected:
    void SetUp() override {
        image = session.Path("a.img");
        qbtest::WriteBaseImage(MapDiskette(), image);
        const std::vector<uint32_t> frag = Clusters(image, "::/FRAG.DAT");
        ASSERT_EQ(frag.size(), 6u);
        ASSERT_NE(std::adjacent_find(frag.begin(), frag.end(),
                                     [](uint32_t a, uint32_t b) { return b != a + 1; }),
                  frag.end())
            << "FRAG.DAT is fragmented";
        ASSERT_EQ(Clusters(image, "::/SUB").size(), 2u);

        files = {{"FRAG.DAT", "::/FRAG.DAT", kAllocated},
                 {"TWO.DAT", "::/TWO.DAT", kAllocated},
                 {"HID.SYS", "::/HID.SYS", 'h'},
                 {"LAST.DAT", "::/LAST.DAT", kAllocated},
                 {"RO.TXT", "::/SUB/RO.TXT", 'r'}};
    }

    struct File {
        std::string name, path;
        uint8_t code;
    };

    // 360 positions: B F F D D D, then one per cluster from 2.
    static uint32_t PositionOf(uint32_t cluster) { return 6 + cluster - 2; }

    std::vector<uint8_t> DiskMap() {
        std::vector<uint8_t> map(360, kAvailable);
        const char system[] = "BFFDDD";
        for (int p = 0; p < 6; ++p) map[size_t(p)] = uint8_t(system[p]);
        for (uint32_t bad : kBadClusters) map[PositionOf(bad)] = 'x';
        for (const File& f : files)
            for (uint32_t c : Clusters(image, f.path)) map[PositionOf(c)] = f.code;
        for (uint32_t c : Clusters(image, "::/SUB")) map[PositionOf(c)] = 'D';
        return map;
    }

    // The file map of the file named on row 5.
    std::vector<uint8_t> FileMap(const qbtest::Screen& screen) {
        std::vector<uint8_t> map(360, kAvailable);
        const std::string shown = screen.Text(5, 5, 12);
        for (const File& f : files) {
            if (shown.rfind(f.name, 0) != 0) continue;
            for (uint32_t c : Clusters(image, f.path)) map[PositionOf(c)] = f.code;
            return map;
        }
        ADD_FAILURE() << "unknown file on row 5: " << shown;
        return map;
    }

    qbtest::Session session;
    std::string image;
    std::vector<File> files;
};

TEST_F(DisketteMap, WholeDiskShowsEveryClusterAsMtoolsReadsIt) {
    auto run = session.Run({"--drive", "A=" + image}, kMapping + "Enter Snap SnapAttr Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 1u);
    const qbtest::Screen& map = run.screens[0];
    ASSERT_TRUE(map.hasAttrs());

    EXPECT_EQ(map.Trimmed(0),
              "Quenbrix - Disk Mapping Service                         Volume Label=MAPTEST");
    EXPECT_EQ(map.Text(5, 0, 18), "Entire disk mapped");
    EXPECT_EQ(map.Text(5, 40, 20), PercentText(FreeBytes(image) / 1024, 354) + " free disk space");
    EXPECT_EQ(map.Text(6, 20, 40), "Track     1    1    2    2    3    3   3");
    EXPECT_EQ(map.Text(7, 20, 40), "0    5    0    5    0    5    0    5   9");
    EXPECT_EQ(map.Text(8, 0, 12), "Double sided");
    EXPECT_EQ(map.Text(10, 12, 6), "Side 0");
    EXPECT_EQ(map.Text(12, 16, 4), "----");
    EXPECT_EQ(map.Text(14, 12, 6), "Side 1");
    EXPECT_EQ(map.Text(17, 30, 20), "Explanation of Codes");
    EXPECT_EQ(map.Text(18, 25, 11), Glyph(kAvailable) + " Available");
    EXPECT_EQ(map.Text(20, 44, 11), "r Read Only");
    EXPECT_EQ(map.Attr(18, 44), 0x06);  // the allocated code's first cell
    EXPECT_EQ(map.Attr(21, 44), 0xF0);
    EXPECT_EQ(map.Attr(21, 45), 0x07);
    EXPECT_EQ(map.Text(24, 25, 32), "\"F\" to map files. ESC to return.");
    // Nothing right of the 40 tracks.
    EXPECT_EQ(map.Text(8, 60, 20), std::string(20, ' '));

    ExpectMap(map, kDiskette, DiskMap());
}

TEST_F(DisketteMap, MonochromeCodesUseTheSelectAttributes) {
    auto run = session.Run({"--drive", "A=" + image, "--display", "mono"},
                           kMapping + "Enter SnapAttr Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const qbtest::Screen& map = run.screens[0];
    ASSERT_TRUE(map.hasAttrs());
    const std::vector<uint8_t> expected = DiskMap();
    for (uint32_t p = 0; p < expected.size(); ++p)
        ASSERT_EQ(map.Attr(kDiskette.Row(p), kDiskette.Column(p)), expected[p] == 'x' ? 0xF0 : 0x70)
            << p;
}

TEST_F(DisketteMap, FileMapsMarkExactlyEachFilesClusters) {
    const std::string before = session.ReadFile("a.img");
    // Go without marks: the first file of the root; then walk with the
    // arrows (Left at the first file keeps it), D for the whole disk.
    auto run = session.Run(
        {"--drive", "A=" + image},
        kMapping +
            "Enter \"f\" Enter \"g\" Snap SnapAttr Right Snap Right Snap Right Snap Right Snap "
            "Left Left Left Left Left Snap \"d\" Snap Enter Snap Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.screens.size(), 9u);
    std::set<std::string> seen;
    for (size_t i = 0; i < 6; ++i) {
        const qbtest::Screen& s = run.screens[i];
        SCOPED_TRACE(s.ToString());
        EXPECT_EQ(s.Text(5, 0, 5), "File=");
        EXPECT_EQ(s.Text(23, 22, 40),
                  qbtest::Glyphs("Use arrows(\x11\xC4\xC4 \xC4\xC4\x10) to view other files."));
        EXPECT_EQ(s.Text(24, 8, 66),
                  "\"D\" to view entire disk map. \"F\" to reselect files. ESC to return.");
        ExpectMap(s, kDiskette, FileMap(s));
        seen.insert(s.Text(5, 5, 12));
    }
    // The root's four files, each once; the walk does not go past the last
    // and Left stops at the first.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(run.screens[3].Text(5, 5, 12), run.screens[4].Text(5, 5, 12));
    EXPECT_EQ(run.screens[5].Text(5, 5, 12), run.screens[0].Text(5, 5, 12));
    const qbtest::Screen& whole = run.screens[6];
    EXPECT_EQ(whole.Text(5, 0, 20), "Entire disk mapped  ");
    EXPECT_EQ(whole.Text(24, 28, 23), "Press any key to return");
    ExpectMap(whole, kDiskette, DiskMap());
    EXPECT_EQ(run.screens[7].Text(5, 5, 12), run.screens[0].Text(5, 5, 12));
    // The service only reads.
    EXPECT_TRUE(session.ReadFile("a.img") == before);
}

TEST_F(DisketteMap, SubDirectoryStartsAtItsOwnEntry) {
    auto run = session.Run(
        {"--drive", "A=" + image},
        kMapping +
            "Enter \"f\" Snap SnapAttr Down Enter \"g\" Snap Right Snap Left Snap Left Snap Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.screens.size(), 6u);
    // The hint under the chooser is written hidden and shown with the list.
    const qbtest::Screen& chooser = run.screens[0];
    EXPECT_EQ(chooser.Text(22, 2, 58),
              "Select the first file to map or \"G\" to start at beginning.");
    EXPECT_EQ(chooser.Attr(22, 2), 0x00);

    std::vector<uint8_t> own(360, kAvailable);
    for (uint32_t c : Clusters(image, "::/SUB")) own[DisketteMap::PositionOf(c)] = kAllocated;
    for (size_t i : {1u, 3u, 4u}) {
        const qbtest::Screen& s = run.screens[i];
        EXPECT_EQ(s.Text(5, 0, 27), "File=. <this sub-directory>") << s.ToString();
        ExpectMap(s, kDiskette, own);
    }
    EXPECT_EQ(run.screens[2].Text(5, 5, 6), "RO.TXT");
    ExpectMap(run.screens[2], kDiskette, FileMap(run.screens[2]));
}

// A 32 MB hard disk made by --new-image: the strip of 1,000 positions.
TEST(HardDiskMap, StripOfAThousandPositionsAndExactFileMaps) {
    qbtest::Session session;
    const std::string image = session.Path("c.img");
    ASSERT_EQ(session.Command({"--new-image", image, "32M"}).exitCode, 0);
    const std::vector<uint8_t> mbr = qbtest::ReadBytes(image, 0, 512);
    ASSERT_EQ(mbr.size(), 512u);
    const uint32_t start =
        platform::RecordAt<platform::PartitionEntry>(mbr.data() + platform::kPartitionTableOffset)
            .firstSector;
    const std::string volume = image + "@@" + std::to_string(start * 512);

    // 2 KB clusters: ONE takes 100, TWO 100, and FRAG fills ONE's place
    // and goes on after TWO.
    session.WriteFile("k200", std::string(200 * 1024, 'a'));
    session.WriteFile("k300", std::string(300 * 1024, 'b'));
    ASSERT_EQ(qbtest::Mcopy(volume, session.Path("k200"), "::/ONE.DAT").exitCode, 0);
    ASSERT_EQ(qbtest::Mcopy(volume, session.Path("k200"), "::/TWO.DAT").exitCode, 0);
    ASSERT_EQ(qbtest::RunTool({"mdel", "-i", volume, "::/ONE.DAT"}).exitCode, 0);
    ASSERT_EQ(qbtest::Mcopy(volume, session.Path("k300"), "::/FRAG.DAT").exitCode, 0);

    // The cluster count from mtools' reading of the boot sector.
    std::map<std::string, uint32_t> info;
    std::istringstream lines(qbtest::RunTool({"minfo", "-i", volume}).output);
    for (std::string line; std::getline(lines, line);) {
        size_t colon = line.find(": ");
        if (colon != std::string::npos && std::isdigit(uint8_t(line[colon + 2])))
            info[line.substr(0, colon)] = uint32_t(std::stoul(line.substr(colon + 2)));
    }
    const uint32_t perCluster = info["cluster size"];
    ASSERT_GT(perCluster, 0u);
    const uint32_t clusterCount = (info["small size"] - info["reserved (boot) sectors"] -
                                   info["fats"] * info["sectors per fat"] -
                                   info["max available root directory slots"] * 32 / 512) /
                                  perCluster;
    ASSERT_GT(clusterCount, 5000u);
    auto position = [&](uint32_t c) { return uint32_t(uint64_t(c - 2) * 1000 / clusterCount); };

    auto run = session.Run({image},
                           kMapping + "\"c\" Enter Snap SnapAttr \"f\" \"g\" Snap Right Snap Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.screens.size(), 4u);
    const qbtest::Screen& map = run.screens[0];
    EXPECT_EQ(map.Trimmed(21),
              "Each position is equivalent to 1/1000th of the total space. (left to right)");
    EXPECT_EQ(map.Text(3, 22, 11), Glyph(kAvailable) + " Available");
    EXPECT_EQ(map.Text(4, 67, 13), "x Bad Cluster");
    const uint32_t freeClusters = FreeBytes(volume) / (perCluster * 512);
    EXPECT_EQ(map.Text(5, 40, 20), PercentText(freeClusters, clusterCount) + " free disk space");

    // Whole disk: a position shows the code of its last cluster.
    std::vector<uint8_t> whole(1000, kAvailable);
    std::set<uint32_t> allocated;
    for (const char* path : {"::/TWO.DAT", "::/FRAG.DAT"})
        for (uint32_t c : Clusters(volume, path)) allocated.insert(c);
    for (uint32_t c = 2; c < clusterCount + 2; ++c)
        whole[position(c)] = allocated.count(c) ? kAllocated : kAvailable;
    ExpectMap(map, kStrip, whole);
    // The five cells after the thousandth position stand for nothing.
    EXPECT_EQ(map.Text(20, 68, 1), " ");

    for (size_t i : {1u, 2u}) {
        const qbtest::Screen& s = run.screens[i];
        const std::string name = s.Text(5, 5, 8);
        std::vector<uint8_t> file(1000, kAvailable);
        for (uint32_t c : Clusters(volume, "::/" + name.substr(0, name.find(' '))))
            file[position(c)] = kAllocated;
        ExpectMap(s, kStrip, file);
    }
    EXPECT_NE(run.screens[1].Text(5, 5, 8), run.screens[2].Text(5, 5, 8));
}

}  // namespace
