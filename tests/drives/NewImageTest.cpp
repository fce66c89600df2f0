// --new-image: every size makes an image that the FAT tools accept and that
// attaches as the drive it is meant to be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DriveTestKit.h"
#include "machine/ImageCommands.h"
#include "machine/drives/VolumeLayout.h"

namespace {

using namespace drivetest;

// One row per size: the size text passed to NewImage, the exact file length expected, the first
// partition's start sector (0 means the volume fills the file from offset 0), the partition type
// byte expected in the first table entry, and whether the boot sector's parameter block reports
// FAT16.
struct SizeCase {
    const char* size;
    uint64_t bytes;
    uint32_t partitionStart;  // sectors; 0 for a diskette
    uint8_t partitionType;
    bool fat16;
};

class NewImageSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NewImageSizes, FatToolsAcceptTheImage) {
    const SizeCase& k = GetParam();
    TempDir dir;
    std::string path = dir.Path("new.img"), error;
    ASSERT_EQ(machine::NewImage(path, k.size, false, error), 0) << error;
    ASSERT_EQ(std::filesystem::file_size(path), k.bytes);
    // What is not written is a hole: a 2 GB disk takes a few hundred KB.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_blocks counts 512-byte units, so the allocated bytes must stay under 2 MiB (2u << 20),
    // even for the 2G case.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 2u << 20);
    // The first 1 MiB holds the partition table and the boot sector even at sector 63 (offset
    // 32256).
    std::vector<uint8_t> image = ReadFile(path, 0, 1 << 20);

    // For example, start 17 gives offset 8704, start 63 gives 32256, and a diskette gives 0.
    const size_t offset = size_t(k.partitionStart) * 512;
    if (k.partitionStart) {
        // 0x1BE is the first entry of the partition table; its byte 0 must be 0x80 and its byte 4
        // the type.
        EXPECT_EQ(image[0x1BE], 0x80);
        EXPECT_EQ(image[0x1BE + 4], k.partitionType);
    }
    auto bpb = machine::ParseBpb({image.data() + offset, 512});
    ASSERT_TRUE(bpb.has_value());
    EXPECT_EQ(bpb->fat16(), k.fat16);
    EXPECT_EQ(image[offset + 510], 0x55);
    EXPECT_EQ(image[offset + 511], 0xAA);

    // fsck.fat judges the volume alone; mtools reads it in place.
    ToolResult fsck = qbtest::FsckVolumeAt(path, offset);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    // The "@@offset" suffix makes mtools read the volume at that byte offset inside the file; a
    // diskette is addressed as the whole file.
    std::string target = Quote(path + (k.partitionStart ? "@@" + std::to_string(offset) : ""));
    WriteFile(dir.Path("hello.txt"), std::vector<uint8_t>(5000, 'q'));
    ToolResult copy = Tool("MTOOLS_NO_VFAT=1 mcopy -i " + target + " " +
                           Quote(dir.Path("hello.txt")) + " ::/HELLO.TXT");
    EXPECT_EQ(copy.exitCode, 0) << copy.output;
    ToolResult dirList = Tool("mdir -i " + target + " ::/");
    EXPECT_EQ(dirList.exitCode, 0) << dirList.output;
    // mdir shows the 8.3 name padded into columns, followed by the size 5000.
    EXPECT_NE(dirList.output.find("HELLO    TXT      5000"), std::string::npos) << dirList.output;

    // The image attaches as the drive its size says.
    machine::Config c;
    c.images = {path};
    machine::Machine pc(c);
    // A partitioned image is expected at logical drive index 2, a diskette at index 0.
    int drive = k.partitionStart ? 2 : 0;
    ASSERT_GT(pc.drives().logicalCount(), drive);
    EXPECT_EQ(pc.drives().Logical(drive)->sectorCount(), bpb->totalSectors);
}

// The type byte moves from 0x01 to 0x04 between 16M and 17M, where fat16 turns true, and to 0x06
// with a start of 63 from 100M on.
INSTANTIATE_TEST_SUITE_P(
    AllSizes, NewImageSizes,
    ::testing::Values(
        SizeCase{"160K", 163840, 0, 0, false}, SizeCase{"180K", 184320, 0, 0, false},
        SizeCase{"320K", 327680, 0, 0, false}, SizeCase{"360K", 368640, 0, 0, false},
        SizeCase{"720K", 737280, 0, 0, false}, SizeCase{"1.2M", 1228800, 0, 0, false},
        SizeCase{"1.44M", 1474560, 0, 0, false}, SizeCase{"1M", 1 << 20, 17, 0x01, false},
        SizeCase{"15M", 15 << 20, 17, 0x01, false}, SizeCase{"16M", 16 << 20, 17, 0x01, false},
        SizeCase{"17M", 17 << 20, 17, 0x04, true}, SizeCase{"32M", 32u << 20, 17, 0x04, true},
        // Beyond 32 MB: 63 sectors per track, counts in the extended block.
        SizeCase{"100M", 100u << 20, 63, 0x06, true}, SizeCase{"500M", 500u << 20, 63, 0x06, true},
        SizeCase{"2G", 2048ull << 20, 63, 0x06, true}),
    [](const auto& info) {
        // '.' is replaced with '_' because gtest accepts only letters, digits and underscores in
        // parameter names, so "1.44M" becomes "1_44M".
        std::string name = info.param.size;
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

TEST(NewImage, ExistingFileNeedsForceAndBadSizesMakeNothing) {
    TempDir dir;
    std::string path = dir.Path("x.img"), error;
    WriteFile(path, {1, 2, 3});
    // Without force the existing file is refused, and its three bytes stay as written.
    EXPECT_NE(machine::NewImage(path, "360K", false, error), 0);
    EXPECT_NE(error.find("exists"), std::string::npos);
    EXPECT_EQ(ReadFile(path).size(), 3u);
    EXPECT_EQ(machine::NewImage(path, "360K", true, error), 0) << error;
    EXPECT_EQ(ReadFile(path).size(), 368640u);

    // Each size here must fail with a message and leave no y.img behind.
    for (const char* size : {"1025G", "1048577M", "0M", "400K", "", "12", "1.2", "1T"}) {
        std::string other = dir.Path("y.img");
        error.clear();
        EXPECT_NE(machine::NewImage(other, size, false, error), 0) << size;
        EXPECT_NE(error, "");
        EXPECT_FALSE(std::filesystem::exists(other)) << size;
    }
    // Nothing is left beside the image either.
    size_t files = 0;
    // Counting every entry checks that the refusals left no extra file, so only x.img remains.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
        ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace
