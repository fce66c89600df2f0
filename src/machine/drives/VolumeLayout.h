#pragma once
// The standard diskette formats, the boot sector's parameter block, and the
// layout of an empty FAT12, FAT16 or FAT32 volume. Shared by the drives (to
// know what an image holds) and by the command that makes new images.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace machine {

struct DisketteFormat {
    std::string_view name;  // "360K"
    uint32_t bytes;
    uint8_t cylinders, heads, sectors;
    uint8_t media;
    uint8_t clusterSectors;
    uint16_t rootEntries;
    uint8_t fatSectors;
    uint32_t totalSectors() const { return uint32_t(cylinders) * heads * sectors; }
};

// 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M.
std::span<const DisketteFormat> DisketteFormats();
const DisketteFormat* DisketteFormatBySize(uint64_t bytes);
const DisketteFormat* DisketteFormatByName(std::string_view name);
// The format that the DOS 1 media byte at the start of the FAT stands for
// (0xFE, 0xFC, 0xFF, 0xFD: the formats without a parameter block).
const DisketteFormat* DisketteFormatByMedia(uint8_t media);

// The BIOS parameter block of a boot sector (DOS 3.31 layout: 32-bit
// hidden and total sector counts, and the FAT32 block of DOS 7.10) and the
// layout of the FAT volume it describes: the one description of a volume in
// the machine. The drives lay out diskettes and find bare volumes by it, DOS
// mounts volumes by it, and new images are made from it.
//
// A FAT32 volume is told by its block's form (no 16-bit FAT size, no fixed
// root directory, a 32-bit FAT size), as the FAT tools of today tell it,
// whatever its cluster count; FAT12 and FAT16 by the count of clusters.
struct Bpb {
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 1;
    uint16_t reservedSectors = 1;
    uint8_t fatCount = 2;
    uint16_t rootEntries = 0;
    uint32_t totalSectors = 0;
    uint8_t media = 0xF8;
    uint32_t sectorsPerFat = 0;
    uint16_t sectorsPerTrack = 0;
    uint16_t heads = 0;
    uint32_t hiddenSectors = 0;
    // FAT32 only.
    bool fat32 = false;
    uint16_t fat32Flags = 0;  // kFat32NoMirroring, the active FAT
    uint32_t rootCluster = 0;
    uint16_t infoSector = 0;        // 0: none
    uint16_t backupBootSector = 0;  // 0: none

    uint32_t rootDirSector() const { return reservedSectors + uint32_t(fatCount) * sectorsPerFat; }
    uint32_t rootSectors() const {
        return (uint32_t(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    }
    uint32_t firstDataSector() const { return rootDirSector() + rootSectors(); }
    uint32_t clusterBytes() const { return uint32_t(bytesPerSector) * sectorsPerCluster; }
    // Clusters of the data area.
    uint32_t clusterCount() const;
    bool fat16() const { return !fat32 && clusterCount() >= 4085; }
    // The width of a FAT entry: 12, 16 or 32 bits (of which 28 number clusters).
    unsigned entryBits() const { return fat32 ? 32 : fat16() ? 16 : 12; }
    // The highest cluster number in use: the data area's last, or the last
    // whose entry the FAT holds when the FAT is shorter than the data area
    // needs (a cluster whose entry lies beyond the FAT is never numbered).
    // Meaningful when Mountable().
    uint32_t maxCluster() const;
    uint32_t clusters() const { return maxCluster() - 1u; }
    // Whether every FAT copy is written alike (FAT12, FAT16, and FAT32 unless
    // its flags say otherwise), and which copy is read.
    bool mirrored() const { return !fat32 || !(fat32Flags & 0x0080); }
    uint8_t activeFat() const { return mirrored() ? 0 : uint8_t(fat32Flags & 0x000F); }
    // Whether DOS can use the volume: some clusters, no more than its entries
    // can number, a FAT with room for at least one of them, and on FAT32 a
    // root directory among them and an active FAT among the copies.
    bool Mountable() const;
};

// Whether a parameter block is trusted only behind a jump instruction at
// the start of the sector (as the drives want it, to tell a boot sector
// from a master boot record), or also without one (as DOS reads it).
enum class BootJump { Required, Ignored };

// The parameter block of a boot sector that looks like a FAT volume's, or
// nothing (also when `sector` is too short to hold one).
std::optional<Bpb> ParseBpb(std::span<const uint8_t> sector, BootJump jump = BootJump::Required);

// A boot sector: jump, OEM name, parameter block with the extended block
// (volume serial number `serial`, no label), a start-up program that says
// the disk cannot start the system, and the 55AA mark. A FAT32 one has its
// FAT32 block (root directory at cluster 2, information sector and backup
// boot sector where the parameter block says).
std::vector<uint8_t> MakeBootSector(const Bpb& bpb, uint32_t serial = 0);

// An empty volume: boot sector, FAT copies with their media entries, and a
// zeroed root directory; the data area is zero too.
std::vector<uint8_t> MakeEmptyVolume(const Bpb& bpb, uint32_t serial = 0);
// The same volume up to its data area (everything of it that is not zero).
std::vector<uint8_t> MakeVolumeHead(const Bpb& bpb, uint32_t serial = 0);
// The parts of an empty volume that are not zero, each with its offset in
// the volume: for a FAT32 volume the reserved sectors (boot sector,
// information sector and their backups) and the first sector of each FAT
// (its first three entries: media, the clean-shutdown bits, the root's end
// mark); everything else, the root's cluster included, is zero. A volume of
// gigabytes is made from a few kilobytes.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> VolumePieces(const Bpb& bpb,
                                                                    uint32_t serial = 0);

// The parameter block of a standard diskette format.
Bpb DisketteBpb(const DisketteFormat& format);
// The parameter block of the standard diskette format that a DOS 1 media
// byte names, the one DOS assumes for a diskette without a parameter block
// (F9h names 720K and 1.2M: a medium of 2,400 sectors or more is a 1.2M).
std::optional<Bpb> BpbFromMediaByte(uint8_t media, uint32_t sectorsOnMedium);

// The parameter block of a hard-disk partition of `sectors` 512-byte
// sectors starting at `hiddenSectors`: FAT12 while it stays below 4085
// clusters with clusters of at most 8 sectors, FAT16 otherwise, with the
// smallest clusters (4 to 64 sectors) that keep it within 65,524 of them.
Bpb HardDiskBpb(uint32_t sectors, uint32_t hiddenSectors, uint16_t sectorsPerTrack, uint16_t heads);

// The parameter block of a FAT32 partition of `sectors` 512-byte sectors,
// laid out as mkfs.fat lays one out: clusters of 512 bytes up to 260 MB,
// 4 KB up to 8 GB, 8 KB up to 16 GB, 16 KB up to 32 GB and 32 KB beyond (by
// the volume's size in megabytes, rounded up); 32 reserved sectors (64 with
// clusters of 64 sectors, so that the data area starts on a cluster
// boundary) with the information sector at 1 and the backup boot sector at
// 6; two FATs, each a whole number of clusters long and just long enough
// for the clusters that follow them; the root directory at cluster 2.
Bpb Fat32Bpb(uint32_t sectors, uint32_t hiddenSectors, uint16_t sectorsPerTrack, uint16_t heads);

}  // namespace machine
