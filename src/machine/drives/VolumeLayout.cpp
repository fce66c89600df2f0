#include "machine/drives/VolumeLayout.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/DosRecords.h"

namespace machine {

namespace {

constexpr std::array<DisketteFormat, 7> kFormats{{
    {"160K", 163840, 40, 1, 8, 0xFE, 1, 64, 1},
    {"180K", 184320, 40, 1, 9, 0xFC, 1, 64, 2},
    {"320K", 327680, 40, 2, 8, 0xFF, 2, 112, 1},
    {"360K", 368640, 40, 2, 9, 0xFD, 2, 112, 2},
    {"720K", 737280, 80, 2, 9, 0xF9, 2, 112, 3},
    {"1.2M", 1228800, 80, 2, 15, 0xF9, 1, 224, 7},
    {"1.44M", 1474560, 80, 2, 18, 0xF0, 1, 224, 9},
}};

void Put16(uint8_t* b, uint16_t v) {
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* b, uint32_t v) {
    Put16(b, uint16_t(v));
    Put16(b + 2, uint16_t(v >> 16));
}
bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// The start-up program placed at offset 0x3E (loaded at 0000:7C00): prints
// the message through the BIOS teletype, waits for a key, and asks the BIOS
// to try the next boot device.
constexpr uint8_t kBootCode[] = {
    0x31, 0xC0,        // xor ax,ax
    0x8E, 0xD8,        // mov ds,ax
    0xBE, 0x5A, 0x7C,  // mov si,7C5Ah (the message)
    0xFC,              // cld
    0xAC,              // next: lodsb
    0x08, 0xC0,        // or al,al
    0x74, 0x09,        // jz wait
    0xB4, 0x0E,        // mov ah,0Eh
    0xBB, 0x07, 0x00,  // mov bx,0007h
    0xCD, 0x10,        // int 10h
    0xEB, 0xF2,        // jmp next
    0x30, 0xE4,        // wait: xor ah,ah
    0xCD, 0x16,        // int 16h
    0xCD, 0x19,        // int 19h
};
constexpr char kBootMessage[] =
    "\r\nNon-System disk or disk error\r\nReplace and press any key when ready\r\n";

}  // namespace

std::span<const DisketteFormat> DisketteFormats() { return kFormats; }

const DisketteFormat* DisketteFormatBySize(uint64_t bytes) {
    for (const auto& f : kFormats)
        if (f.bytes == bytes) return &f;
    return nullptr;
}

const DisketteFormat* DisketteFormatByName(std::string_view name) {
    for (const auto& f : kFormats) {
        if (f.name.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i)
            same = same && (f.name[i] == name[i] || (f.name[i] == 'K' && name[i] == 'k') ||
                            (f.name[i] == 'M' && name[i] == 'm'));
        if (same) return &f;
    }
    return nullptr;
}

const DisketteFormat* DisketteFormatByMedia(uint8_t media) {
    switch (media) {
        case 0xFE: return &kFormats[0];
        case 0xFC: return &kFormats[1];
        case 0xFF: return &kFormats[2];
        case 0xFD: return &kFormats[3];
        default: return nullptr;
    }
}

uint32_t Bpb::clusterCount() const {
    uint32_t first = firstDataSector();
    if (sectorsPerCluster == 0 || totalSectors <= first) return 0;
    return (totalSectors - first) / sectorsPerCluster;
}

uint32_t Bpb::maxCluster() const {
    const uint64_t fatBytes = uint64_t(sectorsPerFat) * bytesPerSector;
    const uint64_t entries = fat32 ? fatBytes / 4 : fat16() ? fatBytes / 2 : fatBytes * 2 / 3;
    if (entries < 3) return 1;
    // 28-bit numbers on FAT32, of which 0FFFFFF7h and above are marks.
    const uint64_t highest = fat32 ? 0x0FFFFFF6 : 0xFFFF;
    return uint32_t(std::min<uint64_t>({uint64_t(clusterCount()) + 1, entries - 1, highest}));
}

bool Bpb::Mountable() const {
    const uint32_t clusters = clusterCount();
    if (clusters < 1 || maxCluster() < 2) return false;
    if (!fat32) return clusters <= 65524;
    return rootCluster >= 2 && rootCluster <= maxCluster() && activeFat() < fatCount;
}

std::optional<Bpb> ParseBpb(std::span<const uint8_t> s, BootJump jump) {
    if (s.size() < sizeof(platform::BootSector)) return std::nullopt;
    const auto& boot = platform::RecordAt<platform::BootSector>(s.data());
    if (jump == BootJump::Required && boot.jump[0] != 0xEB && boot.jump[0] != 0xE9)
        return std::nullopt;
    const platform::BootParameters& p = boot.parameters;
    Bpb b;
    b.bytesPerSector = p.bytesPerSector;
    b.sectorsPerCluster = p.sectorsPerCluster;
    b.reservedSectors = p.reservedSectors;
    b.fatCount = p.fatCount;
    b.rootEntries = p.rootEntries;
    b.totalSectors = p.totalSectors;
    b.media = p.mediaDescriptor;
    b.sectorsPerFat = p.sectorsPerFat;
    b.sectorsPerTrack = p.sectorsPerTrack;
    b.heads = p.heads;
    b.hiddenSectors = p.hiddenSectors;
    // A FAT32 block: no 16-bit FAT size and no fixed root directory, and a
    // 32-bit FAT size at 24h.
    const auto& big = platform::RecordAt<platform::Fat32BootSector>(s.data());
    b.fat32 = p.sectorsPerFat == 0 && p.rootEntries == 0 && big.sectorsPerFat32 != 0;
    if (b.totalSectors == 0 || b.fat32) {
        // The 32-bit counts of DOS 3.31 and later.
        if (b.totalSectors == 0) b.totalSectors = boot.largeTotalSectors;
        b.hiddenSectors = uint32_t(p.hiddenSectors) | uint32_t(boot.hiddenSectorsHigh) << 16;
    }
    if (b.fat32) {
        b.sectorsPerFat = big.sectorsPerFat32;
        b.fat32Flags = big.flags;
        b.rootCluster = big.rootCluster;
        // FFFFh, like 0, says there is none.
        b.infoSector = big.infoSector == 0xFFFF ? 0 : big.infoSector;
        b.backupBootSector = big.backupBootSector == 0xFFFF ? 0 : big.backupBootSector;
        if (b.infoSector >= b.reservedSectors) b.infoSector = 0;
        if (b.backupBootSector >= b.reservedSectors) b.backupBootSector = 0;
    }
    if (!PowerOfTwo(b.bytesPerSector) || b.bytesPerSector < 128 || b.bytesPerSector > 4096)
        return std::nullopt;
    if (!PowerOfTwo(b.sectorsPerCluster)) return std::nullopt;
    if (b.reservedSectors == 0 || b.fatCount == 0 || b.fatCount > 4) return std::nullopt;
    if ((!b.fat32 && b.rootEntries == 0) || b.sectorsPerFat == 0 || b.media < 0xF0)
        return std::nullopt;
    if (uint64_t(b.reservedSectors) + uint64_t(b.fatCount) * b.sectorsPerFat >= b.totalSectors)
        return std::nullopt;
    if (b.totalSectors <= b.firstDataSector()) return std::nullopt;
    return b;
}

std::vector<uint8_t> MakeBootSector(const Bpb& bpb, uint32_t serial) {
    std::vector<uint8_t> s(bpb.bytesPerSector < 512 ? 512 : bpb.bytesPerSector, 0);
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    std::memcpy(&s[3], "QUENBRIX", 8);
    Put16(&s[0x0B], bpb.bytesPerSector);
    s[0x0D] = bpb.sectorsPerCluster;
    Put16(&s[0x0E], bpb.reservedSectors);
    s[0x10] = bpb.fatCount;
    Put16(&s[0x11], bpb.rootEntries);
    if (bpb.totalSectors <= 0xFFFF) {
        Put16(&s[0x13], uint16_t(bpb.totalSectors));
    } else {
        Put32(&s[0x20], bpb.totalSectors);
    }
    s[0x15] = bpb.media;
    Put16(&s[0x18], bpb.sectorsPerTrack);
    Put16(&s[0x1A], bpb.heads);
    Put32(&s[0x1C], bpb.hiddenSectors);
    // The extended block of later DOS versions (drive, signature 29h, serial
    // number, label, file-system name): the FAT tools of today read the
    // label field only when it is there. On FAT32 it follows the FAT32
    // block, 1Ch further on, and so does the start-up program.
    size_t extended = 0x24;
    if (bpb.fat32) {
        s[0x01] = 0x58;
        if (bpb.totalSectors <= 0xFFFF) {
            Put16(&s[0x13], 0);
            Put32(&s[0x20], bpb.totalSectors);
        }
        Put32(&s[0x24], bpb.sectorsPerFat);
        Put16(&s[0x28], bpb.fat32Flags);
        Put32(&s[0x2C], bpb.rootCluster);
        Put16(&s[0x30], bpb.infoSector);
        Put16(&s[0x32], bpb.backupBootSector);
        extended = 0x40;
    } else {
        Put16(&s[0x16], uint16_t(bpb.sectorsPerFat));
    }
    s[extended] = bpb.media == 0xF8 ? 0x80 : 0x00;
    s[extended + 2] = 0x29;
    Put32(&s[extended + 3], serial);
    std::memcpy(&s[extended + 7], "NO NAME    ", 11);
    std::memcpy(&s[extended + 0x12],
                bpb.fat32     ? "FAT32   "
                : bpb.fat16() ? "FAT16   "
                              : "FAT12   ",
                8);
    const size_t code = extended + 0x1A;
    std::memcpy(&s[code], kBootCode, sizeof kBootCode);
    // The code's `mov si` names the message that follows it.
    Put16(&s[code + 5], uint16_t(0x7C00 + code + sizeof kBootCode));
    std::memcpy(&s[code + sizeof kBootCode], kBootMessage, sizeof kBootMessage);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

std::vector<uint8_t> MakeEmptyVolume(const Bpb& bpb, uint32_t serial) {
    std::vector<uint8_t> volume = MakeVolumeHead(bpb, serial);
    volume.resize(size_t(bpb.totalSectors) * bpb.bytesPerSector, 0);
    return volume;
}

std::vector<uint8_t> MakeVolumeHead(const Bpb& bpb, uint32_t serial) {
    std::vector<uint8_t> volume(size_t(bpb.firstDataSector()) * bpb.bytesPerSector, 0);
    for (const auto& [offset, bytes] : VolumePieces(bpb, serial))
        if (offset + bytes.size() <= volume.size())
            std::memcpy(volume.data() + offset, bytes.data(), bytes.size());
    return volume;
}

std::vector<std::pair<uint64_t, std::vector<uint8_t>>> VolumePieces(const Bpb& bpb,
                                                                    uint32_t serial) {
    const uint32_t bps = bpb.bytesPerSector;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pieces;
    std::vector<uint8_t> reserved(size_t(bpb.reservedSectors) * bps, 0);
    std::vector<uint8_t> boot = MakeBootSector(bpb, serial);
    std::memcpy(reserved.data(), boot.data(), bps);
    if (bpb.fat32) {
        // The information sector: every cluster but the root's is free, and
        // the next one is looked for after it. The backup holds a copy of
        // the boot sector and of the information sector, and the sector
        // after each of them is marked as the end of a boot block.
        if (bpb.infoSector != 0) {
            uint8_t* info = reserved.data() + size_t(bpb.infoSector) * bps;
            Put32(info, platform::kFsInfoLeadSignature);
            Put32(info + 0x1E4, platform::kFsInfoStructSignature);
            Put32(info + 0x1E8, bpb.clusters() - 1);
            Put32(info + 0x1EC, bpb.rootCluster);
            Put32(info + 0x1FC, platform::kFsInfoTrailSignature);
        }
        if (bpb.backupBootSector != 0 && bpb.backupBootSector + 3u <= bpb.reservedSectors) {
            std::memcpy(reserved.data() + size_t(bpb.backupBootSector) * bps, reserved.data(),
                        size_t(3) * bps);
        }
    }
    pieces.emplace_back(0, std::move(reserved));
    const bool fat16 = bpb.fat16();
    for (unsigned copy = 0; copy < bpb.fatCount; ++copy) {
        std::vector<uint8_t> fat(bps, 0);
        fat[0] = bpb.media;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
        if (fat16) fat[3] = 0xFF;
        if (bpb.fat32) {
            // Entry 1 with the clean-shutdown bits, the root's end mark.
            Put32(&fat[0], 0x0FFFFF00u | bpb.media);
            Put32(&fat[4], 0x0FFFFFFF);
            Put32(&fat[4 * size_t(bpb.rootCluster)], 0x0FFFFFFF);
        }
        pieces.emplace_back((bpb.reservedSectors + uint64_t(copy) * bpb.sectorsPerFat) * bps,
                            std::move(fat));
    }
    return pieces;
}

Bpb DisketteBpb(const DisketteFormat& f) {
    Bpb b;
    b.bytesPerSector = 512;
    b.sectorsPerCluster = f.clusterSectors;
    b.reservedSectors = 1;
    b.fatCount = 2;
    b.rootEntries = f.rootEntries;
    b.totalSectors = f.totalSectors();
    b.media = f.media;
    b.sectorsPerFat = f.fatSectors;
    b.sectorsPerTrack = f.sectors;
    b.heads = f.heads;
    b.hiddenSectors = 0;
    return b;
}

std::optional<Bpb> BpbFromMediaByte(uint8_t media, uint32_t sectorsOnMedium) {
    for (const DisketteFormat& f : kFormats) {
        if (f.media != media) continue;
        if (media == 0xF9 && (f.totalSectors() >= 2400) != (sectorsOnMedium >= 2400)) continue;
        return DisketteBpb(f);
    }
    return std::nullopt;
}

Bpb HardDiskBpb(uint32_t sectors, uint32_t hiddenSectors, uint16_t sectorsPerTrack,
                uint16_t heads) {
    Bpb b;
    b.bytesPerSector = 512;
    b.reservedSectors = 1;
    b.fatCount = 2;
    b.rootEntries = 512;
    b.totalSectors = sectors;
    b.media = 0xF8;
    b.sectorsPerTrack = sectorsPerTrack;
    b.heads = heads;
    b.hiddenSectors = hiddenSectors;
    // Sizes the FAT for a cluster size and entry width; the FAT shrinks the
    // data area, so repeat until the size no longer changes.
    auto layout = [&](uint8_t clusterSectors, bool fat16) {
        b.sectorsPerCluster = clusterSectors;
        uint32_t fatSectors = 1;
        for (int round = 0; round < 16; ++round) {
            b.sectorsPerFat = fatSectors;
            uint32_t clusters = b.clusterCount();
            uint32_t fatBytes = fat16 ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
            uint32_t needed = (fatBytes + 511) / 512;
            if (needed == fatSectors) break;
            fatSectors = needed;
        }
        b.sectorsPerFat = fatSectors;
        return b.clusterCount();
    };
    for (uint8_t clusterSectors : {1, 2, 4, 8}) {
        if (layout(clusterSectors, false) < 4085) return b;
    }
    for (uint8_t clusterSectors : {4, 8, 16, 32, 64}) {
        uint32_t clusters = layout(clusterSectors, true);
        if (clusters >= 4085 && clusters <= 65524) return b;
    }
    return b;
}

Bpb Fat32Bpb(uint32_t sectors, uint32_t hiddenSectors, uint16_t sectorsPerTrack, uint16_t heads) {
    Bpb b;
    b.fat32 = true;
    b.bytesPerSector = 512;
    b.fatCount = 2;
    b.rootEntries = 0;
    b.totalSectors = sectors;
    b.media = 0xF8;
    b.sectorsPerTrack = sectorsPerTrack;
    b.heads = heads;
    b.hiddenSectors = hiddenSectors;
    b.rootCluster = 2;
    b.infoSector = 1;
    b.backupBootSector = 6;
    // The cluster size by the volume's size, as mkfs.fat chooses it.
    const uint64_t megabytes = (uint64_t(sectors) * 512 + (1u << 20) - 1) >> 20;
    b.sectorsPerCluster = megabytes < 260     ? 1
                          : megabytes < 8192  ? 8
                          : megabytes < 16384 ? 16
                          : megabytes < 32768 ? 32
                                              : 64;
    b.reservedSectors = b.sectorsPerCluster == 64 ? 64 : 32;
    // Each FAT just long enough for the clusters after both copies; the
    // FAT shrinks the data area, so repeat until its size settles.
    uint32_t fatSectors = 1;
    for (int round = 0; round < 32; ++round) {
        b.sectorsPerFat = fatSectors;
        const uint64_t clusters = b.clusterCount();
        const uint32_t needed = uint32_t(((clusters + 2) * 4 + 511) / 512);
        if (needed == fatSectors) break;
        fatSectors = needed;
    }
    // Settled or swinging between two sizes: the larger one holds them all.
    while (uint64_t(b.sectorsPerFat) * 128 < uint64_t(b.clusterCount()) + 2) ++b.sectorsPerFat;
    // Each FAT a whole number of clusters long, as mkfs.fat aligns them, so
    // that the data area starts on a cluster boundary.
    const uint32_t spc = b.sectorsPerCluster;
    b.sectorsPerFat = (b.sectorsPerFat + spc - 1) / spc * spc;
    return b;
}

}  // namespace machine
