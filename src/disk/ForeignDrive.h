#pragma once
// Drives that DOS does not read: what their first sectors hold (another
// system's file system, or an empty partition table), and the one line that
// tells the user so.
#include <cstdint>
#include <string>

#include "platform/DosRecords.h"

namespace quenbrix {

// Reads the first sectors of `drive` (0 = A) under SilentErrors and
// names what they hold: None for a FAT12/FAT16 boot sector, and also when
// they cannot be read; else the foreign kind (Unknown: none the program
// knows).
platform::ForeignVolume ProbeForeignVolume(uint8_t drive);

// "Drive D: holds a FAT32 volume, which Quenbrix does not read."
std::string ForeignDriveLine(uint8_t drive, platform::ForeignVolume kind);

// When `drive` holds a foreign volume: clears rows 8 to 10, shows its line
// at row 8 and "Press any key to return" at row 10, waits for a key, sets
// treeStale and returns to the main menu. Returns when it holds none;
// nothing is ever written to the drive.
void RefuseForeignDrive(uint8_t drive);

}  // namespace quenbrix
