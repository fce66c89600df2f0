#pragma once
// The undelete service: the list of deleted files or sub-directories of a
// directory, the lost first character of the chosen one's name, and its
// recovery (FileUndelete.h, SubdirectoryUndelete.h).

namespace quenbrix {

// The main menu's "U" service, after FILE or SUB-DIRECTORY and the drive
// were chosen. Runs until ESC in the list of deleted entries; in the
// SUB-DIRECTORY form it ends after one sub-directory.
void UndeleteService();

}  // namespace quenbrix
