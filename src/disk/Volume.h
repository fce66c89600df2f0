#pragma once
// Facts of the loaded (selected) drive's volume, from its DriveInfo.
#include <cstdint>

#include "core/ProgramState.h"

namespace quenbrix {

// The selected drive's sector count.
inline uint32_t VolumeSectorCount() { return State().driveInfo.boot.totalSectors; }

// Clusters of the loaded drive (clusterLimit - 2).
inline uint32_t LoadedClusterCount() {
    const uint16_t limit = State().driveInfo.clusterLimit;
    return limit > 2 ? uint32_t(limit) - 2 : 0;
}

}  // namespace quenbrix
