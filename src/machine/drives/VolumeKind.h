#pragma once
// What a volume or a partition holds when it is not DOS's: FAT12 and FAT16
// are recognised by their boot sector (the drives read them themselves);
// anything else is named by util-linux's libblkid where the build has it
// (QUENBRIX_BLKID), which knows every file system Linux knows, and by the
// marks platform::IdentifyForeignVolume looks for where libblkid is left
// out or names nothing.
#include <cstdint>
#include <string>

#include "platform/DosRecords.h"

namespace machine {

class HardDisk;

struct VolumeKind {
    // None for a FAT12/FAT16 volume; the kinds the program tells apart
    // (FAT32, exFAT, NTFS, ext2/3/4, an empty partition table), Unknown for
    // anything else.
    platform::ForeignVolume kind = platform::ForeignVolume::Unknown;
    // libblkid's name of a file system that has no kind of its own
    // ("btrfs", "xfs", "swap", "crypto_LUKS"); empty otherwise.
    std::string name;

    // Another system's file system (or swap area, encrypted volume ...),
    // not merely bytes that hold none of them.
    bool fileSystem() const {
        using platform::ForeignVolume;
        return !name.empty() ||
               (kind != ForeignVolume::None && kind != ForeignVolume::EmptyPartitionTable &&
                kind != ForeignVolume::Unknown);
    }
};

// What the `bytes` bytes of `disk` (the image's, or those of the container
// it holds) from `firstByte` on hold. A volume
// shorter than a sector, or one that cannot be read, is Unknown.
VolumeKind NameVolume(const HardDisk& disk, uint64_t firstByte, uint64_t bytes);

// How a message names what a foreign volume holds: "an NTFS volume",
// "a btrfs volume", "an empty partition table".
std::string DescribeVolume(const VolumeKind& volume);

// Whether this build names volumes with libblkid.
bool NamesVolumesWithBlkid();

}  // namespace machine
