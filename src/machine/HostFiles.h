#pragma once
// The host files the program writes besides its images: the printer file,
// headless snapshots, files copied out of an image. An output is "-"
// (standard output), a regular file (which may not exist yet), /dev/null or
// a terminal; never one of the attached images, nor a FIFO, a disk or
// another device, whose writes a user would not expect or could not undo.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "machine/Config.h"

namespace machine {

using FileIdentity = std::pair<uint64_t, uint64_t>;  // device, inode

// The identities of the images a configuration names (those that exist).
std::set<FileIdentity> ImageIdentities(const Config& config);

// "" when `path` may be written as an output; else one line that names the
// option and the path and says why not. `standardOutput`: "-" stands for
// standard output here.
std::string CheckOutput(const std::string& option, const std::string& path,
                        const std::set<FileIdentity>& images, bool standardOutput);

// Opens an output for writing without waiting on it: a regular file is made
// when missing, and emptied (or appended to, with `append`); /dev/null and
// terminals are written as they are. Anything else is refused (-1, errno
// EINVAL). -1 with errno on failure.
int OpenOutput(const std::string& path, bool append);

// Writes all of `bytes` to `fd`; false with errno on failure.
bool WriteAllTo(int fd, const void* bytes, size_t length);

}  // namespace machine
