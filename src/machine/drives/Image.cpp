#include "machine/drives/Image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace machine {

std::unique_ptr<Image> Image::Open(const std::string& path, bool readOnly, std::string& error) {
    std::unique_ptr<Image> image(new Image);
    image->path_ = path;
    int fd = -1;
    if (!readOnly) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        // An image the user may not write is attached write-protected.
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) readOnly = true;
    }
    if (fd < 0 && (readOnly || errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    image->fd_ = fd;
    image->readOnly_ = readOnly;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    image->device_ = uint64_t(st.st_dev);
    image->inode_ = uint64_t(st.st_ino);
    if (S_ISBLK(st.st_mode)) {
        image->device_ = uint64_t(st.st_rdev);
        image->inode_ = 0;
        uint64_t bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
            error = path + ": cannot get the size of the device: " + std::strerror(errno);
            return nullptr;
        }
        image->blockDevice_ = true;
        image->size_ = bytes;
    } else if (S_ISREG(st.st_mode)) {
        image->size_ = uint64_t(st.st_size);
    } else {
        error = path + ": not a disk image file or block device";
        return nullptr;
    }
    return image;
}

Image::~Image() {
    if (fd_ >= 0) ::close(fd_);
}

bool Image::Read(uint64_t offset, void* buffer, size_t length) const {
    if (offset > size_ || length > size_ - offset) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        ssize_t got = ::pread(fd_, out, length, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += uint64_t(got);
        length -= size_t(got);
    }
    return true;
}

bool Image::Write(uint64_t offset, const void* buffer, size_t length) {
    if (readOnly_) return false;
    if (blockDevice_ && (offset > size_ || length > size_ - offset)) return false;
    auto* in = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        ssize_t put = ::pwrite(fd_, in, length, off_t(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        in += put;
        offset += uint64_t(put);
        length -= size_t(put);
        if (offset > size_) size_ = offset;
    }
    return true;
}

bool Image::Resize(uint64_t length) {
    if (readOnly_) return false;
    if (blockDevice_) return length <= size_;
    if (::ftruncate(fd_, off_t(length)) != 0) return false;
    size_ = length;
    return true;
}

bool Image::Sync() { return readOnly_ || ::fsync(fd_) == 0; }

}  // namespace machine
