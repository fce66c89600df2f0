#pragma once
// An image file for the fuzz targets that attach their input as a drive of
// the machine: an anonymous file in memory, reached by a path, that each
// run fills anew (Drives::AttachAgain then attaches it again).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzimage {

struct ImageFile {
    int fd = -1;
    std::string path;

    // Holds `first` (zeros after it up to `length` bytes) until the first run.
    ImageFile(const std::vector<uint8_t>& first, uint64_t length) {
        fd = ::memfd_create("fuzz.img", 0);
        if (fd < 0) std::abort();
        path = "/proc/self/fd/" + std::to_string(fd);
        Fill(first.data(), first.size(), length);
    }
    ~ImageFile() { ::close(fd); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // `size` bytes of `data`, then zeros up to `length` bytes (a sparse file).
    void Fill(const uint8_t* data, size_t size, uint64_t length) {
        if (::ftruncate(fd, 0) != 0 || (size && ::pwrite(fd, data, size, 0) != ssize_t(size)) ||
            ::ftruncate(fd, off_t(length)) != 0)
            std::abort();
    }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes(size_t(::lseek(fd, 0, SEEK_END)));
        if (!bytes.empty() && ::pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            bytes.clear();
        return bytes;
    }
};

}  // namespace fuzzimage
