#pragma once
// The boot records of every format Format offers, as the DOS diskette
// formats (and mformat, for 720K and 1.44M) lay them out, and the first 64
// bytes of the boot sector built from them: shared by the tests of the
// tables and of the formatted images.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "diskservices/Format.h"

namespace formatrecords {

using quenbrix::FormatId;

struct RecordCase {
    FormatId id;
    uint8_t sectorsPerCluster;
    uint16_t rootEntries, totalSectors;
    uint8_t media, sectorsPerFat, sectorsPerTrack, heads;
    std::array<uint8_t, 3> root, data;
    uint16_t firstDataSector;
};

// The five formats as the DOS diskette formats lay them out; 720K and
// 1.44M as mformat -f 720 / -f 1440 makes them.
inline const RecordCase kRecords[] = {
    {FormatId::K160, 1, 64, 320, 0xFE, 1, 8, 1, {0, 0, 4}, {0, 0, 8}, 7},
    {FormatId::K320, 2, 112, 640, 0xFF, 1, 8, 2, {0, 0, 4}, {0, 1, 3}, 10},
    {FormatId::K180, 1, 64, 360, 0xFC, 2, 9, 1, {0, 0, 6}, {1, 0, 1}, 9},
    {FormatId::K360, 2, 112, 720, 0xFD, 2, 9, 2, {0, 0, 6}, {0, 1, 4}, 12},
    {FormatId::M12, 1, 224, 2400, 0xF9, 7, 15, 2, {0, 1, 1}, {0, 1, 15}, 29},
    {FormatId::K720, 2, 112, 1440, 0xF9, 3, 9, 2, {0, 0, 8}, {0, 1, 6}, 14},
    {FormatId::M144, 1, 224, 2880, 0xF0, 9, 18, 2, {0, 1, 2}, {0, 1, 16}, 33},
};

// Bytes 0 to 3Fh of the boot sector of a format, as laid out for it: the
// jump to 40h, the OEM name and parameter block, the parameter overrides at
// 20h (the last sector number of the longest track, the head settle time),
// the boot locations at 30h, and 0 in every other byte (no extended block:
// the label lives in the root directory only).
inline std::array<uint8_t, 64> BootSectorHead(const RecordCase& c) {
    std::array<uint8_t, 64> b{};
    auto put16 = [&](size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    b[0] = 0xEB;
    b[1] = 0x3E;
    b[2] = 0x90;
    std::memcpy(&b[3], "Quenbrix", 8);
    put16(0x0B, 512);
    b[0x0D] = c.sectorsPerCluster;
    put16(0x0E, 1);
    b[0x10] = 2;
    put16(0x11, c.rootEntries);
    put16(0x13, c.totalSectors);
    b[0x15] = c.media;
    put16(0x16, c.sectorsPerFat);
    put16(0x18, c.sectorsPerTrack);
    put16(0x1A, c.heads);
    b[0x24] = c.sectorsPerTrack > 15 ? c.sectorsPerTrack : 0x0F;
    b[0x29] = 0x01;
    std::copy(c.root.begin(), c.root.end(), &b[0x30]);
    std::copy(c.data.begin(), c.data.end(), &b[0x33]);
    put16(0x36, c.firstDataSector);
    return b;
}

// The record of a format.
inline const RecordCase& RecordOf(FormatId id) {
    for (const RecordCase& c : kRecords)
        if (c.id == id) return c;
    return kRecords[0];
}

}  // namespace formatrecords
