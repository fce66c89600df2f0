#pragma once
// View/Edit: one file, or the whole selected disk, shown a sector at a time
// as a dump of displacement, hex codes and characters (half a sector per
// screen), and for a file also as text; the sector on the screen can be
// handed to the sector editor.

namespace quenbrix {

// The two forms of the service; the main loop has asked FILE or DISK and
// the drive.
void ViewEditFile();
void ViewEditDisk();

}  // namespace quenbrix
