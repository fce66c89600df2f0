#include "machine/drives/Image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "machine/PowerSwitch.h"

namespace machine {

namespace {

// Errors after which the image is opened again read-only: it may be one the
// user may not write (then write-protected), or a directory (then refused as
// no image below).
bool Denied(int error) {
    return error == EACCES || error == EROFS || error == EPERM || error == EISDIR;
}

// A FIFO or a terminal would otherwise keep open() waiting for a partner.
int OpenWithoutWaiting(const std::string& path, int flags) {
    return ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

std::unique_ptr<Image> Image::Open(const std::string& path, bool readOnly, std::string& error) {
    std::unique_ptr<Image> image(new Image);
    image->path_ = path;
    int fd = -1;
    if (!readOnly) {
        fd = OpenWithoutWaiting(path, O_RDWR);
        // An image the user may not write is attached write-protected.
        if (fd < 0 && Denied(errno)) readOnly = true;
    }
    if (fd < 0 && (readOnly || Denied(errno))) fd = OpenWithoutWaiting(path, O_RDONLY);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    image->fd_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        error = path + ": not a disk image file or block device";
        return nullptr;
    }
    // Reads and writes of a file or disk wait as they always do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Root may write anything; an image that nobody may write is still
    // meant to stay as it is.
    if (!readOnly && (st.st_mode & 0222) == 0) {
        readOnly = true;
        image->notice_ = path + " has no write permission: attached read-only";
    }
    image->readOnly_ = readOnly;
    image->device_ = uint64_t(st.st_dev);
    image->inode_ = uint64_t(st.st_ino);
    if (S_ISBLK(st.st_mode)) {
        image->device_ = uint64_t(st.st_rdev);
        image->inode_ = 0;
        uint64_t bytes = 0;
        // A diskette drive without a diskette has no size; it is read and
        // written through LibDsk's floppy driver, not at offsets.
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0 && major(st.st_rdev) != 2) {
            error = path + ": cannot get the size of the device: " + std::strerror(errno);
            return nullptr;
        }
        image->blockDevice_ = true;
        image->size_ = bytes;
    } else {
        image->size_ = uint64_t(st.st_size);
    }
    image->aliases_ = FindAliases(image->blockDevice_, image->identity());
    return image;
}

Image::~Image() {
    if (fd_ >= 0) ::close(fd_);
    for (int fd : aliasLocks_) ::close(fd);
}

bool Image::Lock(bool exclusive, std::string& error) {
    if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        locked_ = true;
        if (LockAliases(exclusive, error)) return true;
        ::flock(fd_, LOCK_UN);
        locked_ = false;
        return false;
    }
    if (errno != EWOULDBLOCK) {
        error = path_ + ": cannot lock the image: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string holder;
    if (::fstat(fd_, &st) == 0) holder = LockHolder(uint64_t(st.st_dev), uint64_t(st.st_ino));
    error = path_ + " is in use by another program" + (holder.empty() ? "" : " (" + holder + ")");
    return false;
}

bool Image::LockAliases(bool exclusive, std::string& error) {
    // The same program may hold an alias already (held here from an
    // earlier Lock): its lock is changed, not taken twice.
    const bool again = !aliasLocks_.empty();
    for (size_t i = 0; i < aliases_.size(); ++i) {
        const ImageAlias& alias = aliases_[i];
        const bool shared = !exclusive || alias.wider;
        int fd = again ? aliasLocks_[i] : -1;
        if (!again) {
            fd = ::open(alias.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            aliasLocks_.push_back(fd);
        }
        struct stat st {};
        if (fd >= 0 ? ::fstat(fd, &st) != 0 : ::stat(alias.path.c_str(), &st) != 0) continue;
        std::string holder;
        if (fd >= 0) {
            if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) continue;
            if (errno != EWOULDBLOCK) continue;
            holder = LockHolder(uint64_t(st.st_dev), uint64_t(st.st_ino));
        } else {
            // It cannot be opened here, so it cannot be locked either: a
            // program holding it stands in the way all the same.
            holder = LockHolder(uint64_t(st.st_dev), uint64_t(st.st_ino), shared);
            if (holder.empty()) continue;
        }
        error = path_ + " is in use by another program (" + (holder.empty() ? "" : holder + ", ") +
                "through " + alias.path + ", " + alias.how + ")";
        for (int held : aliasLocks_)
            if (held >= 0) ::close(held);
        aliasLocks_.clear();
        return false;
    }
    return true;
}

void Image::MakeReadOnly() {
    if (readOnly_) return;
    readOnly_ = true;
    if (!locked_) return;
    ::flock(fd_, LOCK_SH | LOCK_NB);
    for (int fd : aliasLocks_)
        if (fd >= 0) ::flock(fd, LOCK_SH | LOCK_NB);
}

void Image::Replace(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    ::close(fd_);
    fd_ = fd;
    device_ = uint64_t(st.st_dev);
    inode_ = uint64_t(st.st_ino);
    size_ = uint64_t(st.st_size);
    aheadLength_ = 0;
    lastReadEnd_ = ~uint64_t(0);
    // A new file has no other names yet.
    for (int held : aliasLocks_)
        if (held >= 0) ::close(held);
    aliasLocks_.clear();
    aliases_.clear();
}

std::string LockHolder(uint64_t device, uint64_t inode, bool writersOnly) {
    // Lines such as "3: FLOCK  ADVISORY  WRITE 4711 08:02:1234567 0 EOF";
    // a lock another program is waiting for has "->" after the number.
    std::ifstream locks("/proc/locks");
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(dev_t(device)),
                  minor(dev_t(device)), static_cast<unsigned long long>(inode));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind;
        if (kind == "->") continue;
        fields >> mode >> access >> pid >> file;
        if (file != wanted || (writersOnly && access != "WRITE")) continue;
        std::string name;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::getline(comm, name);
        return (name.empty() ? "" : name + ", ") + "process " + pid;
    }
    return "";
}

bool Image::Read(uint64_t offset, void* buffer, size_t length) const {
    if (offset > size_ || length > size_ - offset) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    const bool small = length <= kReadAheadBytes / 8;
    // A step over a few bytes (the record byte before each sector of an
    // ImageDisk file) goes on sequentially all the same.
    const bool sequential = offset >= lastReadEnd_ && offset - lastReadEnd_ <= kReadAheadGap;
    lastReadEnd_ = offset + length;
    if (small && aheadLength_ > 0 && offset >= aheadStart_ &&
        offset + length <= aheadStart_ + aheadLength_) {
        std::memcpy(out, ahead_.get() + (offset - aheadStart_), length);
        return true;
    }
    if (!small || !sequential) {
        aheadBytes_ = 0;
        return ReadAll(offset, out, length);
    }
    // The read-ahead starts small and doubles while the steps go on, so
    // that a lone step (the last part sector of a file after a long read,
    // the next sector of a directory) costs little.
    aheadBytes_ =
        aheadBytes_ == 0 ? kFirstReadAheadBytes : std::min(aheadBytes_ * 2, kReadAheadBytes);
    const size_t take = size_t(std::min<uint64_t>(std::max(aheadBytes_, length), size_ - offset));
    // Not zero-filled: each small page of the buffer is a page fault at its
    // first touch, and filling it with zeros would touch all 32 of them at
    // the first read of every run, where most runs read a few KB ahead.
    if (!ahead_) ahead_ = std::make_unique_for_overwrite<uint8_t[]>(kReadAheadBytes);
    aheadLength_ = 0;
    if (!ReadAll(offset, ahead_.get(), take)) return ReadAll(offset, out, length);
    aheadStart_ = offset;
    aheadLength_ = take;
    std::memcpy(out, ahead_.get(), length);
    return true;
}

bool Image::ReadAll(uint64_t offset, uint8_t* out, size_t length) const {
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

bool Image::WriteAll(uint64_t offset, const uint8_t* in, size_t length) {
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

bool Image::Write(uint64_t offset, const void* buffer, size_t length, size_t sectorBytes) {
    if (readOnly_) return false;
    aheadLength_ = 0;
    if (blockDevice_ && (offset > size_ || length > size_ - offset)) return false;
    auto* in = static_cast<const uint8_t*>(buffer);
    sectorBytes = std::max<size_t>(sectorBytes, 1);
    if (!power_) return WriteAll(offset, in, length);
    if (!power_->armed()) {
        if (!WriteAll(offset, in, length)) return false;
        power_->Count((length + sectorBytes - 1) / sectorBytes);
        return true;
    }
    // Armed: sector by sector, so the cut falls between two of them.
    while (length > 0) {
        size_t piece = std::min(length, sectorBytes);
        power_->BeforeWrite();
        if (!WriteAll(offset, in, piece)) return false;
        power_->Count();
        in += piece;
        offset += piece;
        length -= piece;
    }
    return true;
}

bool Image::Resize(uint64_t length) {
    if (readOnly_) return false;
    aheadLength_ = 0;
    if (power_) power_->BeforeWrite();
    if (blockDevice_) return length <= size_;
    if (::ftruncate(fd_, off_t(length)) != 0) return false;
    size_ = length;
    return true;
}

bool Image::Sync() { return readOnly_ || ::fsync(fd_) == 0; }

}  // namespace machine
