#pragma once
// On-disk records and the layout of the loaded drive.
#include <cstdint>

namespace quenbrix {

#pragma pack(push, 1)
// Bytes 3 to 29 of a boot sector: the parameter block, copied as one piece.
struct BootParameters {
    char oemName[8];
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint16_t reservedSectors;
    uint8_t fatCount;
    uint16_t rootEntries;
    uint16_t totalSectors;
    uint8_t mediaDescriptor;
    uint16_t sectorsPerFat;
    uint16_t sectorsPerTrack;
    uint16_t heads;
    uint16_t hiddenSectors;
};
static_assert(sizeof(BootParameters) == 27);

// The 32-byte directory entry.
struct DirEntry {
    uint8_t name[8];
    uint8_t extension[3];
    uint8_t attributes;
    uint8_t reserved[10];
    uint16_t time;
    uint16_t date;
    uint16_t startCluster;
    uint32_t size;
};
static_assert(sizeof(DirEntry) == 32);
#pragma pack(pop)

enum DirAttribute : uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrVolume = 0x08,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

// First byte of a directory entry's name.
inline constexpr uint8_t kEntryNeverUsed = 0x00;
inline constexpr uint8_t kEntryDeleted = 0xE5;
inline constexpr uint8_t kEntryE5Escape = 0x05;
inline constexpr uint8_t kFormatterFill = 0xF6;

// Layout of the selected (loaded) drive. The boot parameter block comes
// first so that an accepted boot sector fills it with one copy.
struct DriveInfo {
    BootParameters boot{};
    uint8_t dosMediaByte = 0;
    uint16_t rootDirSector = 0;
    uint16_t rootSectors = 0;
    uint16_t firstDataSector = 0;
    uint16_t clusterLimit = 0;   // data clusters + 2
    uint32_t dataAreaBytes = 0;
    bool fat16 = false;
    uint8_t loadedDrive = 0;
};

}  // namespace quenbrix
