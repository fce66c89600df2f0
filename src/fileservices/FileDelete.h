#pragma once
// The Delete service: every file marked in the selected directory's list is
// deleted through DOS, after a confirmation per file or one decision for
// all of them. Read-only, hidden and system files are deleted too: their
// attributes are cleared first.

namespace quenbrix {

// Called by the main loop after the drive choice; returns when the user
// leaves the file list with ESC.
void FileDelete();

}  // namespace quenbrix
