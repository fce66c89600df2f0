#pragma once
// Undelete of a file: a deleted file is brought back by working on the FAT
// and the directory directly. DOS deletes a file by putting 0xE5 in the
// first byte of its name and freeing its clusters; the rest of the entry
// (start cluster, size) and the data stay where they were. The user picks
// the entry, gives back the lost first character, and the chain is rebuilt
// from the start cluster and the free clusters after it, or cluster by
// cluster while looking at each one's contents. Every FAT copy is written
// before the directory sector, so that a write that never happens leaves
// at worst clusters that no entry owns.
#include <cstdint>
#include <span>

#include "core/ProgramState.h"

namespace quenbrix {

// True when the entry's start cluster is a cluster of the volume whose FAT
// entry is 0 (free): the chain can be rebuilt from it.
bool AutomaticRecoveryPossible(const DirEntry& entry);

// Rows 5 to 24, below the information line, cleared: every step of the
// service draws its questions and messages there.
void ClearWorkRows();

// Clusters a file of `size` bytes occupies; at least 1.
uint32_t ClustersNeeded(uint32_t size);

enum class Recovery : uint8_t { Done, NotDone };

// Builds the chain from the start cluster and the next free clusters after
// it (clustersNeeded in all), puts State().newName[0] into the entry and
// writes. NotDone, with "Cluster chain in use" shown and nothing changed,
// when the start cluster is taken or too few free clusters follow it.
Recovery RecoverAutomatically(DirEntry& entry, uint32_t clustersNeeded);

// The cluster-by-cluster screen. Done when the file was saved, NotDone when
// the user left with ESC (nothing changed).
Recovery RecoverManually(DirEntry& entry);

// Writes the FAT to every copy, then the one directory sector that holds
// `entry` (an entry of the current directory in memory). Sets treeStale
// first, so that a write abandoned through the error box leaves nothing in
// memory that the next service could take for the disk.
void WriteRecovery(const DirEntry& entry);

// ---- the pieces of the recoveries, for their callers and tests ----

#pragma pack(push, 1)
// One cluster of the manual list, as it lies in the WorkBuffer.
struct ListedCluster {
    uint16_t number;
};
#pragma pack(pop)

// Whether the first `needed` clusters of the automatic chain from `start`
// can be had: `start` itself, then each time the next free cluster above
// the one before.
bool AutomaticChainFits(uint16_t start, uint32_t needed);

// The cluster the manual screen offers after `current`: the first free
// cluster from `current` on that is not already `chosen`, searching again
// from cluster 2 when none is left up to the end of the volume; 0 when
// there is none at all.
uint16_t NextOfferedCluster(uint32_t current, std::span<const ListedCluster> chosen);

// Links `clusters` in the FAT in memory, in that order, the last one ending
// the chain.
void LinkChain(std::span<const ListedCluster> clusters);

// The size a manually recovered file is given: its old size when the chosen
// clusters can hold it, else all of their bytes (count x cluster bytes), so
// that size and chain always agree.
uint32_t ManualSize(uint32_t oldSize, uint32_t clusterCount);

}  // namespace quenbrix
