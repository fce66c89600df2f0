#pragma once
// The Locate service: every file of the selected drive whose name matches a
// name and extension argument (with "?" and "*"), found with the DOS
// directory search in the root and then in every sub-directory in tree
// order, listed page by page under a "Searching Path =" line per directory.

namespace quenbrix {

// Called by the main loop after the drive choice; returns on ESC in the
// argument entry or at the end of a listing.
void FileLocator();

}  // namespace quenbrix
