#pragma once
// Whole-file work on a drive for the image commands and the demo disks:
// putting a file in (with the directories it needs), getting one out, and
// making directories, each leaving nothing half-done behind when it fails.
// Names must fit DOS's 8.3 form as given: a longer one is refused, never
// cut to another file's name.
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/dos/FileSystem.h"

namespace machine::dos {

// The temporary names Put writes under ("QBPUT000.$$$" ...).
inline constexpr const char* kTemporaryPattern = "QBPUT???.$$$";

class ImageWork {
public:
    // A request refused before or after DOS was asked (one line of text).
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit ImageWork(FileSystem& fs) : fs_(fs) {}

    // Writes `bytes` as the file at `path` (L:\DIR\NAME.EXT), making missing
    // directories. The file is written whole under a temporary name in its
    // directory and then renamed, or replaces a file of that name (see
    // FileSystem::Replace), so an interruption never leaves a partial file
    // under the name. Temporaries an interrupted Put left in the directory
    // are removed first and named in notices(). Throws Refused or
    // DosFailure; on failure nothing new is left.
    void Put(const std::string& path, const std::vector<uint8_t>& bytes, Stamp stamp,
             FileAttribute attributes);
    std::vector<uint8_t> Get(const std::string& path, Stamp& stamp);
    // Makes the directories of `path` that are missing: all of its
    // components, or all but the last. With `includingLast`, a last
    // component that already exists is refused. Returns the paths made.
    std::vector<std::string> MakeDirectories(const std::string& path, bool includingLast);

    // Removes the temporaries interrupted Puts left anywhere on `drive`
    // (every directory, to a depth DOS paths can reach), named in
    // notices(). A directory that cannot be read is passed over.
    void RemoveLeftoversFromDrive(int drive);

    // What the work did beside what was asked, one line each.
    const std::vector<std::string>& notices() const { return notices_; }

private:
    void Undo(const std::vector<std::string>& made);
    // Removes the temporaries of interrupted Puts from a directory.
    void RemoveLeftovers(const std::string& folder);
    void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, Stamp stamp,
                    FileAttribute attributes, const std::string& full);
    FileSystem& fs_;
    std::vector<std::string> notices_;
};

}  // namespace machine::dos
