#pragma once
// Other names for the bytes of an image. A file and a loop device over it,
// a partition and the disk it lies on, are different files to the host,
// but a write through one changes what the other reads: two drives on them
// would overwrite each other's sectors as surely as two drives on one file,
// and a lock on one name does not keep a program off the other.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace machine {

// A file is named by its device and inode; a block device by its device
// number and inode 0, whatever node reaches it.
using Identity = std::pair<uint64_t, uint64_t>;

struct ImageAlias {
    std::string path;  // a name to open it by: "/dev/loop0", "/home/x.img"
    Identity identity;
    std::string how;  // "a loop device over it", "the file behind /dev/loop0" ...
    // It holds more than the image (the disk a partition lies on): another
    // program may still use the rest of it, so it is locked shared only.
    bool wider = false;
};

// What overlaps the image with `identity`: for a regular file, the loop
// devices over it and their partitions; for a block device, the disk a
// partition lies on, a whole disk's partitions, and the file behind a loop
// device (the loop device of a partition too). Found through /sys; empty
// where the host says nothing.
std::vector<ImageAlias> FindAliases(bool blockDevice, const Identity& identity);

}  // namespace machine
