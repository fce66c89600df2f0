#pragma once
// The DISK form of Verify: every logical sector of the selected drive read,
// a track's worth at a time; each unreadable sector is reported with what
// it belongs to (system area, a file, a cluster marked bad, a free
// cluster), and a free one may be marked bad in every FAT copy at once.
#include <cstdint>

namespace quenbrix {

// Runs the service on the selected drive and returns to the main menu.
void DiskVerify();

// What an unreadable sector belongs to.
enum class SectorClass : uint8_t {
    SystemArea,  // boot sector, FATs, root directory
    Allocated,   // a cluster a file (or directory) uses
    AlreadyBad,  // a cluster marked bad
    Free,        // a free cluster: it may be marked bad
    NoCluster,   // past the last whole cluster of the volume: DOS never uses it
};
// The class of logical sector `sector` of the loaded drive, from its FAT
// in memory; the sector's cluster in `cluster` when it has one.
SectorClass ClassifySector(uint32_t sector, uint16_t* cluster);

}  // namespace quenbrix
