/*
 * Steps through FAT cluster chains without trusting a damaged table. ChainCursor remembers its
 * last relative and logical sector, so the next sector costs one FAT lookup only at a cluster
 * boundary; any other request walks from the start through ChainSector. SectorsInChain uses
 * ChainSector to measure how much of a chain exists. ChainStep classifies one entry for
 * ForEachChainCluster.
 */
#include "disk/FatChain.h"

#include "core/ProgramState.h"
#include "disk/FatTable.h"

namespace quenbrix {

// With 4 sectors per cluster, after sector 4 a request for sector 5 returns the previous logical
// sector plus 1. A request for sector 8 starts a new cluster: the current cluster is worked out
// from the previous logical sector, and its FAT entry is read.
uint32_t ChainCursor::Sector(uint32_t relativeSector) {
    const DriveInfo& info = State().driveInfo;
    const uint32_t perCluster = info.boot.sectorsPerCluster;
    uint32_t logical = 0;
    if (valid_ && perCluster != 0 && relativeSector == relative_ + 1) {
        if (relativeSector % perCluster != 0) {
            logical = logical_ + 1;
        } else if (relativeSector / perCluster >= uint32_t(info.clusterLimit - 2)) {
            logical = ChainEnd;  // more clusters than the volume has: a cycle
        } else {
            const uint16_t cluster = uint16_t((logical_ - info.firstDataSector) / perCluster + 2);
            const uint16_t next = FatEntry(cluster);
            const uint16_t bad = BadClusterValue();
            if (next == bad) logical = ChainBad;
            else if (next > bad || next < 2 || next >= info.clusterLimit) logical = ChainEnd;
            else logical = uint32_t(next - 2) * perCluster + info.firstDataSector;
        }
    } else {
        logical = ChainSector(start_, relativeSector);
    }
    relative_ = relativeSector;
    logical_ = logical;
    // After an end or bad mark the cache is dropped, so the next call walks from the start.
    valid_ = logical != ChainEnd && logical != ChainBad;
    return logical;
}

// The sectors that exist form a prefix of the chain. With wanted 10 and a 6-sector chain, sector 9
// fails, the halving settles on 6, and *stop gets the mark for sector 6.
uint32_t SectorsInChain(uint16_t start, uint32_t wanted, uint32_t* stop) {
    *stop = 0;
    if (wanted == 0) return 0;
    const uint32_t last = ChainSector(start, wanted - 1);
    if (last != ChainEnd && last != ChainBad) return wanted;
    // The chain's sectors are a prefix: find its length by halving.
    uint32_t reached = 0, beyond = wanted - 1;  // sector `beyond` does not exist
    while (reached < beyond) {
        const uint32_t middle = reached + (beyond - reached) / 2;
        const uint32_t at = ChainSector(start, middle);
        if (at == ChainEnd || at == ChainBad) beyond = middle;
        else reached = middle + 1;
    }
    *stop = ChainSector(start, reached);
    return reached;
}

// Reads one logical sector into the buffer: 0, or the device error code.

uint32_t ChainStep(uint16_t cluster) {
    // Results above 0xFFFF can never be 16-bit FAT entries, so the two marks never collide with a
    // next cluster.
    const uint16_t entry = FatEntry(cluster);
    if (entry == 0) return kChainFree;
    if (entry < 2 || entry >= BadClusterValue() || uint32_t(entry) >= LoadedClusterCount() + 2)
        return kChainStops;
    return entry;
}

}  // namespace quenbrix
