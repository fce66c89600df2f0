#pragma once
// Walks along the cluster chains of the loaded FAT (FatTable.h) that stay
// inside the volume on a damaged FAT: sector by sector with one FAT lookup
// per cluster, the length of a chain that may stop early, and cluster by
// cluster.
#include <cstdint>

#include "disk/Volume.h"

namespace quenbrix {

// Follows a file's chain sector by sector: the logical sector of each
// relative sector in turn, as ChainSector gives it (also on a damaged FAT),
// with one FAT lookup per cluster instead of a walk from the chain's start.
class ChainCursor {
public:
    explicit ChainCursor(uint16_t startCluster) : start_(startCluster) {}
    uint32_t Sector(uint32_t relativeSector);

private:
    uint16_t start_;
    bool valid_ = false;
    uint32_t relative_ = 0;
    uint32_t logical_ = 0;
};

// How many sectors of the chain from `start` exist, counting up to `wanted`:
// wanted when the chain reaches its last one, else the count up to where
// the chain ends or meets a bad cluster (then `*stop` says which).
uint32_t SectorsInChain(uint16_t start, uint32_t wanted, uint32_t* stop);

// Calls visit(cluster) for every cluster of the chain from `start` in the
// loaded FAT. The walk ends after a cluster whose entry is an end or bad
// mark, below 2 or beyond the last cluster; a cluster whose entry is free
// belongs to no chain and ends the walk before it; and no walk takes more
// clusters than the volume has. So a damaged FAT can neither make it loop
// nor lead it out of the volume.
template <typename Visit>
void ForEachChainCluster(uint16_t start, Visit visit);

// ---- implementation of the template ----
// One step of the walk: the entry of `cluster` when it continues the chain,
// kChainStops when the chain ends after `cluster`, kChainFree when
// `cluster` itself is free.
inline constexpr uint32_t kChainStops = 0x10000, kChainFree = 0x10001;
uint32_t ChainStep(uint16_t cluster);

template <typename Visit>
void ForEachChainCluster(uint16_t start, Visit visit) {
    const uint32_t clusters = LoadedClusterCount();
    uint32_t cluster = start;
    if (cluster < 2 || cluster >= clusters + 2) return;
    for (uint32_t taken = 0; taken < clusters; ++taken) {
        const uint32_t next = ChainStep(uint16_t(cluster));
        if (next == kChainFree) return;
        visit(uint16_t(cluster));
        if (next == kChainStops) return;
        cluster = next;
    }
}

}  // namespace quenbrix
