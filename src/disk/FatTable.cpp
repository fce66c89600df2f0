/*
 * Keeps FAT copy 1 of the loaded drive in the WorkBuffer and gives access to its entries. The
 * entry width lives in a flag of State().fatFlags that DetermineFatWidth sets from clusterLimit.
 * LoadFat and ChainSector call DetermineFatWidth, and every entry accessor reads the flag, so the
 * flag must match the drive before entries are read. FatEntryIn and SetFatEntryIn do the bit work
 * on any byte table and refuse offsets past its end. LoadFat fills the table, WriteFat writes it
 * to each copy, and FatUnchanged compares it with the disk one sector at a time.
 */
#include "disk/FatTable.h"

#include <cstring>
#include <string>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "disk/DiskArea.h"
#include "disk/Messages.h"
#include "disk/SectorIo.h"
#include "platform/Machine.h"
#include "screen/NumberFormat.h"

namespace quenbrix {

namespace {

constexpr uint16_t kFat16Threshold = 4086;

bool Fat16() { return State().fatFlags & kFat16; }

// Digits of a number without leading zeros.
std::string Digits(uint32_t value) {
    // Zero suppression leaves the places before the first digit as they
    // were: blanks.
    char field[10];
    std::memset(field, ' ', sizeof field);
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(value, field, sizeof field);
    size_t first = 0;
    while (first + 1 < sizeof field && (field[first] < '0' || field[first] > '9')) ++first;
    return std::string(field + first, sizeof field - first);
}

// "Its FAT and root directory need 131072 bytes; 98304 are free." under
// the memory message.
[[noreturn]] void RefuseFatForMemory(uint32_t needed, uint32_t free) {
    std::string detail(MessageText(Msg::DiskFatAndRootNeed));
    detail += Digits(needed);
    detail += MessageText(Msg::DiskBytesAnd);
    detail += Digits(free);
    detail += MessageText(Msg::DiskAreFree);
    RefuseForMemory(detail);
}

// A view of FatBytes() bytes from fatStart, so entry accesses stay inside one FAT copy.
WorkView<uint8_t> Table() { return ViewAt<uint8_t>(State().fatStart, FatBytes()); }

}  // namespace

uint16_t BadClusterValue() { return Fat16() ? kFat16Bad : kFat12Bad; }
uint16_t EndOfChainValue() { return Fat16() ? kFat16End : kFat12End; }

// For example, 9 sectors per FAT of 512 bytes give 4608 bytes.
uint32_t FatBytes() {
    const DriveParameters& b = State().driveInfo.boot;
    return uint32_t(b.sectorsPerFat) * b.bytesPerSector;
}

bool IsFat16(uint32_t clusterLimit) { return clusterLimit > kFat16Threshold; }

// Sets or clears the flag bit and driveInfo.fat16 together, so the two agree.
void DetermineFatWidth() {
    ProgramState& s = State();
    bool wide = IsFat16(s.driveInfo.clusterLimit);
    s.driveInfo.fat16 = wide;
    s.fatFlags = uint8_t(wide ? (s.fatFlags | kFat16) : (s.fatFlags & ~kFat16));
}

// A FAT16 entry sits at cluster * 2. A FAT12 entry takes a byte and a half at cluster + cluster /
// 2: cluster 2 reads bytes 3-4 and keeps the low 12 bits, while cluster 3 reads bytes 4-5 and
// shifts them right by 4.
uint16_t FatEntryIn(const uint8_t* table, uint32_t size, bool fat16, uint16_t cluster) {
    if (fat16) {
        uint32_t at = uint32_t(cluster) * 2;
        if (at + 1 >= size) return kFat16End;
        return uint16_t(table[at] | table[at + 1] << 8);
    }
    uint32_t at = uint32_t(cluster) + cluster / 2;
    if (at + 1 >= size) return kFat12End;
    uint16_t word = uint16_t(table[at] | table[at + 1] << 8);
    return (cluster & 1) ? uint16_t(word >> 4) : uint16_t(word & 0x0FFF);
}

// Writes only the entry's 12 bits. An odd cluster keeps the low nibble, which belongs to the even
// cluster before it; an even cluster keeps the high nibble, which belongs to the odd cluster after
// it.
void SetFatEntryIn(uint8_t* table, uint32_t size, bool fat16, uint16_t cluster, uint16_t value) {
    if (fat16) {
        uint32_t at = uint32_t(cluster) * 2;
        if (at + 1 >= size) return;
        table[at] = uint8_t(value);
        table[at + 1] = uint8_t(value >> 8);
        return;
    }
    uint32_t at = uint32_t(cluster) + cluster / 2;
    if (at + 1 >= size) return;
    uint16_t word = uint16_t(table[at] | table[at + 1] << 8);
    if (cluster & 1) word = uint16_t((word & 0x000F) | (value << 4));
    else word = uint16_t((word & 0xF000) | (value & 0x0FFF));
    table[at] = uint8_t(word);
    table[at + 1] = uint8_t(word >> 8);
}

uint16_t FatEntry(uint16_t cluster) {
    auto table = Table();
    return FatEntryIn(table.data(), uint32_t(table.size()), Fat16(), cluster);
}

void SetFatEntry(uint16_t cluster, uint16_t value) {
    auto table = Table();
    SetFatEntryIn(table.data(), uint32_t(table.size()), Fat16(), cluster, value);
}

// The need counts one FAT copy plus the root directory: 9 FAT sectors and 14 root sectors of 512
// bytes need 11776 bytes. treeStart is set even when the load fails, and a FAT of zero sectors
// counts as damaged.
FatLoad LoadFat() {
    ProgramState& s = State();
    const DriveParameters& b = s.driveInfo.boot;
    s.fatStart = 0;
    DetermineFatWidth();
    // The FAT and then the root directory lie in the WorkBuffer: when the
    // two do not fit (a FAT16 table takes up to 128 KB), say how much they
    // need before anything is read.
    const uint32_t needed = FatBytes() + uint32_t(s.driveInfo.rootSectors) * b.bytesPerSector;
    if (needed > WorkBufferBytes()) RefuseFatForMemory(needed, WorkBufferBytes());
    bool read = ReadSectors(s.driveInfo.loadedDrive, b.reservedSectors, b.sectorsPerFat,
                            WorkAt(s.fatStart));
    s.treeStart = s.fatStart + FatBytes();
    if (!read || b.sectorsPerFat == 0 ||
        platform::Memory::Byte(WorkAt(s.fatStart)) != s.driveInfo.dosMediaByte) {
        s.runFlags |= kTreeStale;
        return FatLoad::Damaged;
    }
    return FatLoad::Ok;
}

// The scan starts at cluster 2 at the lowest. A result of 0 can never be a data cluster, so it
// signals a full table.
uint16_t NextFreeCluster(uint16_t cluster) {
    const uint16_t limit = State().driveInfo.clusterLimit;
    auto table = Table();
    const bool wide = Fat16();
    for (uint32_t c = cluster < 2 ? 2 : cluster; c < limit; ++c)
        if (FatEntryIn(table.data(), uint32_t(table.size()), wide, uint16_t(c)) == 0)
            return uint16_t(c);
    return 0;
}

// Skips relativeSector / perCluster clusters along the chain and adds the remainder. With 2
// sectors per cluster, sector 5 skips 2 clusters and takes sector 1 of the third, at (cluster - 2)
// * 2 + 1 + firstDataSector.
uint32_t ChainSector(uint16_t startCluster, uint32_t relativeSector) {
    DetermineFatWidth();
    const DriveInfo& info = State().driveInfo;
    const uint8_t perCluster = info.boot.sectorsPerCluster;
    const uint16_t limit = info.clusterLimit;
    if (perCluster == 0 || limit <= 2) return ChainEnd;
    uint32_t clustersToSkip = relativeSector / perCluster;
    const uint32_t sectorInCluster = relativeSector % perCluster;
    // A chain never holds more clusters than the volume: a walk that would
    // go further runs round a cycle of a damaged FAT.
    if (clustersToSkip >= uint32_t(limit - 2)) return ChainEnd;

    const uint16_t bad = BadClusterValue();
    auto table = Table();
    const bool wide = Fat16();
    // Returns 0 for a usable data cluster. ChainBad and ChainEnd are both non-zero, so any other
    // result ends the walk.
    auto check = [&](uint16_t cluster) -> uint32_t {
        if (cluster == bad) return ChainBad;
        if (cluster > bad) return ChainEnd;
        // 0, 1 or beyond the last cluster inside a chain: a damaged FAT;
        // the chain is taken to end here.
        if (cluster < 2 || cluster >= limit) return ChainEnd;
        return 0;
    };
    uint16_t cluster = startCluster;
    if (uint32_t stop = check(cluster)) return stop;
    while (clustersToSkip > 0) {
        cluster = FatEntryIn(table.data(), uint32_t(table.size()), wide, cluster);
        if (uint32_t stop = check(cluster)) return stop;
        --clustersToSkip;
    }
    return uint32_t(cluster - 2) * perCluster + sectorInCluster + info.firstDataSector;
}

// Copy k starts at reservedSectors + k * sectorsPerFat, and every copy gets the same bytes from
// the table.
void WriteFat() {
    const ProgramState& s = State();
    const DriveParameters& b = s.driveInfo.boot;
    for (uint32_t k = 0; k < b.fatCount; ++k)
        WriteSectors(s.driveInfo.loadedDrive, b.reservedSectors + k * b.sectorsPerFat,
                     b.sectorsPerFat, WorkAt(s.fatStart));
}

// Reads copy 1 one sector at a time into the scratch sector and compares it with the matching
// slice of the table. It returns false at the first difference or failed read. A sector larger
// than the scratch buffer is refused before anything is read.
bool FatUnchanged() {
    const ProgramState& s = State();
    if (s.runFlags & kTreeStale) return false;
    if (s.selectedDrive != s.driveInfo.loadedDrive) return false;
    const DriveParameters& b = s.driveInfo.boot;
    if (b.bytesPerSector == 0 || b.bytesPerSector > kScratchSectorBytes) return false;
    const platform::FarPtr scratch = ScratchSector();
    for (uint32_t k = 0; k < b.sectorsPerFat; ++k) {
        if (!ReadSectors(s.selectedDrive, b.reservedSectors + k, 1, scratch)) return false;
        auto onDisk = platform::Memory::Span(scratch, b.bytesPerSector);
        const WorkView<uint8_t> inMemory = Table().Part(k * b.bytesPerSector, b.bytesPerSector);
        if (std::memcmp(onDisk.data(), inMemory.data(), b.bytesPerSector) != 0) return false;
    }
    return true;
}

}  // namespace quenbrix
