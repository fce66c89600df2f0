// FAT16 volumes beyond 32 MB, as mkfs.fat makes them on partitioned disks:
// DOS reads and writes them (judged by mtools and fsck.fat), reports their
// layout through functions 1Ch, 1Fh and 36h, and leaves them sound when the
// power is cut during a write.
#include <gtest/gtest.h>

#include "dos/DosTestSupport.h"
#include "machine/ImageCommands.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

using namespace dostest;

// A disk with one FAT16 partition of `kilobytes` made by mkfs.fat with
// `options`, holding OLD\A.TXT.
qbtest::DiskRecipe OnePartition(uint8_t type, const std::string& options, unsigned kilobytes) {
    qbtest::ImageRecipe volume = qbtest::Formatted(options, kilobytes);
    volume.directories = {"OLD"};
    volume.files = {{"OLD/A.TXT", "made by mtools\r\n"}};
    qbtest::DiskRecipe disk;
    disk.partitions.push_back({type, false, volume, ""});
    return disk;
}

// The free bytes of mdir's last line ("104 630 272 bytes free"), as digits.
std::string MdirFreeBytes(const std::string& volume) {
    const std::string listing = qbtest::Mdir(volume).output;
    const size_t end = listing.rfind(" bytes free");
    if (end == std::string::npos) return listing;
    std::string digits;
    for (size_t at = listing.rfind('\n', end) + 1; at < end; ++at)
        if (listing[at] >= '0' && listing[at] <= '9') digits += listing[at];
    return digits;
}

struct Case {
    const char* what;
    uint8_t type;
    const char* options;
    unsigned kilobytes;
    uint8_t sectorsPerCluster;  // as mkfs.fat chooses (or is told)
};
const Case kCases[] = {
    {"100 MB, type 06h", 0x06, "-F 16", 100 * 1024, 4},
    {"1 GB, type 0Eh", 0x0E, "-F 16", 1024 * 1024, 32},
    {"2 GB less 1 MB, clusters of 64 sectors", 0x06, "-F 16 -s 64", 2047 * 1024, 64},
};

TEST(LargeVolumes, FilesRoundTripThroughPutGetAndMtools) {
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const qbtest::DiskRecipe recipe = OnePartition(c.type, c.options, c.kilobytes);
        const std::string disk = dir / "disk.img";
        qbtest::CopyBaseDisk(recipe, disk);
        const std::string volume = qbtest::PartitionOf(disk, recipe, 0);
        machine::Config config;
        config.images = {disk};
        std::string error;

        // Into a new directory: a file of several clusters and an empty one.
        const std::string big = dir / "big.bin", empty = dir / "empty.bin";
        WriteBytes(big, Pattern(300000, 7));
        WriteBytes(empty, {});
        ASSERT_EQ(machine::MakeDirectory(config, "C:\\NEW\\DEEP", error), 0) << error;
        ASSERT_EQ(machine::PutFile(config, big, "C:\\NEW\\DEEP\\BIG.DAT", error), 0) << error;
        ASSERT_EQ(machine::PutFile(config, empty, "C:\\EMPTY.DAT", error), 0) << error;
        // Replaced in place: the old chain goes back to the free clusters.
        WriteBytes(big, Pattern(200000, 8));
        ASSERT_EQ(machine::PutFile(config, big, "C:\\NEW\\DEEP\\BIG.DAT", error), 0) << error;

        qbtest::ToolResult judged = qbtest::FsckVolumeAt(disk, qbtest::PartitionOffset(recipe, 0));
        EXPECT_EQ(judged.exitCode, 0) << judged.output;
        const std::string out = dir / "out.bin";
        ASSERT_EQ(qbtest::McopyOut(volume, "::/NEW/DEEP/BIG.DAT", out).exitCode, 0);
        EXPECT_EQ(ReadBytes(out), Pattern(200000, 8));
        EXPECT_NE(qbtest::Mdir(volume).output.find("EMPTY    DAT         0"), std::string::npos)
            << qbtest::Mdir(volume).output;

        // What mtools wrote comes back through --get.
        ASSERT_EQ(machine::GetFile(config, "C:\\OLD\\A.TXT", out, error), 0) << error;
        const std::string text = "made by mtools\r\n";
        EXPECT_EQ(ReadBytes(out), std::vector<uint8_t>(text.begin(), text.end()));
        std::filesystem::remove(disk);
    }
}

TEST(LargeVolumes, DriveFunctionsReportTheLayout) {
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const qbtest::DiskRecipe recipe = OnePartition(c.type, c.options, c.kilobytes);
        const std::string disk = dir / "disk.img";
        qbtest::CopyBaseDisk(recipe, disk);
        const std::vector<uint8_t> boot = ReadBytes(disk, qbtest::PartitionOffset(recipe, 0), 512);
        const auto& b = platform::RecordAt<platform::BootSector>(boot.data());
        const platform::BootParameters& p = b.parameters;
        ASSERT_EQ(uint16_t(p.totalSectors), 0);  // counted in the extended block
        ASSERT_EQ(p.sectorsPerCluster, c.sectorsPerCluster);
        const uint32_t rootDir = p.reservedSectors + p.fatCount * p.sectorsPerFat;
        const uint32_t firstData = rootDir + p.rootEntries / 16;
        const uint32_t clusters = (b.largeTotalSectors - firstData) / p.sectorsPerCluster;

        qbtest::ProgramPc::Options options;
        options.config.images = {disk};
        options.programCode = false;
        options.watchCalls = false;
        qbtest::ProgramPc program(options);
        machine::Machine& pc = program.pc();
        auto call = [&](uint8_t function) {
            platform::Registers r;
            r.set_ah(function);
            r.set_dl(3);  // C:
            pc.Interrupt(0x21, r);
            return r;
        };
        platform::Registers r = call(0x1C);
        EXPECT_EQ(r.al(), p.sectorsPerCluster);
        EXPECT_EQ(r.cx, 512);
        EXPECT_EQ(r.dx, clusters);
        EXPECT_EQ(pc.ReadByte(machine::FarPtr{r.ds, r.bx}.Linear()), 0xF8);

        // Free space: the clusters mtools does not use, as many bytes as
        // mdir counts.
        r = call(0x36);
        EXPECT_EQ(r.ax, p.sectorsPerCluster);
        EXPECT_EQ(r.cx, 512);
        EXPECT_EQ(r.dx, clusters);
        EXPECT_EQ(r.bx, clusters - 2);  // OLD and OLD\A.TXT take one cluster each
        EXPECT_EQ(std::to_string(uint64_t(r.bx) * r.ax * r.cx),
                  MdirFreeBytes(qbtest::PartitionOf(disk, recipe, 0)));

        // The DOS 2/3 parameter block: a FAT of more than 255 sectors keeps
        // FFh in its one byte; the 16-bit fields hold the layout whole.
        platform::Registers select;
        select.set_ah(0x0E);
        select.set_dl(2);
        pc.Interrupt(0x21, select);
        platform::Registers dpb = call(0x1F);
        ASSERT_EQ(dpb.al(), 0);
        const auto& block = platform::RecordAt<platform::DriveParameterBlock>(
            pc.raw() + machine::FarPtr{dpb.ds, dpb.bx}.Linear());
        EXPECT_EQ(uint8_t(block.sectorsPerFat), p.sectorsPerFat > 255 ? 255 : p.sectorsPerFat);
        EXPECT_EQ(uint16_t(block.firstDataSector), firstData);
        EXPECT_EQ(uint16_t(block.rootDirSector), rootDir);
        EXPECT_EQ(uint16_t(block.maxCluster), clusters + 1);
        EXPECT_EQ(block.clusterMask, p.sectorsPerCluster - 1);
        std::filesystem::remove(disk);
    }
}

// A volume of 65,984 sectors (counted in the 32-bit field, with a FAT of
// 256 sectors) filled up to its last 438 sectors: a --put there writes
// data beyond sector 65,535. Cut after every sector write in turn, the
// name holds the old file or the whole new one and fsck.fat finds nothing
// worse than lost clusters.
TEST(LargeVolumes, PowerCutsDuringAPutBeyondSector65535LeaveItSound) {
    qbtest::Session s;
    const std::string base = s.Path("base.img");
    ASSERT_EQ(qbtest::MkfsFat(base, 33000, {"-F", "16", "-s", "1"}).exitCode, 0);
    {
        const std::vector<uint8_t> boot = ReadBytes(base, 0, 512);
        const auto& b = platform::RecordAt<platform::BootSector>(boot.data());
        ASSERT_EQ(uint16_t(b.parameters.totalSectors), 0);
        ASSERT_GT(uint32_t(b.largeTotalSectors), 0xFFFFu);
        ASSERT_EQ(uint16_t(b.parameters.sectorsPerFat), 256);
    }
    s.WriteFile("fill.bin", "");
    std::filesystem::resize_file(s.Path("fill.bin"), 65000 * 512);
    ASSERT_EQ(qbtest::Mcopy(base, s.Path("fill.bin"), "::/FILL.BIN").exitCode, 0);
    const std::string oldContent(2000, 'o'), newContent(3000, 'n');
    s.WriteFile("old.bin", oldContent);
    s.WriteFile("new.bin", newContent);
    ASSERT_EQ(qbtest::Mcopy(base, s.Path("old.bin"), "::/OLD.BIN").exitCode, 0);

    qbtest::PowerCutPlan plan;
    plan.images = {base};
    plan.args = {"--put", s.Path("new.bin"), "C:\\OLD.BIN", "{0}"};
    const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
        const qbtest::ToolResult read = qbtest::Mtype(run.images[0], "::/OLD.BIN");
        if (run.completed) {
            EXPECT_EQ(run.result.exitCode, 0) << run.result.errors;
            EXPECT_EQ(read.output, newContent);
            return;
        }
        EXPECT_TRUE(read.output == oldContent || read.output == newContent)
            << "cut " << run.cut << ": " << read.output.size() << " bytes";
    });
    EXPECT_GT(writes, 6u) << "the data alone is 6 sectors";
}

}  // namespace
