#pragma once
// Disk copy: a whole diskette copied track by track. As many tracks of the
// source as free memory holds are read, then each is formatted with the
// source's layout on the target and written, until the last track. With
// one drive for both diskettes the user swaps them at every pass.

namespace quenbrix {

// Copies the diskette in State().selectedDrive onto the one in
// State().targetDrive and returns to the main loop.
void DiskCopy();

}  // namespace quenbrix
