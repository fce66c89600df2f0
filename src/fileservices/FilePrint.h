#pragma once
// The Print service: the marked files of the selected directory go to the
// printer one after another, each as text (tabs expanded) or as a dump of
// every 512-byte block in hexadecimal and characters, or are skipped.
// Printing can be suspended with ESC, then resumed, cut short for the
// current file, or ended.

namespace quenbrix {

// Called by the main loop after the drive choice; returns when the user
// leaves the file list with ESC.
void FilePrint();

}  // namespace quenbrix
