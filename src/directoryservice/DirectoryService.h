#pragma once
// The directory service: lists a directory of the selected drive with sizes,
// cluster counts, dates, times and attributes, scrolls, prints, filters and
// changes directory through the tree chooser.

namespace quenbrix {

// The main menu's "D" service. Runs until ESC.
void DirectoryService();

// F1 of the service: prints the heading rows, one line per listed entry and
// the totals line to the standard printer. ESC stops after the current line.
void PrintDirectoryList();

}  // namespace quenbrix
