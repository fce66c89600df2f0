/*
 * Finds other names for an image's bytes through /sys. A block device's /sys/dev/block entry leads
 * to the disk a partition lies on, or to a whole disk's partitions, and to a loop device's backing
 * file. A regular file is matched against every loop device's backing file by device and inode,
 * and each match brings that loop device's partitions too. Read errors end a search quietly, with
 * fewer aliases found.
 */
#include "machine/drives/ImageAliases.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace machine {

namespace {

namespace fs = std::filesystem;

// The first line of a small /sys file, or "".
std::string Line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "7:0" in a /sys "dev" file: the device number.
bool DeviceNumber(const fs::path& sysDirectory, uint64_t& number) {
    unsigned major = 0, minor = 0;
    // Both fields must be read; on a missing or malformed "dev" file `number` is left untouched.
    if (std::sscanf(Line(sysDirectory / "dev").c_str(), "%u:%u", &major, &minor) != 2) return false;
    number = uint64_t(makedev(major, minor));
    return true;
}

ImageAlias DeviceAlias(const fs::path& sysDirectory, const std::string& how, bool wider = false) {
    ImageAlias alias;
    alias.path = "/dev/" + sysDirectory.filename().string();
    // The result is not checked: an unreadable "dev" file leaves identity.first at 0, and
    // identity.second is 0 as for any block device.
    DeviceNumber(sysDirectory, alias.identity.first);
    alias.how = how;
    alias.wider = wider;
    return alias;
}

// The partitions a whole disk's /sys directory lists.
void AddPartitions(const fs::path& disk, const std::string& how, std::vector<ImageAlias>& out) {
    std::error_code ec;
    // With `ec`, an unreadable directory yields no entries instead of throwing.
    for (const fs::directory_entry& entry : fs::directory_iterator(disk, ec))
        if (fs::exists(entry.path() / "partition", ec))
            out.push_back(DeviceAlias(entry.path(), how));
}

// The file behind a loop device's /sys directory, when it has one.
void AddBackingFile(const fs::path& disk, bool wider, std::vector<ImageAlias>& out) {
    std::string backing = Line(disk / "loop" / "backing_file");
    struct stat st {};
    // A loop device with no backing file, or one that is gone or not a regular file, adds nothing.
    if (backing.empty() || ::stat(backing.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    out.push_back({backing,
                   {uint64_t(st.st_dev), uint64_t(st.st_ino)},
                   "the file behind /dev/" + disk.filename().string(),
                   wider});
}

}  // namespace

std::vector<ImageAlias> FindAliases(bool blockDevice, const Identity& identity) {
    std::vector<ImageAlias> found;
    std::error_code ec;
    if (blockDevice) {
        const dev_t number = dev_t(identity.first);
        // Resolving the symlink puts a partition's directory inside its disk's (8:1 gives
        // .../sda/sda1), so parent_path() below is the disk.
        const fs::path self = fs::canonical(
            "/sys/dev/block/" + std::to_string(major(number)) + ":" + std::to_string(minor(number)),
            ec);
        if (ec) return found;
        const bool partition = fs::exists(self / "partition", ec);
        const fs::path disk = partition ? self.parent_path() : self;
        if (partition) found.push_back(DeviceAlias(disk, "the disk it is a partition of", true));
        else AddPartitions(self, "a partition of it", found);
        // Behind a partition the backing file holds the whole disk, so it is wider and locked
        // shared only.
        AddBackingFile(disk, partition, found);
        return found;
    }
    // Every loop device whose backing file is this one.
    for (const fs::directory_entry& entry : fs::directory_iterator("/sys/block", ec)) {
        const fs::path disk = entry.path();
        std::string backing = Line(disk / "loop" / "backing_file");
        struct stat st {};
        if (backing.empty() || ::stat(backing.c_str(), &st) != 0) continue;
        // Only a backing file with this image's device and inode is the image itself.
        if (uint64_t(st.st_dev) != identity.first || uint64_t(st.st_ino) != identity.second)
            continue;
        found.push_back(DeviceAlias(disk, "a loop device over it"));
        AddPartitions(disk, "a partition of a loop device over it", found);
    }
    return found;
}

}  // namespace machine
