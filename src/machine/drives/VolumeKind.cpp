#include "machine/drives/VolumeKind.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/drives/HardDisk.h"

// The build says whether libblkid is there (CMake's QUENBRIX_BLKID); a
// build that says nothing has none.
#ifndef QUENBRIX_BLKID
#define QUENBRIX_BLKID 0
#endif
#if QUENBRIX_BLKID
#include <blkid/blkid.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace machine {

namespace {

using platform::ForeignVolume;

#if QUENBRIX_BLKID

// How much of the volume's start and of its end libblkid is shown: the marks
// it looks for lie within them (boot sectors, superblocks up to btrfs's at
// 64 KB, ISO 9660's descriptors from 32 KB, the ZFS labels in the first and
// last 512 KB, RAID superblocks near the end). Copying them costs about
// 2.5 ms a megabyte, so no more is shown.
constexpr uint64_t kShownBytes = uint64_t(512) << 10;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies `length` bytes of the volume from `offset` into the same place of
// `fd`. False when the image cannot be read.
bool CopyToMemory(const HardDisk& image, uint64_t firstByte, uint64_t offset, uint64_t length,
                  int fd) {
    std::vector<uint8_t> bytes(size_t(length), 0);
    if (!image.Read(firstByte + offset, bytes.data(), bytes.size())) return false;
    return ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
}

// libblkid reads from a file descriptor, and the volume may lie inside an
// image at any offset (or behind a container's own format): it is shown a
// memory file of the volume's size that holds the volume's first and last
// kShownBytes, with nothing (zeros) between. libblkid's TYPE and VERSION,
// or nothing when it names no file system there.
bool ProbeWithBlkid(const HardDisk& image, uint64_t firstByte, uint64_t bytes, std::string& type,
                    std::string& version) {
    Descriptor memory{::memfd_create("quenbrix-volume", MFD_CLOEXEC)};
    if (memory.fd < 0 || ::ftruncate(memory.fd, off_t(bytes)) != 0) return false;
    const uint64_t head = std::min(bytes, kShownBytes);
    if (!CopyToMemory(image, firstByte, 0, head, memory.fd)) return false;
    if (bytes > head) {
        const uint64_t tail = std::min(bytes - head, kShownBytes);
        if (!CopyToMemory(image, firstByte, bytes - tail, tail, memory.fd)) return false;
    }
    blkid_probe probe = blkid_new_probe();
    if (probe == nullptr) return false;
    bool named = false;
    if (blkid_probe_set_device(probe, memory.fd, 0, blkid_loff_t(bytes)) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
        // A partition table found too keeps libblkid from naming a file
        // system that lies inside one of its partitions as the whole
        // disk's.
        blkid_probe_enable_partitions(probe, 1);
        const char* value = nullptr;
        if (blkid_do_safeprobe(probe) == 0 &&
            blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0 && value != nullptr) {
            type = value;
            named = true;
            if (blkid_probe_lookup_value(probe, "VERSION", &value, nullptr) == 0 && value)
                version = value;
        }
    }
    blkid_free_probe(probe);
    return named;
}

// libblkid's names of the file systems that have a kind of their own.
VolumeKind FromBlkid(const std::string& type, const std::string& version) {
    if (type == "vfat" && version == "FAT32") return {ForeignVolume::Fat32, ""};
    if (type == "exfat") return {ForeignVolume::ExFat, ""};
    if (type == "ntfs") return {ForeignVolume::Ntfs, ""};
    if (type == "ext2") return {ForeignVolume::Ext2, ""};
    if (type == "ext3") return {ForeignVolume::Ext3, ""};
    if (type == "ext4" || type == "ext4dev") return {ForeignVolume::Ext4, ""};
    // A FAT12 or FAT16 volume whose parameter block the drives do not take
    // (sectors of another size, say): libblkid's VERSION names it.
    if (type == "vfat" && !version.empty()) return {ForeignVolume::Unknown, version};
    return {ForeignVolume::Unknown, type};
}

#endif

// A master boot record with at least one partition in its table: not a
// file system but the disk's partitions, which the hard disk reads itself.
bool HoldsPartitions(const uint8_t* sector) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
    bool used = false;
    for (uint32_t i = 0; i < platform::kPartitionEntries; ++i) {
        const auto& e = platform::RecordAt<platform::PartitionEntry>(
            sector + platform::kPartitionTableOffset + i * sizeof(platform::PartitionEntry));
        if (e.status != 0x00 && e.status != 0x80) return false;
        used = used || (e.type != 0 && e.sectors != 0);
    }
    return used;
}

}  // namespace

bool NamesVolumesWithBlkid() { return QUENBRIX_BLKID != 0; }

VolumeKind NameVolume(const HardDisk& image, uint64_t firstByte, uint64_t bytes) {
    if (firstByte >= image.size()) return {};
    bytes = std::min(bytes, image.size() - firstByte);
    uint8_t start[platform::kVolumeProbeBytes] = {};
    const uint64_t length = std::min<uint64_t>(sizeof start, bytes);
    if (length < 512 || !image.Read(firstByte, start, size_t(length))) return {};
    // The boot sector decides FAT12 and FAT16, with the hand-written
    // recognition's marks; libblkid names the rest where it can.
    const ForeignVolume marked = platform::IdentifyForeignVolume(start, uint32_t(length));
    if (marked == ForeignVolume::None) return {ForeignVolume::None, ""};
    if (marked == ForeignVolume::Unknown && HoldsPartitions(start)) return {};
#if QUENBRIX_BLKID
    std::string type, version;
    if (ProbeWithBlkid(image, firstByte, bytes, type, version)) {
        return FromBlkid(type, version);
    }
#endif
    return {marked, ""};
}

std::string DescribeVolume(const VolumeKind& volume) {
    switch (volume.kind) {
        case ForeignVolume::None: return "a FAT volume";
        case ForeignVolume::Fat32: return "a FAT32 volume";
        case ForeignVolume::ExFat: return "an exFAT volume";
        case ForeignVolume::Ntfs: return "an NTFS volume";
        case ForeignVolume::Ext2: return "an ext2 volume";
        case ForeignVolume::Ext3: return "an ext3 volume";
        case ForeignVolume::Ext4: return "an ext4 volume";
        case ForeignVolume::EmptyPartitionTable: return "an empty partition table";
        case ForeignVolume::Unknown: break;
    }
    if (volume.name.empty()) return "a partition of a kind DOS does not read";
    static const struct {
        const char* type;
        const char* description;
    } kSpecial[] = {{"swap", "a Linux swap area"},
                    {"crypto_LUKS", "a LUKS encrypted volume"},
                    {"LVM2_member", "an LVM physical volume"},
                    {"linux_raid_member", "a Linux RAID member"},
                    {"xfs", "an XFS volume"},
                    {"iso9660", "an ISO 9660 volume"},
                    {"udf", "a UDF volume"}};
    for (const auto& s : kSpecial)
        if (volume.name == s.type) return s.description;
    const bool vowel = std::strchr("aeiouAEIOU", volume.name[0]) != nullptr;
    return std::string(vowel ? "an " : "a ") + volume.name + " volume";
}

}  // namespace machine
