// Disk verify run headless on diskettes with injected bad sectors: the class
// of each bad sector, a free one marked bad in every FAT copy, the runs that
// end early; the images judged by fsck.fat and mtools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DamagedImages.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

// Main menu: VERIFY, DISK, drive A, and the key that starts the reading.
constexpr char kVerifyA[] = R"(Down Down Down Down Down Down Enter Down Enter "a" Enter Enter )";

// Where a 360 KB diskette made by mkfs.fat keeps its FAT copies.
const qbtest::TreeLayout kLayout360 = {.fatOffset = 512, .fatBytes = 1024};

// A 360 KB diskette (data from sector 12, two sectors a cluster) holding
// F.BIN of 5,000 bytes in clusters 2 to 6 (sectors 12 to 21).
class DiskVerify : public ::testing::Test {
protected:
    void SetUp() override {
        image = s.Path("a.img");
        ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
        s.WriteFile("f.bin", std::string(5000, 'f'));
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("f.bin"), "::/F.BIN").exitCode, 0);
    }
    qbtest::Result Run(const std::string& badSectors, const std::string& keys) {
        std::vector<std::string> args = {"--drive", "A=" + image};
        if (!badSectors.empty()) args.insert(args.end(), {"--bad-sector", "A:" + badSectors});
        qbtest::Result run = s.Run(args, kVerifyA + keys);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run;
    }
    qbtest::Session s;
    std::string image;
};

TEST_F(DiskVerify, ACleanDisketteHasGoodNews) {
    const qbtest::Result run = Run("", "Snap");
    EXPECT_EQ(run.screens[0].Trimmed(9), "          Good News! No errors found!");
    EXPECT_EQ(run.screens[0].Trimmed(10), "          Drive A has been Verified.");
}

TEST_F(DiskVerify, EveryBadSectorIsReportedWithItsClassAndAFreeOneIsMarked) {
    // 5: the root directory; 14: F.BIN's third sector; 100 and 101: both
    // sectors of free cluster 46, which "Y" marks bad at the first.
    const qbtest::Result run =
        Run("5,14,100,101", R"(Snap Enter Snap Enter Snap "y" Snap Enter Snap Enter)");
    ASSERT_GE(run.screens.size(), 5u);
    struct Expected {
        const char* sector;
        const char* line10;
        const char* line11;
    };
    const Expected expected[] = {
        {"0000005", "The sector is part of the boot, FAT and Root area.",
         "Use VIEW/EDIT to attempt recovery."},
        {"0000014", "The sector is allocated to a file.", "Use VIEW/EDIT to attempt recovery."},
        {"0000100", "The sector is not allocated.", "Do you wish to have it marked bad? [Y/N]"},
        {"0000101", "The sector is already marked bad.", ""},
    };
    for (size_t i = 0; i < 4; ++i) {
        const qbtest::Screen& screen = run.screens[i];
        SCOPED_TRACE(screen.ToString());
        EXPECT_EQ(screen.Trimmed(9), std::string("          Logical sector ") + expected[i].sector +
                                         " (Drive A) has an error.");
        EXPECT_EQ(screen.Trimmed(10), std::string("          ") + expected[i].line10);
        EXPECT_EQ(screen.Text(11, 10, 40).substr(0, std::string(expected[i].line11).size()),
                  expected[i].line11);
    }
    EXPECT_FALSE(run.screens[4].Contains("Good News"));
    EXPECT_EQ(run.screens[4].Trimmed(10), "          Drive A has been Verified.");

    // Cluster 46 is bad in both FAT copies, which agree; fsck.fat counts it
    // as used and finds nothing wrong.
    const std::vector<uint8_t> bytes = qbtest::ReadBytes(image);
    EXPECT_EQ(qbtest::Fat12Entry(bytes, kLayout360, 46, 0), 0xFF7);
    EXPECT_EQ(qbtest::Fat12Entry(bytes, kLayout360, 46, 1), 0xFF7);
    EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.begin() + 1536, bytes.begin() + 1536));
    const qbtest::ToolResult fsck = qbtest::FsckFat(image);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    EXPECT_NE(fsck.output.find("6/354 clusters"), std::string::npos) << fsck.output;
}

TEST_F(DiskVerify, EscAtABadSectorEndsWithoutTheClosingLines) {
    const std::string before = s.ReadFile("a.img");
    for (const char* sector : {"14", "100"}) {
        SCOPED_TRACE(sector);
        const qbtest::Result run = Run(sector, "Esc Snap");
        EXPECT_TRUE(run.Last().Contains("End Quenbrix")) << run.Last().ToString();
        for (const qbtest::Screen& screen : run.screens)
            EXPECT_FALSE(screen.Contains("has been Verified"));
        EXPECT_EQ(s.ReadFile("a.img"), before);
    }
}

// Marking a bad cluster writes FAT copy 1 and then copy 2: a stop after
// any sector of it leaves copies that may differ but are each whole.
TEST_F(DiskVerify, APowerCutWhileMarkingLeavesASoundDisk) {
    qbtest::PowerCutPlan plan;
    plan.images = {image};
    plan.args = {"--drive", "A={0}", "--bad-sector", "A:100"};
    plan.keys = kVerifyA + std::string(R"("y" Enter)");
    const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
        const std::vector<uint8_t> bytes = qbtest::ReadBytes(run.images[0]);
        const uint16_t first = qbtest::Fat12Entry(bytes, kLayout360, 46, 0);
        const uint16_t second = qbtest::Fat12Entry(bytes, kLayout360, 46, 1);
        if (run.completed) {
            EXPECT_EQ(first, 0xFF7);
            EXPECT_EQ(second, 0xFF7);
        } else {
            EXPECT_TRUE(first == 0xFF7 || (first == 0 && second == 0)) << "cut " << run.cut;
        }
    });
    EXPECT_EQ(writes, 4u) << "two FAT copies of two sectors";
}

// On a 16-bit FAT the mark is the word 0xFFF7, in both copies.
TEST(DiskVerifyFat16, AFreeClusterIsMarkedWithTheSixteenBitMark) {
    qbtest::Session s;
    const std::string image = s.Path("c.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 16384, {"-F", "16"}).exitCode, 0);
    std::vector<uint8_t> bytes = qbtest::ReadBytes(image, 0, 512);
    auto word = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8); };
    const uint32_t reserved = word(14), perFat = word(22), rootEntries = word(17);
    const uint32_t perCluster = bytes[13];
    const uint32_t firstData = reserved + 2 * perFat + rootEntries * 32 / 512;
    const uint32_t cluster = 100;
    const std::string bad = std::to_string(firstData + (cluster - 2) * perCluster);
    const qbtest::Result run =
        s.Run({"--drive", "C=" + image, "--bad-sector", "C:" + bad},
              R"(Down Down Down Down Down Down Enter Down Enter "c" Enter Enter Snap "y" Enter)");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(run.screens[0].Contains("The sector is not allocated."))
        << run.screens[0].ToString();
    bytes = qbtest::ReadBytes(image);
    for (uint32_t copy = 0; copy < 2; ++copy)
        EXPECT_EQ(word((reserved + copy * perFat) * 512 + cluster * 2), 0xFFF7u) << "copy " << copy;
    const qbtest::ToolResult fsck = qbtest::FsckFat(image);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    EXPECT_NE(fsck.output.find(" 1/"), std::string::npos) << fsck.output;
}

// A damaged disk whose FAT copies disagree: marking a cluster writes the
// first copy, which the load took, to both.
TEST(DiskVerifyDamaged, MarkingABadClusterWritesTheFirstCopyEverywhere) {
    qbtest::Session s;
    qbtest::TempDir dir;
    const std::string image = qbtest::WriteDamaged(qbtest::Damage::FatCopiesDisagree, dir);
    const qbtest::Result run = s.Run({"--drive", "A=" + image, "--bad-sector", "A:700"},
                                     kVerifyA + std::string(R"(Snap "y" Snap)"));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 2u);
    EXPECT_TRUE(run.screens[0].Contains("The sector is not allocated."))
        << run.screens[0].ToString();
    EXPECT_TRUE(run.screens[1].Contains("Drive A has been Verified."));
    const qbtest::ToolResult fsck = qbtest::FsckFat(image);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
}

}  // namespace

namespace {

// A damaged disk whose image ends inside DEEP.TXT (attached as a bare hard
// disk, since it has no diskette size): the first missing sector is the
// first of DEEP.TXT's second cluster, allocated to a file.
TEST(DiskVerifyDamaged, SectorsMissingFromATruncatedImageAreReported) {
    qbtest::Session s;
    qbtest::TempDir dir;
    const qbtest::DamagedImage damaged = qbtest::Damaged(qbtest::Damage::TruncatedImage);
    const std::string image = qbtest::WriteDamaged(qbtest::Damage::TruncatedImage, dir);
    const uint32_t missing = uint32_t(damaged.bytes.size() / 512);
    char number[8];
    std::snprintf(number, sizeof number, "%07u", missing);
    const qbtest::Result run =
        s.Run({"--drive", "C=" + image},
              R"(Down Down Down Down Down Down Enter Down Enter "c" Enter Enter Snap Esc)");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const qbtest::Screen& screen = run.screens[0];
    EXPECT_EQ(screen.Trimmed(9),
              std::string("          Logical sector ") + number + " (Drive C) has an error.")
        << screen.ToString();
    EXPECT_EQ(screen.Trimmed(10), "          The sector is allocated to a file.");
}

}  // namespace
