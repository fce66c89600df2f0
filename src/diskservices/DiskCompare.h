#pragma once
// Disk compare: two diskettes compared track by track. As many tracks of
// the first as memory holds are read, then the same tracks of the second
// are read one at a time and compared; every differing byte is reported
// with its logical sector and displacement, and every sector that cannot
// be read is reported and left out. With one drive for both diskettes the
// user swaps them at every batch.
#include <cstdint>

namespace quenbrix {

// Compares the diskette in State().selectedDrive (the first) with the one
// in State().targetDrive (the second) and returns to the main loop.
void DiskCompare();

}  // namespace quenbrix
