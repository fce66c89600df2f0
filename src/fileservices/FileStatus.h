#pragma once
// The Status service: one file's name, size, clusters, attributes, time and
// date; the four attributes Read Only, Hidden, System and Archive and the
// time and date may be changed and are written with "U". Prior and next
// files of the list are reached with the left and right arrows.

namespace quenbrix {

// Called by the main loop after the drive choice; returns when the user
// leaves the file list with ESC.
void FileStatus();

// The date word for a two-digit year as the date editor reads it: 80-99
// are 1980-1999, 00-79 are 2000-2079.
inline unsigned FullYear(unsigned twoDigits) {
    return twoDigits >= 80 ? 1900 + twoDigits : 2000 + twoDigits;
}

}  // namespace quenbrix
