// What a volume DOS does not read holds, as the drives name it: volumes made
// by each system's own formatter, bare and in partitions. Where the build
// names volumes with libblkid, every file system it knows is attached and
// named; without it, those without marks of their own are not attached.
#include <gtest/gtest.h>

#include "DriveTestKit.h"
#include "machine/drives/VolumeKind.h"
#include "support/BaseImages.h"

namespace {

using namespace drivetest;
using machine::Config;
using machine::Machine;
using platform::ForeignVolume;

struct Made {
    const char* what;
    const char* maker;  // a shell command on {}, a file of `kilobytes`
    unsigned kilobytes;
    ForeignVolume kind;
    const char* name;         // libblkid's, for a file system without a kind
    const char* description;  // as messages give it
    bool marked;              // named by its marks without libblkid too
};

const Made kMade[] = {
    {"FAT32", "mkfs.fat -F 32 {}", 40000, ForeignVolume::Fat32, "", "a FAT32 volume", true},
    {"ext2", "mke2fs -q -F -t ext2 {}", 4096, ForeignVolume::Ext2, "", "an ext2 volume", true},
    {"ext4", "mke2fs -q -F -t ext4 {}", 4096, ForeignVolume::Ext4, "", "an ext4 volume", true},
    {"exFAT", "mkfs.exfat {}", 8192, ForeignVolume::ExFat, "", "an exFAT volume", true},
    {"NTFS", "mkntfs -q -F -f {}", 8192, ForeignVolume::Ntfs, "", "an NTFS volume", true},
    {"swap", "mkswap -q {}", 1024, ForeignVolume::Unknown, "swap", "a Linux swap area", false},
    {"minix", "mkfs.minix {}", 1024, ForeignVolume::Unknown, "minix", "a minix volume", false},
};

// Makes `path` with `maker`; the formatter's own output is of no interest.
void MakeVolume(const std::string& path, const Made& m) {
    const std::string maker = m.maker;
    const std::string command =
        "rm -f " + Quote(path) + " && truncate -s " + std::to_string(m.kilobytes) + "K " +
        Quote(path) + " && " + maker.substr(0, maker.find("{}")) + Quote(path) + " >/dev/null 2>&1";
    ToolResult made = Tool(command);
    ASSERT_EQ(made.exitCode, 0) << m.what << ": " << made.output;
}

TEST(VolumeKind, BareVolumesAreNamedAsTheirFormatterMadeThem) {
    TempDir dir;
    for (const Made& m : kMade) {
        SCOPED_TRACE(m.what);
        const std::string path = dir.Path("volume.img");
        MakeVolume(path, m);
        Config config;
        config.images = {path};
        config.dosVersionGiven = true;  // DOS 3.30: FAT32 is foreign to it
        if (!machine::NamesVolumesWithBlkid() && !m.marked) {
            // Nothing to go by: the image is refused as holding nothing known.
            EXPECT_THROW(Machine pc(config), machine::DriveError);
            continue;
        }
        Machine pc(config);
        ASSERT_EQ(pc.drives().logicalCount(), 3);
        const machine::LogicalDrive* drive = pc.drives().Logical(2);
        EXPECT_EQ(drive->foreign(), m.kind);
        EXPECT_EQ(drive->foreignName(), m.name);
        EXPECT_EQ(machine::DescribeForeign(drive->foreign(), drive->foreignName()), m.description);
    }
}

// A FAT16 partition beside partitions of other types whose contents name
// them; a partition marked FAT16 that holds a swap area is not DOS's.
TEST(VolumeKind, PartitionsAreNamedByWhatTheyHold) {
    if (!machine::NamesVolumesWithBlkid()) GTEST_SKIP() << "built without libblkid";
    qbtest::DiskRecipe recipe;
    recipe.partitions.push_back({0x06, false, qbtest::Formatted("-F 16", 20480), ""});
    recipe.partitions.push_back({0x82, false, qbtest::Formatted("", 2048), "mkswap -q {}"});
    recipe.partitions.push_back({0x06, true, qbtest::Formatted("", 2048), "mkfs.minix {}"});
    recipe.partitions.push_back({0x83, true, qbtest::Formatted("", 4096), "mkfs.exfat {}"});
    recipe.partitions.push_back({0x83, true, qbtest::Formatted("", 2048), ""});
    TempDir dir;
    const std::string path = dir.Path("mixed.img");
    qbtest::CopyBaseDisk(recipe, path);
    const std::vector<uint8_t> before = ReadFile(path);
    {
        Config config;
        config.images = {path};
        Machine pc(config);
        ASSERT_EQ(pc.drives().logicalCount(), 7);
        const struct {
            ForeignVolume kind;
            const char* name;
        } expected[] = {{ForeignVolume::None, ""},
                        {ForeignVolume::Unknown, "swap"},
                        {ForeignVolume::Unknown, "minix"},
                        {ForeignVolume::ExFat, ""},
                        {ForeignVolume::Unknown, ""}};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const machine::LogicalDrive* drive = pc.drives().Logical(2 + i);
            EXPECT_EQ(drive->foreign(), expected[i].kind);
            EXPECT_EQ(drive->foreignName(), expected[i].name);
        }
        EXPECT_EQ(machine::DescribeForeign(ForeignVolume::Unknown, ""),
                  "a partition of a kind DOS does not read");
    }
    EXPECT_EQ(ReadFile(path), before) << "nothing written to a disk with foreign volumes";
}

}  // namespace
