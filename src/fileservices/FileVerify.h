#pragma once
// The FILE form of Verify: every marked file read through DOS, 512 bytes at
// a time; when DOS reports a read error, the file's sectors are read again
// one by one along its cluster chain to find the first unreadable one. One
// scrolling line per file tells the progress and the result. Nothing is
// written.
#include <cstddef>

#include "core/ProgramState.h"

namespace quenbrix {

// Called by the main loop after the FILE/DISK choice and the drive.
void FileVerify();

// The DOS path of a file of the listed directory: the path part of
// State().selectedPath, "\" unless it ends in one, the name without its
// trailing blanks, "." and the extension when the extension is not blank.
// `out` holds `room` bytes; returns the length (0 when it does not fit).
size_t ListedFilePath(const DirEntry& entry, char* out, size_t room);

}  // namespace quenbrix
