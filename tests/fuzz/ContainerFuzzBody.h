#pragma once
// One fuzzing run of the container readers Quenbrix has of its own: the
// bytes as an ImageDisk file (ReadImageDisk), and the same bytes as a VHD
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

inline void FuzzImageDisk(const uint8_t* data, size_t size) {
    std::vector<machine::ContainerTrack> tracks;
    std::string why;
    const bool read = machine::ReadImageDisk({data, size}, tracks, why);
    if (read != why.empty()) std::abort();
    for (const machine::ContainerTrack& t : tracks) {
        size_t bytes = 0;
        for (const machine::ContainerSector& s : t.sectors) bytes += size_t(128) << s.sizeCode;
        if (bytes != t.data.size() || t.cylinder >= 84 || t.head > 1) std::abort();
    }
}

inline void FuzzVhd(const uint8_t* data, size_t size) {
    // The bytes as a file: a memory file, so that the run touches no disk.
    const int fd = ::memfd_create("vhd", MFD_CLOEXEC);
    if (fd < 0) return;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    std::string error;
    auto image = machine::Image::Open("/proc/self/fd/" + std::to_string(fd), false, error);
    ::close(fd);
    if (!image || !machine::Vhd::Recognize(*image)) return;
    auto vhd = machine::Vhd::Open(*image, error);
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
    auto again = machine::Vhd::Open(*image, error);
    if (again && again->size() != disk) std::abort();
}

inline void RunOne(const uint8_t* data, size_t size) {
    FuzzImageDisk(data, size);
    FuzzVhd(data, size);
}

}  // namespace containerfuzz
