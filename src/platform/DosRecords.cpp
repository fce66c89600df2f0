#include "platform/DosRecords.h"

#include <cstring>

namespace platform {

namespace {

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool Named(const uint8_t* at, const char* name) { return std::memcmp(at, name, 8) == 0; }

// A jump at the start and a parameter block whose sector and cluster sizes
// are ones a formatter writes: the start of some FAT boot sector.
bool BootSectorShape(const uint8_t* s) {
    const BootParameters& p = RecordAt<BootSector>(s).parameters;
    return (s[0] == 0xEB || s[0] == 0xE9) && PowerOfTwo(p.bytesPerSector) &&
           p.bytesPerSector >= 512 && p.bytesPerSector <= 4096 && PowerOfTwo(p.sectorsPerCluster) &&
           p.reservedSectors != 0 && p.fatCount != 0 && p.fatCount <= 4;
}

bool Fat32(const uint8_t* s) {
    if (!BootSectorShape(s)) return false;
    const Fat32BootSector& b = RecordAt<Fat32BootSector>(s);
    return b.parameters.sectorsPerFat == 0 && b.parameters.rootEntries == 0 &&
           (b.sectorsPerFat32 != 0 ||
            Named(reinterpret_cast<const uint8_t*>(b.fileSystemType), "FAT32   "));
}

ForeignVolume Ext(const uint8_t* start) {
    const ExtSuperblock& sb = RecordAt<ExtSuperblock>(start + kExtSuperblockOffset);
    if (sb.magic != kExtMagic) return ForeignVolume::None;
    // Extents, 64-bit block numbers or flexible block groups; huge files,
    // group descriptor checksums, large inodes or metadata checksums.
    if ((sb.incompatible & 0x02C0) != 0 || (sb.readOnlyCompatible & 0x0458) != 0)
        return ForeignVolume::Ext4;
    if (sb.compatible & 0x0004) return ForeignVolume::Ext3;
    return ForeignVolume::Ext2;
}

// A master boot record whose four entries are all unused.
bool EmptyPartitionTable(const uint8_t* s) {
    if (s[510] != 0x55 || s[511] != 0xAA) return false;
    for (uint32_t i = 0; i < kPartitionEntries; ++i) {
        const PartitionEntry& e =
            RecordAt<PartitionEntry>(s + kPartitionTableOffset + i * sizeof(PartitionEntry));
        if (e.status != 0x00 && e.status != 0x80) return false;
        if (e.type != 0 && e.sectors != 0) return false;
    }
    return true;
}

}  // namespace

ForeignVolume IdentifyForeignVolume(const uint8_t* start, uint32_t length) {
    if (length < 512) return ForeignVolume::Unknown;
    if (Named(start + 3, "EXFAT   ")) return ForeignVolume::ExFat;
    if (Named(start + 3, "NTFS    ")) return ForeignVolume::Ntfs;
    if (Fat32(start)) return ForeignVolume::Fat32;
    if (length >= kExtSuperblockOffset + sizeof(ExtSuperblock)) {
        ForeignVolume ext = Ext(start);
        if (ext != ForeignVolume::None) return ext;
    }
    // A FAT12/FAT16 boot sector often has zeros where a partition table
    // would lie.
    if (BootSectorShape(start)) return ForeignVolume::None;
    if (EmptyPartitionTable(start)) return ForeignVolume::EmptyPartitionTable;
    return ForeignVolume::Unknown;
}

}  // namespace platform
