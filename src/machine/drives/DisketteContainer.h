#pragma once
// Diskette containers (ImageDisk, TeleDisk, CopyQM, CPCEMU DSK, ApriDisk,
// CFI ...), read and written by LibDsk in the helper program quenbrix-dsk
// (see ContainerStream.h). A container is read whole when it is attached;
// a changed one is written whole into a new file beside it, which then
// takes its name (renamed over it, locked before it is), so that at every
// moment the name holds the container as it was or as it is now.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/drives/Image.h"
#include "machine/drives/ImageFormat.h"

namespace machine {

// A sector's address field and what the container records of it.
struct ContainerSector {
    uint8_t cylinder = 0, head = 0, sector = 1, sizeCode = 2;
    uint8_t status = 0;  // container::kGood, kDataError, kMissing
    // Where a file holds its bytes as they are (0: it does not), how many
    // there are, and the byte a sector recorded as one byte repeated is
    // filled with; for a track whose bytes are left in the file.
    uint64_t dataAt = 0;
    uint16_t dataBytes = 0;
    uint8_t fill = 0;
};

// A track as a container holds it: its sectors in order, and their bytes
// one after the other (128 << sizeCode each; zeros for a sector without
// data), so that a diskette takes a track's bytes as they are.
struct ContainerTrack {
    int cylinder = 0, head = 0;
    uint8_t rate = 0, mode = 0;  // container::kDoubleDensity ..., kMfm or kFm
    std::vector<ContainerSector> sectors;
    std::vector<uint8_t> data;
};

// A change to write into a container: a track laid down anew (its address
// fields, every sector filled with `filler`), or sectors' bytes (in `data`,
// one after the other).
struct ContainerChange {
    bool format = false;
    int cylinder = 0, head = 0;
    uint8_t rate = 0, mode = 0;
    uint8_t filler = 0;
    std::vector<ContainerSector> sectors;
    std::vector<uint8_t> data;
};

// Whether this Quenbrix has its LibDsk helper; "" when it has, else why not.
std::string ContainerHelperMissing();

// Reads every track of the container `image` holds. False with one line in
// `error`; `damaged` says that the container itself is at fault (LibDsk
// failed on it, or stopped), not the helper's absence.
bool ReadContainer(const Image& image, const ImageFormat& format,
                   std::vector<ContainerTrack>& tracks, std::string& error, bool& damaged);

// Writes `changes` into the container `image` holds, through a new file
// beside it that replaces it (the image then refers to the new file, and
// holds its lock). False with one line in `error`, the container as it was.
bool WriteContainer(Image& image, const ImageFormat& format,
                    const std::vector<ContainerChange>& changes, std::string& error);

// A diskette drive that LibDsk reads and writes a sector at a time (a real
// drive, through its floppy driver; a container stands in for one in
// tests), through the helper, which runs as long as the drive is attached.
// Each call answers with a container::kDrive... status.
class DriveSession {
public:
    // nullptr with one line in `error` when the helper cannot start or
    // LibDsk cannot open the drive.
    static std::unique_ptr<DriveSession> Open(const Image& image, const std::string& libdsk,
                                              std::string& error);
    ~DriveSession();
    DriveSession(const DriveSession&) = delete;
    DriveSession& operator=(const DriveSession&) = delete;

    // `out` takes the sector's bytes (also when it reads with a data error).
    uint8_t Read(int cylinder, int head, const ContainerSector& id, std::span<uint8_t> out);
    uint8_t Write(int cylinder, int head, const ContainerSector& id, std::span<const uint8_t> in);
    uint8_t Format(int cylinder, int head, uint8_t rate, uint8_t mode, uint8_t filler,
                   const std::vector<ContainerSector>& ids);

private:
    struct Helper;
    explicit DriveSession(std::unique_ptr<Helper> helper);
    std::unique_ptr<Helper> helper_;
};

// Lays down a new container of `format` holding `tracks` in the empty file
// open as `fd` (--new-image makes it beside its target and renames it into
// place). False with one line in `error`.
bool CreateContainer(int fd, const ImageFormat& format, const std::vector<ContainerTrack>& tracks,
                     std::string& error);

}  // namespace machine
