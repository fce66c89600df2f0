#pragma once
// Whole-file work on a drive for the image commands and the demo disks:
// putting a file in (with the directories it needs), getting one out, and
// making directories, each leaving nothing half-done behind when it fails.
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/dos/FileSystem.h"

namespace machine::dos {

class ImageWork {
public:
    // A request refused before or after DOS was asked (one line of text).
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit ImageWork(FileSystem& fs) : fs_(fs) {}

    // Writes `bytes` as the file at `path` (L:\DIR\NAME.EXT), making missing
    // directories. A file of that name is replaced only once the new one is
    // complete. Throws Refused or DosFailure; on failure nothing new is left.
    void Put(const std::string& path, const std::vector<uint8_t>& bytes, Stamp stamp,
             FileAttribute attributes);
    std::vector<uint8_t> Get(const std::string& path, Stamp& stamp);
    // Makes the directories of `path` that are missing: all of its
    // components, or all but the last. With `includingLast`, a last
    // component that already exists is refused. Returns the paths made.
    std::vector<std::string> MakeDirectories(const std::string& path, bool includingLast);

private:
    void Undo(const std::vector<std::string>& made);
    FileSystem& fs_;
};

}  // namespace machine::dos
