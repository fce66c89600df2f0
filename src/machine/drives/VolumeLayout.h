#pragma once
// The standard diskette formats, the boot sector's parameter block, and the
// layout of an empty FAT12/FAT16 volume. Shared by the drives (to know what
// an image holds) and by the command that makes new images.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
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
// hidden and total sector counts) and the layout of the FAT volume it
// describes: the one description of a volume in the machine. The drives
// lay out diskettes and find bare volumes by it, DOS mounts volumes by it,
// and new images are made from it.
struct Bpb {
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 1;
    uint16_t reservedSectors = 1;
    uint8_t fatCount = 2;
    uint16_t rootEntries = 0;
    uint32_t totalSectors = 0;
    uint8_t media = 0xF8;
    uint16_t sectorsPerFat = 0;
    uint16_t sectorsPerTrack = 0;
    uint16_t heads = 0;
    uint32_t hiddenSectors = 0;

    uint32_t rootDirSector() const { return reservedSectors + uint32_t(fatCount) * sectorsPerFat; }
    uint32_t rootSectors() const {
        return (uint32_t(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    }
    uint32_t firstDataSector() const { return rootDirSector() + rootSectors(); }
    uint32_t clusterBytes() const { return uint32_t(bytesPerSector) * sectorsPerCluster; }
    // Clusters of the data area.
    uint32_t clusterCount() const;
    bool fat16() const { return clusterCount() >= 4085; }
    // The highest cluster number in use: the data area's last, or the last
    // whose entry the FAT holds when the FAT is shorter than the data area
    // needs (a cluster whose entry lies beyond the FAT is never numbered).
    // Meaningful when Mountable().
    uint16_t maxCluster() const;
    uint32_t clusters() const { return maxCluster() - 1u; }
    // Whether DOS can use the volume: some clusters, no more than 16-bit
    // entries can number, and a FAT with room for at least one of them.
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
// the disk cannot start the system, and the 55AA mark.
std::vector<uint8_t> MakeBootSector(const Bpb& bpb, uint32_t serial = 0);

// An empty volume: boot sector, FAT copies with their media entries, and a
// zeroed root directory; the data area is zero too.
std::vector<uint8_t> MakeEmptyVolume(const Bpb& bpb, uint32_t serial = 0);
// The same volume up to its data area (everything of it that is not zero).
std::vector<uint8_t> MakeVolumeHead(const Bpb& bpb, uint32_t serial = 0);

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

}  // namespace machine
