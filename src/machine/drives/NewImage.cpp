// --new-image FILE SIZE: a freshly formatted diskette image, or a hard-disk
// image with a master boot record and one FAT partition (FAT32 above 2 GB
// or when asked for). The
// image is built in a temporary file beside FILE, as a sparse file whose
// empty data area is a hole, and moved into place only when complete.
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
#include "machine/drives/ContainerStream.h"
#include "machine/drives/DisketteContainer.h"
#include "machine/drives/Image.h"
#include "machine/drives/ImageFormat.h"
#include "machine/drives/Vhd.h"
#include "machine/drives/VolumeLayout.h"
#include "platform/DosRecords.h"

namespace machine {

namespace {

// The geometry given to new hard disks: 17 sectors per track and 4 heads,
// as the 10 and 20 MB disks of the time had, up to 32 MB; 63 sectors and
// 16 heads up to 504 MB (1,024 cylinders), and the 255 heads of a
// translating BIOS beyond.
struct DiskGeometry {
    uint32_t sectorsPerTrack, heads;
};
DiskGeometry GeometryFor(uint32_t megabytes) {
    if (megabytes <= 32) return {17, 4};
    if (megabytes <= 504) return {63, 16};
    return {63, 255};
}

void PutChs(uint8_t* at, uint32_t lba, const DiskGeometry& g) {
    uint32_t cylinder = lba / (g.sectorsPerTrack * g.heads);
    uint32_t head = lba / g.sectorsPerTrack % g.heads;
    uint32_t sector = lba % g.sectorsPerTrack + 1;
    // Beyond cylinder 1,023 the table holds the largest address it can.
    if (cylinder > 1023) {
        cylinder = 1023;
        head = g.heads - 1;
        sector = g.sectorsPerTrack;
    }
    at[0] = uint8_t(head);
    at[1] = uint8_t(sector | (cylinder >> 8) << 6);
    at[2] = uint8_t(cylinder);
}

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// A new image: its length and the pieces of it that are not zeros (the
// rest is left as holes of a sparse file).
struct NewDisk {
    uint64_t bytes = 0;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pieces;
    // A diskette container: written by LibDsk from these tracks instead.
    ImageFormat container;
    std::vector<ContainerTrack> tracks;
};

// The tracks of a freshly formatted diskette of `format` whose bytes are
// `volume`, as a container records them: sectors 1 to n of 512 bytes, the
// data rate of the format (high density for 1.2M and 1.44M).
std::vector<ContainerTrack> DisketteTracks(const DisketteFormat& format,
                                           const std::vector<uint8_t>& volume) {
    std::vector<ContainerTrack> tracks;
    const bool high = format.sectors >= 15;
    size_t at = 0;
    for (int c = 0; c < format.cylinders; ++c) {
        for (int h = 0; h < format.heads; ++h) {
            ContainerTrack t;
            t.cylinder = c;
            t.head = h;
            t.rate = high ? container::kHighDensity : container::kDoubleDensity;
            t.mode = container::kMfm;
            for (uint8_t s = 1; s <= format.sectors; ++s, at += 512) {
                t.sectors.push_back({uint8_t(c), uint8_t(h), s, 2, container::kGood});
                t.data.insert(t.data.end(), volume.begin() + long(at),
                              volume.begin() + long(at + 512));
            }
            tracks.push_back(std::move(t));
        }
    }
    return tracks;
}

// A hard disk of `megabytes` MB (`diskSectors` of it, when given): the
// partition starts on the second track (cylinder 0, head 1) and ends with
// the last whole cylinder. Its type says FAT12, FAT16 below 32 MB (04h),
// FAT16 of any size (06h) or FAT32 reached by logical block addresses (0Ch).
NewDisk MakeHardDisk(uint32_t megabytes, uint32_t serial, bool fat32, uint32_t diskSectors = 0) {
    const DiskGeometry g = GeometryFor(megabytes);
    if (diskSectors == 0) diskSectors = megabytes * 2048;
    uint32_t perCylinder = g.sectorsPerTrack * g.heads;
    uint32_t start = g.sectorsPerTrack;
    uint32_t sectors = diskSectors / perCylinder * perCylinder - start;
    Bpb bpb = fat32 ? Fat32Bpb(sectors, start, uint16_t(g.sectorsPerTrack), uint16_t(g.heads))
                    : HardDiskBpb(sectors, start, uint16_t(g.sectorsPerTrack), uint16_t(g.heads));

    std::vector<uint8_t> mbr(512, 0);
    // Start-up code of the master boot record: none; INT 18h tells the BIOS
    // that this disk does not start.
    mbr[0] = 0xCD;
    mbr[1] = 0x18;
    uint8_t* entry = mbr.data() + platform::kPartitionTableOffset;
    entry[0] = 0x80;  // the partition that starts the system
    PutChs(entry + 1, start, g);
    entry[4] = fat32             ? platform::kPartitionFat32Lba
               : !bpb.fat16()    ? platform::kPartitionFat12
               : sectors < 65536 ? platform::kPartitionFat16Small
                                 : platform::kPartitionFat16;
    PutChs(entry + 5, start + sectors - 1, g);
    Put32(entry + 8, start);
    Put32(entry + 12, sectors);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    NewDisk disk;
    disk.bytes = uint64_t(diskSectors) * 512;
    disk.pieces.emplace_back(0, std::move(mbr));
    // The pieces of the volume that are not zero: a few kilobytes even for
    // a FAT32 volume of gigabytes.
    for (auto& [offset, bytes] : VolumePieces(bpb, serial))
        disk.pieces.emplace_back(uint64_t(start) * 512 + offset, std::move(bytes));
    return disk;
}

// "100M", "2G", "32G": megabytes from 1 to kLargestFat32Megabytes; 0 when
// the text is no such size.
uint32_t Megabytes(const std::string& size) {
    if (size.size() < 2 || size.size() > 8) return 0;
    const char unit = size.back();
    uint32_t per = unit == 'M' || unit == 'm' ? 1 : unit == 'G' || unit == 'g' ? 1024 : 0;
    uint32_t value = 0;
    for (size_t i = 0; i + 1 < size.size(); ++i) {
        if (size[i] < '0' || size[i] > '9') return 0;
        value = value * 10 + uint32_t(size[i] - '0');
    }
    const uint64_t megabytes = uint64_t(value) * per;
    return megabytes >= 1 && megabytes <= kLargestFat32Megabytes ? uint32_t(megabytes) : 0;
}

bool WriteAll(int fd, uint64_t offset, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The image's length, with holes where nothing is written, then its pieces.
bool WriteDisk(int fd, const NewDisk& disk) {
    if (::ftruncate(fd, off_t(disk.bytes)) != 0) return false;
    for (const auto& [offset, bytes] : disk.pieces)
        if (!WriteAll(fd, offset, bytes)) return false;
    return true;
}

// A hard disk of `megabytes` MB in a dynamic VHD: the disk is the largest
// that a VHD's geometry describes exactly within that size, so that every
// program takes the same size from it.
NewDisk MakeVhd(uint32_t megabytes, uint32_t serial, bool fat32) {
    const uint64_t sectors = Vhd::GeometrySectors(uint64_t(megabytes) * 2048);
    NewDisk disk = MakeHardDisk(megabytes, serial, fat32, uint32_t(sectors));
    uint8_t unique[16];
    for (size_t i = 0; i < sizeof unique; ++i)
        unique[i] = uint8_t((serial * 2654435761u + i * 40503u) >> (i % 4 * 8));
    // VHD time stamps count seconds from 2000-01-01 00:00 UTC.
    const uint32_t since2000 = uint32_t(::time(nullptr) - 946684800);
    std::vector<uint8_t> file = Vhd::MakeDynamic(sectors * 512, disk.pieces, unique, since2000);
    NewDisk vhd;
    vhd.bytes = file.size();
    vhd.pieces.emplace_back(0, std::move(file));
    return vhd;
}

}  // namespace

int NewImage(const std::string& path, const std::string& size, bool force, std::string& error,
             unsigned fat) {
    NewDisk disk;
    // A volume serial number from the clock, as DOS made them.
    uint32_t serial = uint32_t(::time(nullptr)) * 2654435761u;
    const ImageFormat container = ContainerForName(path);
    const DisketteFormat* diskette = DisketteFormatByName(size);
    const uint32_t megabytes = diskette ? 0 : Megabytes(size);
    if (!diskette && !megabytes) {
        error = "--new-image: unknown size \"" + size +
                "\" (use 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, or 1M to 1024G)";
        return 2;
    }
    if (fat != 0 && fat != 32) {
        error = "--fat " + std::to_string(fat) +
                ": only 32 can be asked for (FAT12 and FAT16 are chosen by size)";
        return 2;
    }
    if (fat == 32 && (diskette || megabytes < kSmallestFat32Megabytes)) {
        error = "--new-image " + path + ": a FAT32 volume needs at least 33M, not " + size;
        return 2;
    }
    const bool fat32 = fat == 32 || megabytes > kLargestDiskMegabytes;
    if (container.kind == ImageKind::DisketteContainer) {
        if (!diskette) {
            error =
                "--new-image " + path + ": " + Named(container) +
                " image holds a diskette (160K, 180K, 320K, 360K, 720K, 1.2M or 1.44M), not a " +
                size + " hard disk";
            return 2;
        }
        if (std::string missing = ContainerHelperMissing(); !missing.empty()) {
            error = "--new-image " + path + ": " + missing;
            return 1;
        }
        disk.container = container;
        disk.tracks = DisketteTracks(*diskette, MakeEmptyVolume(DisketteBpb(*diskette), serial));
    } else if (container.kind == ImageKind::Vhd) {
        if (diskette) {
            error = "--new-image " + path + ": a VHD holds a hard disk (1M to 1024G), not a " +
                    size + " diskette";
            return 2;
        }
        disk = MakeVhd(megabytes, serial, fat32);
    } else if (diskette) {
        disk.pieces.emplace_back(0, MakeEmptyVolume(DisketteBpb(*diskette), serial));
        disk.bytes = disk.pieces.back().second.size();
    } else {
        disk = MakeHardDisk(megabytes, serial, fat32);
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
    std::string helperError;
    bool ok =
        ::fchmod(fd, 0666 & ~mask) == 0 &&
        (disk.tracks.empty() ? WriteDisk(fd, disk)
                             : CreateContainer(fd, disk.container, disk.tracks, helperError)) &&
        ::fsync(fd) == 0;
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
                (!helperError.empty() ? helperError
                 : saved == EEXIST    ? "already exists (--force replaces it)"
                                      : std::strerror(saved));
        return 1;
    }
    return 0;
}

}  // namespace machine
