#pragma once
// The DISK form of Rename: shows the selected drive's volume label and
// replaces it with a new one, or removes it. The old entry is removed in
// the root directory sector itself; the new label is made through DOS as a
// file with the volume-label attribute.

namespace quenbrix {

// Runs on the selected drive and returns to the main menu.
void VolumeLabelService();

// The path DOS is asked to create for an 11-character label: drive,
// ":\", the first 8 characters, ".", the last 3, blanks kept as they are
// (24 bytes with the terminator). Blanks in front of the label are left
// out first, since DOS takes a name that begins with a blank for no name.
void LabelCreatePath(char driveLetter, const char* label11, char* path24);

}  // namespace quenbrix
