#pragma once
// One fuzzing run of the container readers Quenbrix has of its own: the
// bytes as an ImageDisk file (ReadImageDisk, and IndexImageDisk that must
// agree with it), and the same bytes as a VHD
// (Vhd::Open on an in-memory file), whose disk is then read at its start,
// its end and a few places the input chooses, and written at a few (a
// dynamic disk lays down new blocks). A crash, a hang, or any access
// outside the buffers is a finding; a damaged container must only be
// refused with a line that says why.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/drives/Image.h"
#include "machine/drives/ImageDisk.h"
#include "machine/drives/Vhd.h"

namespace containerfuzz {

// The bytes as an ImageDisk file, read whole from memory and indexed from
// the file (`image`): both ways must find the same tracks, and the bytes
// the index points at must be the bytes read.
inline void FuzzImageDisk(const uint8_t* data, size_t size, const machine::Image& image) {
    std::vector<machine::ContainerTrack> tracks, indexed;
    std::string why, whyIndexed;
    const bool read = machine::ReadImageDisk({data, size}, tracks, why);
    const bool index = machine::IndexImageDisk(image, indexed, whyIndexed);
    if (read != why.empty() || read != index || why != whyIndexed) std::abort();
    if (!read) return;
    if (tracks.size() != indexed.size()) std::abort();
    for (size_t t = 0; t < tracks.size(); ++t) {
        const machine::ContainerTrack& whole = tracks[t];
        if (whole.cylinder >= 84 || whole.head > 1) std::abort();
        size_t at = 0;
        for (size_t i = 0; i < whole.sectors.size(); ++i) {
            const machine::ContainerSector& s = indexed[t].sectors[i];
            if (s.dataAt && (s.dataAt + s.dataBytes > size ||
                             !std::equal(data + s.dataAt, data + s.dataAt + s.dataBytes,
                                         whole.data.begin() + long(at))))
                std::abort();
            at += size_t(128) << s.sizeCode;
        }
        if (at != whole.data.size()) std::abort();
    }
}

// The bytes as a VHD on `image`.
inline void FuzzVhd(const uint8_t* data, size_t size, machine::Image& image) {
    std::string error;
    if (!machine::Vhd::Recognize(image)) return;
    auto vhd = machine::Vhd::Open(image, error);
    if (!vhd) {
        if (error.empty()) std::abort();
        return;
    }
    const uint64_t disk = vhd->size();
    std::vector<uint8_t> sector(4096, 0x5A);
    auto place = [&](size_t i) {
        uint64_t pick = 0;
        for (size_t k = 0; k < 8 && i + k < size; ++k) pick = pick << 8 | data[i + k];
        return disk < sector.size() ? 0 : pick % (disk - sector.size() + 1) / 512 * 512;
    };
    if (disk >= sector.size()) {
        vhd->Read(0, sector.data(), sector.size());
        vhd->Read(disk - sector.size(), sector.data(), sector.size());
        for (size_t i = 0; i < 3; ++i) vhd->Read(place(i * 8), sector.data(), sector.size());
        // A few writes, some into blocks not laid down yet; the file grows
        // by at most a few blocks.
        for (size_t i = 0; i < 3; ++i) vhd->Write(place(24 + i * 8), sector.data(), 512);
    }
    // Whatever it has become, it reads as a VHD again.
    auto again = machine::Vhd::Open(image, error);
    if (again && again->size() != disk) std::abort();
}

inline void RunOne(const uint8_t* data, size_t size) {
    // The bytes as a file: a memory file, so that the run touches no disk.
    const int fd = ::memfd_create("container", MFD_CLOEXEC);
    if (fd < 0) return;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    std::string error;
    auto image = machine::Image::Open("/proc/self/fd/" + std::to_string(fd), false, error);
    ::close(fd);
    if (!image) return;
    FuzzImageDisk(data, size, *image);
    FuzzVhd(data, size, *image);
}

}  // namespace containerfuzz
