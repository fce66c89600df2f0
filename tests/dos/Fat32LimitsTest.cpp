// FAT32 at its limits: a power cut during any sector write of --put or
// --mkdir leaves the volume with lost clusters at most (the information
// sector's free count may lag the FAT, which fsck.fat corrects like lost
// clusters), and the host process stays small on a 32 GB volume.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

#include "dos/DosTestSupport.h"
#include "platform/DosFat32.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

using namespace dostest;

// What fsck.fat says when the free count of the information sector is not
// the FAT's: a write stopped after the FAT and before that sector.
const std::vector<std::string> kInfoSectorBehind = {
    R"(Free cluster summary wrong \(\d+ vs\. really \d+\))",
    R"(  Auto-correcting\.)",
};

TEST(Fat32Limits, PowerCutsDuringPutAndMkdirLeaveLostClustersAtMost) {
    qbtest::Session s;
    const std::string base = s.Path("base.img");
    // 40 MB with clusters of one sector: a FAT32 volume small enough to copy
    // afresh for every cut, with a root of several clusters.
    ASSERT_EQ(qbtest::MkfsFat(base, 40000, {"-F", "32", "-s", "1"}).exitCode, 0);
    ASSERT_EQ(qbtest::Mmd(base, "::/SUB").exitCode, 0);
    const std::string oldContent(3000, 'o'), newContent(9000, 'n');
    s.WriteFile("old.bin", oldContent);
    s.WriteFile("new.bin", newContent);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(
            qbtest::Mcopy(base, s.Path("old.bin"), "::/F" + std::to_string(i) + ".BIN").exitCode,
            0);
    ASSERT_EQ(qbtest::Mcopy(base, s.Path("old.bin"), "::/SUB/OLD.BIN").exitCode, 0);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* read;  // mtype path; "" for none
        bool replaces;     // the name held the old content before
    } cases[] = {
        {"--put replacing a file",
         {"--put", s.Path("new.bin"), "C:\\SUB\\OLD.BIN", "{0}"},
         "::/SUB/OLD.BIN",
         true},
        {"--put of a new file in the root",
         {"--put", s.Path("new.bin"), "C:\\NEW.BIN", "{0}"},
         "::/NEW.BIN",
         false},
        {"--mkdir", {"--mkdir", "C:\\SUB\\MADE", "{0}"}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::PowerCutPlan plan;
        plan.images = {base};
        plan.args = c.args;
        plan.alsoAllowed = kInfoSectorBehind;
        const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
            if (run.completed) {
                EXPECT_EQ(run.result.exitCode, 0) << run.result.errors;
            }
            if (*c.read == 0) return;
            const qbtest::ToolResult read = qbtest::Mtype(run.images[0], c.read);
            if (run.completed) {
                EXPECT_EQ(read.output, newContent);
                return;
            }
            const bool before = c.replaces ? read.output == oldContent : read.exitCode != 0;
            EXPECT_TRUE(before || read.output == newContent)
                << "cut " << run.cut << ": " << read.output.size() << " bytes";
        });
        EXPECT_GT(writes, 3u);
    }
}

// The largest resident set of the binary, in kilobytes, from /usr/bin/time.
long PeakKilobytes(const std::string& errors) {
    std::smatch found;
    static const std::regex kLine(R"(Maximum resident set size \(kbytes\): (\d+))");
    return std::regex_search(errors, found, kLine) ? std::stol(found[1]) : -1;
}

// A --put of 4 MB onto a 32 GB volume of 4 KB clusters (8 million
// clusters, FATs of 32 MB each) keeps the process under 64 MiB: the FAT is
// never held whole.
TEST(Fat32Limits, A32GigabyteVolumeKeepsTheProcessSmall) {
    if (!std::filesystem::exists("/usr/bin/time")) GTEST_SKIP() << "no /usr/bin/time";
    qbtest::Session s;
    const std::string image = s.Path("big.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 32 * 1024 * 1024, {"-F", "32", "-s", "8"}).exitCode, 0);
    s.WriteFile("data.bin", std::string(4 << 20, 'd'));
    const qbtest::ToolResult put = qbtest::RunTool({"/usr/bin/time", "-v", QUENBRIX_BINARY, "--put",
                                                    s.Path("data.bin"), "C:\\DATA.BIN", image});
    ASSERT_EQ(put.exitCode, 0) << put.output;
    const long peak = PeakKilobytes(put.output);
    ASSERT_GT(peak, 0) << put.output;
    EXPECT_LT(peak, 64 * 1024) << "peak resident set " << peak << " KB";
    const qbtest::ToolResult judged = qbtest::FsckFat(image);
    EXPECT_EQ(judged.exitCode, 0) << judged.output;
    const qbtest::ToolResult typed =
        qbtest::RunShell("mtype -i '" + image + "' ::/DATA.BIN | wc -c");
    EXPECT_EQ(typed.output, std::to_string(4 << 20) + "\n");
}

// FAT32 volumes damaged where FAT32 differs from FAT16 (the block, the
// root chain, the information sector, the 28-bit entries): DOS mounts them
// or refuses them, lists, reads and writes what it can, and never crashes
// or loops. Damage that is no damage (the top 4 bits of an entry) changes
// nothing, and a free count that cannot be right is counted again.
TEST(Fat32Limits, DamagedVolumesOpenWithoutACrash) {
    TempDir dir;
    const std::string clean = dir / "clean.img";
    ASSERT_EQ(qbtest::MkfsFat(clean, 40000, {"-F", "32", "-s", "1"}).exitCode, 0);
    WriteBytes(dir / "a.txt", Pattern(2000, 1));
    ASSERT_EQ(qbtest::Mmd(clean, "::/DIR").exitCode, 0);
    ASSERT_EQ(qbtest::Mcopy(clean, dir / "a.txt", "::/DIR/A.TXT").exitCode, 0);
    const std::vector<uint8_t> intact = ReadBytes(clean);
    const auto& boot = platform::RecordAt<platform::Fat32BootSector>(intact.data());
    const uint32_t fatAt = boot.parameters.reservedSectors * 512u;
    const uint32_t root = boot.rootCluster;
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool mounts;  // DOS still takes the volume
        bool readsA;  // DIR\A.TXT reads back whole
    } cases[] = {
        {"root cluster 0", [&](auto& b) { put32(b, 0x2C, 0); }, false, false},
        {"root cluster beyond the last", [&](auto& b) { put32(b, 0x2C, 0x0FFFFFF0); }, false,
         false},
        {"active FAT beyond the copies", [&](auto& b) { b[0x28] = 0x83; }, false, false},
        {"no 32-bit FAT size", [&](auto& b) { put32(b, 0x24, 0); }, false, false},
        {"FATs longer than the volume", [&](auto& b) { put32(b, 0x24, 0x00F00000); }, false, false},
        {"root chain loops on itself", [&](auto& b) { put32(b, fatAt + 4 * root, root); }, true,
         true},
        {"top 4 bits of every entry set",
         [&](auto& b) {
             for (uint32_t c = 2; c < 200; ++c) b[fatAt + 4 * c + 3] |= 0xF0;
         },
         true, true},
        {"information sector counts more than there is",
         [&](auto& b) { put32(b, 512 + 0x1E8, 0x7FFFFFFF); }, true, true},
        {"information sector without its signature", [&](auto& b) { put32(b, 512, 0); }, true,
         true},
        {"next-free hint beyond the last cluster",
         [&](auto& b) { put32(b, 512 + 0x1EC, 0x0FFFFFF0); }, true, true},
        {"mirroring off, second FAT active and empty",
         [&](auto& b) {
             b[0x28] = 0x81;
             std::fill_n(b.begin() + fatAt + boot.sectorsPerFat32 * 512, 4096, uint8_t(0));
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = intact;
        c.damage(bytes);
        const std::string image = dir / "damaged.img";
        WriteBytes(image, bytes);
        machine::Config config;
        config.images = {image};
        Rig rig({}, config);
        const std::vector<std::string> names = rig.List("C:\\*.*");
        EXPECT_EQ(!names.empty(), c.mounts);
        auto opened = platform::Dos::Open("C:\\DIR\\A.TXT", 0);
        if (opened.ok) platform::Dos::Close(opened.value);
        EXPECT_EQ(opened.ok && rig.ReadAll("C:\\DIR\\A.TXT") == Pattern(2000, 1), c.readsA);
        // A write, a directory and the free space: each succeeds or fails.
        platform::Dos::MakeDirectory("C:\\NEW");
        auto made = platform::Dos::Create("C:\\DIR\\B.TXT", 0);
        if (made.ok) platform::Dos::Close(made.value);
        platform::ExtendedFreeSpace space{};
        if (platform::Dos::GetExtendedFreeSpace("C:\\", &space).ok && c.mounts) {
            EXPECT_LE(+space.freeClusters, +space.totalClusters);
        }
    }
}

}  // namespace
