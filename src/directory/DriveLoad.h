#pragma once
// The load of the selected drive that every service starts with.
#include <cstdint>

namespace quenbrix {

// What a load brings in.
enum class LoadScope : uint8_t {
    Whole,       // DriveInfo, the FAT, the tree of every directory, the root as current directory
    RootOnly,    // the same without the tree; the tree stays marked stale for the next service
    ParamsOnly,  // DriveInfo alone, without the reading message: no FAT, no directories
};

// Whether what an earlier load left in memory may be taken again.
enum class Reuse : uint8_t {
    IfUnchanged,  // when the tree is not marked stale and FatUnchanged says so
    Never,        // the drive is read afresh
};

// Obtains DriveInfo, reads the FAT, builds the tree, reads the root as the
// current directory (as far as `scope` says); or reuses all of it when
// `reuse` allows and FatUnchanged says so. Failures abandon the service.
void LoadDrive(LoadScope scope = LoadScope::Whole, Reuse reuse = Reuse::IfUnchanged);

}  // namespace quenbrix
