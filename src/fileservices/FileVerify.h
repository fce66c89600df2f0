#pragma once
// The FILE form of Verify: every marked file read through DOS, 512 bytes at
// a time; when DOS reports a read error, the file's sectors are read again
// one by one along its cluster chain to find the first unreadable one. One
// scrolling line per file tells the progress and the result. Nothing is
// written.

namespace quenbrix {

// Called by the main loop after the FILE/DISK choice and the drive.
void FileVerify();

}  // namespace quenbrix
