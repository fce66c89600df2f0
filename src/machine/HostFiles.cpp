/*
 * Vets and opens the host files written as outputs. ImageIdentities collects the device and inode
 * pairs of the configured images. CheckOutput uses them up front to refuse an image, a directory
 * or an unexpected device, with a one-line reason. OpenOutput repeats the file-type test on the
 * descriptor it actually opened and only then truncates, and WriteAllTo loops until every byte is
 * written.
 */
#include "machine/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "machine/drives/ImageAliases.h"

namespace machine {

namespace {

// /dev/null, or a terminal: the devices a user names as an output on purpose.
bool WantedDevice(int fd, const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return false;
    if (major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) return true;  // /dev/null
    return ::isatty(fd) == 1;
}

bool WantedDevice(const std::string& path, const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return false;
    // The path is opened only to ask isatty. O_NONBLOCK keeps the open from waiting on the device,
    // and O_NOCTTY stops a terminal from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool wanted = WantedDevice(fd, st);
    ::close(fd);
    return wanted;
}

}  // namespace

std::set<FileIdentity> ImageIdentities(const Config& config) {
    std::set<FileIdentity> found;
    auto add = [&](const std::string& path) {
        struct stat st {};
        // Paths that cannot be stat'd are skipped without error.
        if (::stat(path.c_str(), &st) != 0) return;
        found.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)});
        // The file behind a loop device is the image as much as the device.
        if (S_ISBLK(st.st_mode))
            for (const ImageAlias& alias : FindAliases(true, {uint64_t(st.st_rdev), 0}))
                if (alias.identity.second != 0) found.insert(alias.identity);
    };
    for (const std::string& path : config.images) add(path);
    for (const DriveSpec& drive : config.drives)
        for (const std::string& path : drive.paths) add(path);
    return found;
}

std::string CheckOutput(const std::string& option, const std::string& path,
                        const std::set<FileIdentity>& images, bool standardOutput) {
    // The "-" test comes before the empty-path test, and a path that does not exist yet passes
    // because OpenOutput will create it. stat follows symbolic links, so a link to an image is
    // caught by its identity.
    if (standardOutput && path == "-") return "";
    const std::string named = option + " " + path + ": ";
    if (path.empty()) return option + ": names no file";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "";  // made when written
    if (S_ISREG(st.st_mode)) {
        if (images.count({uint64_t(st.st_dev), uint64_t(st.st_ino)}))
            return named + "is an attached image; it would be overwritten";
        return "";
    }
    if (WantedDevice(path, st)) return "";
    if (S_ISDIR(st.st_mode)) return named + "is a directory";
    return named + "not a regular file (of devices only /dev/null and terminals are written)";
}

int OpenOutput(const std::string& path, bool append) {
    // O_NONBLOCK lets the open return at once whatever the path turns out to be. The type test
    // uses fstat on this descriptor, so it judges what was opened rather than what the path named
    // earlier.
    int fd = ::open(
        path.c_str(),
        O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0), 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved across close() so the caller sees the error that caused the failure.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    if (!S_ISREG(st.st_mode) && !WantedDevice(fd, st)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // The file is emptied only when it is regular, not appending, and has passed the type test;
    // O_TRUNC is not used at open.
    if (S_ISREG(st.st_mode) && !append && ::ftruncate(fd, 0) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool WriteAllTo(int fd, const void* bytes, size_t length) {
    auto* in = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(fd, in, length);
        // A write interrupted by a signal is retried, and a partial write advances through the
        // rest. A return of zero counts as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        in += n;
        length -= size_t(n);
    }
    return true;
}

}  // namespace machine
