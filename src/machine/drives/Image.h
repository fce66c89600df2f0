#pragma once
// A disk image on the host: a regular file or a block device, read and
// written at byte offsets. Opened read-only when asked to, when the user may
// not write it, or when it has no write permission bit at all (which root
// could otherwise ignore); a read-only image is never written to. While a
// drive holds it, it carries an advisory lock (flock): shared when
// read-only, exclusive when writable, so that two programs never write one
// image at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/drives/ImageAliases.h"

namespace machine {

class PowerSwitch;

class Image {
public:
    // Opens `path` without waiting on it (a FIFO or a device that would
    // block is refused, not waited for) and checks that it is a regular file
    // or a block device before anything is read. nullptr with a one-line
    // `error` when it cannot be used.
    static std::unique_ptr<Image> Open(const std::string& path, bool readOnly, std::string& error);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    const std::string& path() const { return path_; }
    bool readOnly() const { return readOnly_; }
    bool blockDevice() const { return blockDevice_; }
    uint64_t size() const { return size_; }
    // Names the file or device itself, whatever path reached it.
    Identity identity() const { return {device_, inode_}; }
    // The other files and devices that reach its bytes (a loop device over
    // the file, the file behind a loop device, a partition's disk ...).
    const std::vector<ImageAlias>& aliases() const { return aliases_; }
    // Why the image is read-only although the user did not ask for it
    // ("x.img has no write permission: attached read-only"), or "".
    const std::string& notice() const { return notice_; }

    // Takes the lock, or changes the one held, without waiting, on the image
    // and on every alias (shared on one that holds more than the image).
    // False with "x.img is in use by another program (NAME, process N)"
    // when another holder is in the way, on the image or through an alias.
    bool Lock(bool exclusive, std::string& error);
    // From now on read-only; an exclusive lock becomes a shared one.
    void MakeReadOnly();

    // The open file, for a helper program that reads the image itself.
    int descriptor() const { return fd_; }
    // The image is now the file open as `fd` (a container written anew and
    // renamed over the old one), which the caller has locked as the old
    // one was: the old file is let go, and with it its lock.
    void Replace(int fd);

    // Every write is counted on `power` (which may cut the machine's power
    // after one of them); nullptr: not counted.
    void SetPowerSwitch(PowerSwitch* power) { power_ = power; }
    // The switch writes are counted on, for writes that reach the image by
    // another way than Write (a container held in memory); may be nullptr.
    PowerSwitch* power() const { return power_; }

    // Whole transfers only: false on a host error or a short read (a read
    // past the end of the image fails). A small read that starts where the
    // last one ended, or up to kReadAheadGap bytes after (a program stepping
    // through the disk sector by sector, or through a container's sectors)
    // takes the next kFirstReadAheadBytes with one host read, twice as many
    // each time the steps go on, up to kReadAheadBytes, and the reads that
    // follow are served from them; every write and resize through the image
    // drops them. No other program writes the image meanwhile: it is locked.
    bool Read(uint64_t offset, void* buffer, size_t length) const;
    static constexpr size_t kFirstReadAheadBytes = 4 * 1024;
    static constexpr uint64_t kReadAheadGap = 512;
    static constexpr size_t kReadAheadBytes = 128 * 1024;
    // `length` bytes as sectors of `sectorBytes`, each one counted on the
    // power switch.
    bool Write(uint64_t offset, const void* buffer, size_t length, size_t sectorBytes = 512);
    // Makes a regular file exactly `length` bytes long; a block device keeps
    // its size.
    bool Resize(uint64_t length);
    bool Sync();

private:
    Image() = default;
    bool LockAliases(bool exclusive, std::string& error);
    bool ReadAll(uint64_t offset, uint8_t* out, size_t length) const;
    bool WriteAll(uint64_t offset, const uint8_t* in, size_t length);

    std::string path_;
    int fd_ = -1;
    bool readOnly_ = false;
    bool blockDevice_ = false;
    bool locked_ = false;
    uint64_t size_ = 0;
    uint64_t device_ = 0, inode_ = 0;
    std::string notice_;
    std::vector<ImageAlias> aliases_;
    std::vector<int> aliasLocks_;  // descriptors that hold the aliases' locks
    PowerSwitch* power_ = nullptr;
    // The read-ahead: [aheadStart_, aheadStart_ + aheadLength_) of the image.
    mutable std::unique_ptr<uint8_t[]> ahead_;
    mutable uint64_t aheadStart_ = 0;
    mutable size_t aheadLength_ = 0;
    mutable size_t aheadBytes_ = 0;  // what the last read-ahead asked for
    mutable uint64_t lastReadEnd_ = ~uint64_t(0);
};

// Who holds a lock on the file with device `device` and inode `inode` (an
// exclusive one only, with `writersOnly`): "NAME, process N" from the
// kernel's lock table, or "" when unknown.
std::string LockHolder(uint64_t device, uint64_t inode, bool writersOnly = false);

}  // namespace machine
