#pragma once
// The selected drive's file allocation table held in memory: FAT copy 1 at
// State().fatStart in the WorkBuffer, in the disk's own format, with 12- or
// 16-bit entries.
#include <cstdint>

namespace quenbrix {

// Results of ChainSector besides a logical sector number. Sector numbers
// are 32-bit, so these never collide with a sector of the volume.
inline constexpr uint32_t ChainBad = 0xFFFFFFF7u;  // the chain runs into a bad cluster
inline constexpr uint32_t ChainEnd = 0xFFFFFFFFu;  // the chain ends before the sector

// Entry values in the current width.
inline constexpr uint16_t kFat12Bad = 0xFF7, kFat12End = 0xFFF;
inline constexpr uint16_t kFat16Bad = 0xFFF7, kFat16End = 0xFFFF;
uint16_t BadClusterValue();  // 0xFF7 or 0xFFF7
uint16_t EndOfChainValue();  // 0xFFF or 0xFFFF (the value written)

enum class FatLoad : uint8_t { Ok, Damaged };

// Reads FAT copy 1 into the start of the WorkBuffer (fatStart = 0, treeStart
// = its end) and checks its first byte against DOS's media byte; Damaged
// (with treeStale set) when they differ, or when the read failed under
// SilentErrors. Decides the entry width. A FAT that does not fit below
// workTop gets the memory message of ReadSectors (ReturnToMenu).
FatLoad LoadFat();

// Sets bit 7 of State().fatFlags (and driveInfo.fat16) for the loaded
// drive's entry width.
void DetermineFatWidth();
// The rule: 16-bit entries when clusterLimit (data clusters + 2) is above
// 4086, that is from 4085 data clusters on, the count by which DOS and
// every formatter choose the width. (Dividing totalSectors by
// sectorsPerCluster instead counts the FAT and directory sectors as
// clusters and takes a small FAT12 volume for FAT16.)
bool IsFat16(uint32_t clusterLimit);

// One entry in the current width. An entry beyond the table in memory reads
// as end of chain; writing one is ignored.
uint16_t FatEntry(uint16_t cluster);
void SetFatEntry(uint16_t cluster, uint16_t value);

// The first cluster from `cluster` upward (below clusterLimit) whose entry
// is 0; 0 when there is none.
uint16_t NextFreeCluster(uint16_t cluster);

// The logical sector of sector `relativeSector` (from 0) of the file or
// directory starting at `startCluster`, or ChainBad / ChainEnd. On a damaged
// FAT the walk ends (ChainEnd) at an entry of 0 or 1, at one at or above
// clusterLimit, and once it would take more clusters than the volume has (a
// cycle), so a caller stepping through sectors always reaches an end.
uint32_t ChainSector(uint16_t startCluster, uint32_t relativeSector);

// Writes the table to every FAT copy, in order.
void WriteFat();

// True when the table (and the tree built from it) still describe the
// selected drive: treeStale clear, the drive is loadedDrive, and FAT copy 1
// on the disk equals the table byte for byte.
bool FatUnchanged();

// Bytes of one FAT copy (sectorsPerFat x bytesPerSector).
uint32_t FatBytes();

// The same operations on a table held anywhere (used by the above and by
// tests): `table` of `size` bytes.
uint16_t FatEntryIn(const uint8_t* table, uint32_t size, bool fat16, uint16_t cluster);
void SetFatEntryIn(uint8_t* table, uint32_t size, bool fat16, uint16_t cluster, uint16_t value);

}  // namespace quenbrix
