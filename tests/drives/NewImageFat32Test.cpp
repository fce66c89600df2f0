// --new-image with FAT32: above 2 GB by default, from 33 MB with --fat 32.
// The layout is mkfs.fat's for the same size, the image is sparse, the FAT
// tools accept it, and it attaches as a drive of DOS 7.10 that --put
// writes cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DriveTestKit.h"
#include "machine/ImageCommands.h"
#include "machine/drives/VolumeLayout.h"

namespace {

using namespace drivetest;

// Checks that machine::NewImage makes FAT32 images that other tools and the emulator agree on. For
// each case, chosen by --fat 32 or by size alone, the file has the requested length but few
// allocated blocks, and its first partition entry has the FAT32 LBA type. The boot sector's
// parameter block must match the cluster and reserved-sector choices mkfs.fat makes for the same
// sector count. Each image then passes fsck and mtools, takes a directory and file through
// MakeDirectory and PutFile, and attaches as a machine reporting DOS 7.10 with C: not foreign. The
// second test checks that unfitting size and FAT pairs fail, set an error and leave no file.
TEST(NewImageFat32, LayoutIsMkfsFatsAndTheToolsAcceptIt) {
    struct Case {
        const char* size;
        unsigned fat;  // --fat
        uint64_t megabytes;
    } cases[] = {
        {"33M", 32, 33},
        {"1G", 32, 1024},
        {"3G", 0, 3072},
        {"32G", 0, 32768},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir.Path("new.img");
        // Every case reuses one path, so the previous case's image is removed before making the
        // next.
        std::filesystem::remove(path);
        std::string error;
        ASSERT_EQ(machine::NewImage(path, c.size, false, error, c.fat), 0) << error;
        // Shifting by 20 turns megabytes into bytes: 33 << 20 is 34,603,008.
        ASSERT_EQ(std::filesystem::file_size(path), c.megabytes << 20);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // st_blocks counts 512-byte units, so under 2,097,152 allocated bytes even for the 32G
        // case means the image is almost all holes.
        EXPECT_LT(uint64_t(st.st_blocks) * 512, 2u << 20);  // holes but for a few KB

        const std::vector<uint8_t> mbr = ReadFile(path, 0, 512);
        const auto& entry = platform::RecordAt<platform::PartitionEntry>(
            mbr.data() + platform::kPartitionTableOffset);
        EXPECT_EQ(+entry.type, platform::kPartitionFat32Lba);
        const uint64_t offset = uint64_t(entry.firstSector) * 512;
        const std::vector<uint8_t> boot = ReadFile(path, offset, 512);
        auto bpb = machine::ParseBpb({boot.data(), 512});
        ASSERT_TRUE(bpb.has_value());
        EXPECT_TRUE(bpb->fat32);
        // The volume must fill its partition exactly, so the two sector counts agree.
        EXPECT_EQ(bpb->totalSectors, +entry.sectors);
        EXPECT_EQ(bpb->infoSector, 1);
        EXPECT_EQ(bpb->backupBootSector, 6);
        EXPECT_EQ(bpb->rootCluster, 2u);

        // mkfs.fat on a volume of the same size chooses the same clusters
        // and reserved sectors.
        const std::string alone = dir.Path("mkfs.img");
        std::filesystem::remove(alone);
        // Half the sector count is the partition's size in 1 KiB blocks, the unit mkfs.fat counts
        // in.
        ASSERT_EQ(qbtest::MkfsFat(alone, int(uint64_t(+entry.sectors) / 2), {"-F", "32"}).exitCode,
                  0);
        const std::vector<uint8_t> theirs = ReadFile(alone, 0, 512);
        auto made = machine::ParseBpb({theirs.data(), 512});
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(bpb->sectorsPerCluster, made->sectorsPerCluster);
        EXPECT_EQ(bpb->reservedSectors, made->reservedSectors);
        std::filesystem::remove(alone);

        ToolResult fsck = qbtest::FsckVolumeAt(path, offset);
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
        // The "@@offset" suffix makes mtools address the volume inside the whole disk image.
        const std::string target = Quote(path + "@@" + std::to_string(offset));
        WriteFile(dir.Path("hello.txt"), std::vector<uint8_t>(5000, 'q'));
        ToolResult copy =
            Tool("mcopy -i " + target + " " + Quote(dir.Path("hello.txt")) + " ::/HELLO.TXT");
        EXPECT_EQ(copy.exitCode, 0) << copy.output;

        // DOS 7.10's drive C:, written by --put and --mkdir.
        machine::Config config;
        config.images = {path};
        // The directory is made first because PutFile writes into C:\DIR.
        ASSERT_EQ(machine::MakeDirectory(config, "C:\\DIR", error), 0) << error;
        ASSERT_EQ(machine::PutFile(config, dir.Path("hello.txt"), "C:\\DIR\\PUT.TXT", error), 0)
            << error;
        fsck = qbtest::FsckVolumeAt(path, offset);
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
        ToolResult typed = Tool("mtype -i " + target + " ::/DIR/PUT.TXT");
        EXPECT_EQ(typed.output, std::string(5000, 'q'));
        machine::Machine pc(config);
        EXPECT_EQ(pc.dosVersion(), platform::kDosVersion710);
        EXPECT_EQ(pc.drives().Logical(2)->foreign(), platform::ForeignVolume::None);
    }
}

TEST(NewImageFat32, SizesAndFatsThatDoNotGoTogetherMakeNothing) {
    TempDir dir;
    struct Case {
        const char* size;
        unsigned fat;
    } cases[] = {{"32M", 32}, {"1.44M", 32}, {"100M", 16}, {"1025G", 0}, {"2T", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string path = dir.Path("y.img"), error;
        EXPECT_NE(machine::NewImage(path, c.size, false, error, c.fat), 0);
        EXPECT_NE(error, "");
        // A refused request must not leave a partial image behind.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

}  // namespace
