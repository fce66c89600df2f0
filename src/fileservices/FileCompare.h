#pragma once
// The FILE form of the Compare service: each marked file of the selected
// directory compared byte by byte with a file of the same or a new name in
// a second directory of any drive; sizes first, then every differing byte
// reported with its 512-byte block and its place in the block. Nothing is
// written.

namespace quenbrix {

// The main menu's "K" service in FILE mode. Runs until ESC in the file list.
void FileCompare();

}  // namespace quenbrix
