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
// hidden and total sector counts).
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

    uint32_t rootSectors() const {
        return (uint32_t(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    }
    uint32_t firstDataSector() const {
        return reservedSectors + uint32_t(fatCount) * sectorsPerFat + rootSectors();
    }
    uint32_t clusterCount() const;
    bool fat16() const { return clusterCount() >= 4085; }
};

// The parameter block of a boot sector that looks like a FAT volume's, or
// nothing. `sector` holds at least 512 bytes.
std::optional<Bpb> ParseBpb(std::span<const uint8_t> sector);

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

// The parameter block of a hard-disk partition of `sectors` 512-byte
// sectors starting at `hiddenSectors`: FAT12 while it stays below 4085
// clusters with clusters of at most 8 sectors, FAT16 otherwise, with the
// smallest clusters (4 to 64 sectors) that keep it within 65,524 of them.
Bpb HardDiskBpb(uint32_t sectors, uint32_t hiddenSectors, uint16_t sectorsPerTrack, uint16_t heads);

}  // namespace machine
