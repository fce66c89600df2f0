#pragma once
// The FILE form of the Rename service: each file marked in the selected
// directory's list, in list order, gets a new name and extension, confirmed
// and given through DOS in place.

namespace quenbrix {

// Called by the main loop after the FILE/DISK choice and the drive choice;
// returns when the user leaves the file list with ESC.
void FileRename();

}  // namespace quenbrix
