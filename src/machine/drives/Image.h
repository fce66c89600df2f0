#pragma once
// A disk image on the host: a regular file or a block device, read and
// written at byte offsets. Opened read-only when asked to, or when the user
// may not write it; a read-only image is never written to.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace machine {

class Image {
public:
    // Opens `path`; nullptr with a one-line `error` when it cannot be read.
    static std::unique_ptr<Image> Open(const std::string& path, bool readOnly, std::string& error);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    const std::string& path() const { return path_; }
    bool readOnly() const { return readOnly_; }
    bool blockDevice() const { return blockDevice_; }
    uint64_t size() const { return size_; }
    // Names the file or device itself, whatever path reached it.
    std::pair<uint64_t, uint64_t> identity() const { return {device_, inode_}; }

    // Whole transfers only: false on a host error or a short read (a read
    // past the end of the image fails).
    bool Read(uint64_t offset, void* buffer, size_t length) const;
    bool Write(uint64_t offset, const void* buffer, size_t length);
    // Makes a regular file exactly `length` bytes long; a block device keeps
    // its size.
    bool Resize(uint64_t length);
    bool Sync();

private:
    Image() = default;
    std::string path_;
    int fd_ = -1;
    bool readOnly_ = false;
    bool blockDevice_ = false;
    uint64_t size_ = 0;
    uint64_t device_ = 0, inode_ = 0;
};

}  // namespace machine
