// --new-image FILE SIZE: a freshly formatted diskette image, or a hard-disk
// image with a master boot record and one FAT partition. The image is built
// in a temporary file beside FILE and moved into place only when complete.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "machine/ImageCommands.h"
#include "machine/drives/Image.h"
#include "machine/drives/VolumeLayout.h"

namespace machine {

namespace {

// The geometry given to new hard disks: 17 sectors per track and 4 heads,
// as the 10 and 20 MB disks of the time had.
constexpr uint32_t kDiskSectorsPerTrack = 17;
constexpr uint32_t kDiskHeads = 4;

void PutChs(uint8_t* at, uint32_t lba) {
    uint32_t cylinder = lba / (kDiskSectorsPerTrack * kDiskHeads);
    uint32_t head = lba / kDiskSectorsPerTrack % kDiskHeads;
    uint32_t sector = lba % kDiskSectorsPerTrack + 1;
    if (cylinder > 1023) cylinder = 1023;
    at[0] = uint8_t(head);
    at[1] = uint8_t(sector | (cylinder >> 8) << 6);
    at[2] = uint8_t(cylinder);
}

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// A hard disk of `megabytes` MB: the partition starts on the second track
// (cylinder 0, head 1) and ends with the last whole cylinder.
std::vector<uint8_t> MakeHardDisk(uint32_t megabytes, uint32_t serial) {
    uint32_t diskSectors = megabytes * 2048;
    uint32_t perCylinder = kDiskSectorsPerTrack * kDiskHeads;
    uint32_t start = kDiskSectorsPerTrack;
    uint32_t sectors = diskSectors / perCylinder * perCylinder - start;
    Bpb bpb = HardDiskBpb(sectors, start, kDiskSectorsPerTrack, kDiskHeads);

    std::vector<uint8_t> disk(size_t(diskSectors) * 512, 0);
    uint8_t* mbr = disk.data();
    // Start-up code of the master boot record: none; INT 18h tells the BIOS
    // that this disk does not start.
    mbr[0] = 0xCD;
    mbr[1] = 0x18;
    uint8_t* entry = mbr + 0x1BE;
    entry[0] = 0x80;  // the partition that starts the system
    PutChs(entry + 1, start);
    entry[4] = !bpb.fat16() ? 0x01 : sectors < 65536 ? 0x04 : 0x06;
    PutChs(entry + 5, start + sectors - 1);
    Put32(entry + 8, start);
    Put32(entry + 12, sectors);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    std::vector<uint8_t> volume = MakeEmptyVolume(bpb, serial);
    std::memcpy(disk.data() + size_t(start) * 512, volume.data(), volume.size());
    return disk;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

int NewImage(const std::string& path, const std::string& size, bool force, std::string& error) {
    std::vector<uint8_t> bytes;
    // A volume serial number from the clock, as DOS made them.
    uint32_t serial = uint32_t(::time(nullptr)) * 2654435761u;
    if (const DisketteFormat* format = DisketteFormatByName(size)) {
        bytes = MakeEmptyVolume(DisketteBpb(*format), serial);
    } else {
        uint32_t megabytes = 0;
        bool number =
            size.size() >= 2 && size.size() <= 3 && (size.back() == 'M' || size.back() == 'm');
        for (size_t i = 0; number && i + 1 < size.size(); ++i) {
            if (size[i] < '0' || size[i] > '9') number = false;
            else megabytes = megabytes * 10 + uint32_t(size[i] - '0');
        }
        if (!number || megabytes < 1 || megabytes > 32) {
            error = "--new-image: unknown size \"" + size +
                    "\" (use 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, or 1M to 32M)";
            return 2;
        }
        bytes = MakeHardDisk(megabytes, serial);
    }

    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && !force) {
        error = path + ": already exists (--force replaces it)";
        return 1;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file; it is left alone";
        return 1;
    }
    // An image another program has attached is not replaced under it: its
    // writes would go on into the file taken away. The lock is held until
    // the new image is in place.
    int held = -1;
    if (exists) {
        held = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) {
            std::string holder = LockHolder(uint64_t(st.st_dev), uint64_t(st.st_ino));
            ::close(held);
            error = path + " is in use by another program" +
                    (holder.empty() ? "" : " (" + holder + ")");
            return 1;
        }
    }
    struct Release {
        int fd;
        ~Release() {
            if (fd >= 0) ::close(fd);
        }
    } release{held};

    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return 1;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        if (force) {
            ok = ::rename(name.data(), path.c_str()) == 0;
            saved = errno;
        } else if (::link(name.data(), path.c_str()) == 0) {
            // link() refuses to replace a file that appeared meanwhile.
            ::unlink(name.data());
        } else if (errno == EEXIST) {
            ok = false;
            saved = EEXIST;
        } else {
            // A file system without hard links.
            ok = ::rename(name.data(), path.c_str()) == 0;
            saved = errno;
        }
    }
    if (!ok) {
        ::unlink(name.data());
        error = path + ": " +
                (saved == EEXIST ? "already exists (--force replaces it)" : std::strerror(saved));
        return 1;
    }
    return 0;
}

}  // namespace machine
