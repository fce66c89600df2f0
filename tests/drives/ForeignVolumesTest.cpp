// Volumes of other systems, and disks whose partition table is empty: each
// is attached as a drive that names what it holds, that DOS does not read,
// and that is never written.
#include <gtest/gtest.h>

#include <cstring>

#include "DriveTestKit.h"
#include "machine/drives/VolumeLayout.h"
#include "support/BaseImages.h"

namespace {

using namespace drivetest;
using machine::Config;
using machine::DeviceError;
using machine::Machine;
using platform::ForeignVolume;

// A megabyte whose first sector carries a system's name where FAT keeps
// its maker's (the mark of the boot sectors of NTFS and exFAT).
std::vector<uint8_t> NamedBootSector(const char* name) {
    std::vector<uint8_t> image(1 << 20, 0);
    image[0] = 0xEB;
    image[1] = 0x52;
    image[2] = 0x90;
    std::memcpy(&image[3], name, 8);
    image[510] = 0x55;
    image[511] = 0xAA;
    return image;
}

// INT 21h function 1Ch for drive `drive` (0 = A): AL.
uint8_t AllocationInfo(Machine& pc, uint8_t drive) {
    Registers r;
    r.set_ah(0x1C);
    r.set_dl(uint8_t(drive + 1));
    pc.Interrupt(0x21, r);
    return r.al();
}

TEST(ForeignVolumes, AreNamedReadableAndNeverWritten) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string maker;           // a shell command on {} (a file of `kilobytes`)
        std::vector<uint8_t> bytes;  // or these bytes
        unsigned kilobytes;
        ForeignVolume expected;
    } cases[] = {
        {"FAT32", "mkfs.fat -F 32 {}", {}, 40000, ForeignVolume::Fat32},
        {"ext2", "mke2fs -q -F -t ext2 {}", {}, 4096, ForeignVolume::Ext2},
        {"ext3", "mke2fs -q -F -t ext3 {}", {}, 4096, ForeignVolume::Ext3},
        {"ext4", "mke2fs -q -F -t ext4 {}", {}, 4096, ForeignVolume::Ext4},
        {"NTFS", "", NamedBootSector("NTFS    "), 0, ForeignVolume::Ntfs},
        {"exFAT", "", NamedBootSector("EXFAT   "), 0, ForeignVolume::ExFat},
        {"no partitions", "", NamedBootSector("\0\0\0\0\0\0\0\0"), 0,
         ForeignVolume::EmptyPartitionTable},
    };
    cases[6].bytes[0] = cases[6].bytes[1] = cases[6].bytes[2] = 0;  // no jump: a master boot record
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Path("foreign.img");
        if (!c.maker.empty()) {
            ToolResult made =
                Tool("rm -f " + Quote(path) + " && truncate -s " + std::to_string(c.kilobytes) +
                     "K " + Quote(path) + " && " + c.maker.substr(0, c.maker.find("{}")) +
                     Quote(path) + " >/dev/null");
            ASSERT_EQ(made.exitCode, 0) << made.output;
        } else {
            WriteFile(path, c.bytes);
        }
        const std::vector<uint8_t> before = ReadFile(path);
        {
            // FAT32 is foreign to the DOS versions before 7.10.
            Config config;
            config.images = {path};
            config.dosVersionGiven = true;
            Machine pc(config);
            ASSERT_EQ(pc.drives().logicalCount(), 3);
            machine::LogicalDrive* drive = pc.drives().Logical(2);
            EXPECT_EQ(drive->foreign(), c.expected);
            EXPECT_EQ(drive->sectorCount(), before.size() / 512);
            // DOS has no drive there; the absolute disk services read it
            // and refuse to write it.
            EXPECT_EQ(AllocationInfo(pc, 2), 0xFF);
            // A FAT32 volume has more than 65,535 sectors: the packet form.
            const bool large = drive->sectorCount() > 0xFFFF;
            DosResult read = Absolute(pc, false, 2, 2, 1, kBuffer, large);
            EXPECT_FALSE(read.carry);
            EXPECT_EQ(std::memcmp(Memory(pc), before.data() + 1024, 512), 0);
            DosResult write = Absolute(pc, true, 2, 0, 1, kBuffer, large);
            EXPECT_TRUE(write.carry);
            EXPECT_EQ(write.error, 0);  // write-protected
        }
        EXPECT_EQ(ReadFile(path), before);
    }
}

// Partitions are judged by their type and what they hold: a FAT32
// partition is foreign to DOS 3.30 given with --dos and DOS's to 7.10 (the
// version when none is given), and a partition marked FAT16 that holds an
// ext4 file system is foreign beside a FAT16 one.
TEST(ForeignVolumes, PartitionsAreJudgedByTypeAndContent) {
    qbtest::DiskRecipe recipe;
    recipe.partitions.push_back({0x06, false, qbtest::Formatted("-F 16", 20480), ""});
    recipe.partitions.push_back({0x0C, false, qbtest::Formatted("-F 32", 40000), ""});
    recipe.partitions.push_back(
        {0x06, true, qbtest::Formatted("", 4096), "mke2fs -q -F -t ext4 {}"});
    TempDir dir;
    const std::string path = dir.Path("mixed.img");
    qbtest::CopyBaseDisk(recipe, path);
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "--dos 3.3" : "no --dos");
        Config config;
        config.images = {path};
        config.dosVersionGiven = given;
        Machine pc(config);
        ASSERT_EQ(pc.drives().logicalCount(), 5);
        EXPECT_EQ(pc.dosVersion(), given ? platform::kDosVersion330 : platform::kDosVersion710);
        EXPECT_EQ(pc.drives().Logical(2)->foreign(), ForeignVolume::None);
        EXPECT_EQ(pc.drives().Logical(3)->foreign(),
                  given ? ForeignVolume::Fat32 : ForeignVolume::None);
        EXPECT_EQ(pc.drives().Logical(4)->foreign(), ForeignVolume::Ext4);
        EXPECT_NE(AllocationInfo(pc, 2), 0xFF);
        EXPECT_EQ(AllocationInfo(pc, 3) == 0xFF, given);
    }
}

}  // namespace
