#pragma once
// The load of the selected drive that every service starts with.

namespace quenbrix {

// Obtains DriveInfo, reads the FAT, builds the tree, reads the root as the
// current directory; or reuses all of it when FatUnchanged says so.
// Failures abandon the service.
void LoadDrive();

}  // namespace quenbrix
