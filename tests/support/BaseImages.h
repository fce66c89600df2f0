#pragma once
// Images made by mkfs.fat and mtools from a recipe. The tools run once per
// recipe: the image is kept in the build tree and every later test (in any
// test binary) gets a copy of the same bytes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qbtest {

struct ImageRecipe {
    std::vector<std::string> mkfs;  // mkfs.fat options before the file name: {"-F", "12"}
    unsigned kilobytes = 360;
    std::vector<unsigned> badBlocks;       // 1 KB blocks mkfs.fat marks bad (its -l list)
    std::vector<std::string> directories;  // made in this order: "A", "A/A1"
    std::vector<std::pair<std::string, std::string>> files;  // path ("A/B.TXT"), content
    // Attributes set last, in this order: path, mattrib's flags ("+h").
    std::vector<std::pair<std::string, std::string>> attributes;
};

// The image's bytes; a failure of a tool fails the test and gives nothing.
std::vector<uint8_t> BaseImage(const ImageRecipe& recipe);
// A copy of it at `path`, for the machine's own drives and the real binary.
void WriteBaseImage(const ImageRecipe& recipe, const std::string& path);

// The recipe of an image of that many kilobytes made with `options` (one
// string, split at blanks) and files copied into its root.
ImageRecipe Formatted(const std::string& options, unsigned kilobytes,
                      const std::vector<std::pair<std::string, std::string>>& files = {});

// A hard disk: a master boot record with primary partitions and, when some
// partitions are logical, an extended partition holding them after the
// primaries. Each partition starts on a 1 MB boundary (a logical one 1 MB
// after its own table) and is made by mkfs.fat (`volume.mkfs`, with its
// directories and files added by mmd and mcopy), or by `maker`, a shell
// command run on a file of the partition's size named by {} ("mke2fs -q
// -t ext4 {}"), or left empty.
struct PartitionRecipe {
    uint8_t type = 0x06;
    bool logical = false;
    ImageRecipe volume;  // its kilobytes size the partition
    std::string maker;
};
struct DiskRecipe {
    std::vector<PartitionRecipe> partitions;  // in the order of their places on the disk
    uint8_t extendedType = 0x05;
};

// The disk made once per recipe and kept in the build tree as a sparse file
// (its sectors never written are holes, so a 2 GB disk takes a few MB);
// "" when a tool failed (and the test fails).
std::string BaseDiskPath(const DiskRecipe& recipe);
// A sparse copy of it at `path`.
void CopyBaseDisk(const DiskRecipe& recipe, const std::string& path);
// Where partition `index` of the recipe starts, in bytes.
uint64_t PartitionOffset(const DiskRecipe& recipe, size_t index);
// The mtools name of that partition of the disk at `path` ("x.img@@1048576").
std::string PartitionOf(const std::string& path, const DiskRecipe& recipe, size_t index);

}  // namespace qbtest
