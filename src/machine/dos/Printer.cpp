/*
 * Collects the bytes a program prints in held_ and writes them to a host file that the first Write
 * opens. Flush is the only path to the file, and Write, ready and Finish all call it. stuck_ marks
 * a write-out that left bytes behind, so the next Write retries them before taking more. The first
 * host error is kept in hostError_, and Finish returns it after closing the file.
 */
#include "machine/dos/Printer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/HostFiles.h"
#include "machine/Machine.h"

namespace machine {

Printer::Printer(Machine& machine) : machine_(machine) {}

Printer::~Printer() { Finish(); }

void Printer::Install() {}

// With the file open, readiness is whether the held bytes could be written out. Before it is
// opened, the file must exist and be writable, or else its folder must take new files: "out.txt"
// checks ".", and "spool/out.txt" checks "spool/".
bool Printer::ready() {
    const Config& config = machine_.config();
    if (config.printerOffline) return false;
    if (fd_ >= 0) return Flush();
    const std::string& path = config.printerPath;
    if (!CheckOutput("--printer", path, ImageIdentities(config), false).empty()) return false;
    if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0;
    size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return access(directory.c_str(), W_OK) == 0;
}

bool Printer::Open() {
    const Config& config = machine_.config();
    if (!CheckOutput("--printer", config.printerPath, ImageIdentities(config), false).empty())
        return false;
    // Printouts of earlier runs are kept: the paper goes on.
    fd_ = OpenOutput(config.printerPath, true);
    return fd_ >= 0;
}

bool Printer::Write(uint8_t byte) { return Write(&byte, 1) == 1; }

// Every byte is reported taken even when the write-out below fails. The bytes stay held with
// stuck_ set, and the next Write or ready tries them again first.
size_t Printer::Write(const uint8_t* bytes, size_t count) {
    if (machine_.config().printerOffline) return 0;
    if (fd_ < 0 && !Open()) return 0;
    // Bytes an earlier write-out could not place go first, or nothing does.
    if (stuck_ && !Flush()) return 0;
    held_.insert(held_.end(), bytes, bytes + count);
    // A form feed ends a page: the page is on paper before the next begins.
    if (held_.size() >= kHeldBytes || std::find(bytes, bytes + count, 0x0C) != bytes + count)
        Flush();
    return count;
}

bool Printer::Flush() {
    // Nothing open, or nothing held, counts as written out.
    if (fd_ < 0 || held_.empty()) return true;
    size_t done = 0;
    while (done < held_.size()) {
        const ssize_t n = ::write(fd_, held_.data() + done, held_.size() - done);
        // An interrupted host write is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes is reported as a full device.
        if (n <= 0) {
            if (hostError_.empty())
                hostError_ =
                    machine_.config().printerPath + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            break;
        }
        done += size_t(n);
    }
    // Only what was written is removed; the rest stays at the front, so bytes still reach the file
    // in order.
    held_.erase(held_.begin(), held_.begin() + ptrdiff_t(done));
    stuck_ = !held_.empty();
    return !stuck_;
}

std::string Printer::Finish() {
    if (fd_ >= 0) {
        Flush();
        // Bytes that the last write-out could not place are dropped with the file.
        held_.clear();
        if (::close(fd_) != 0 && hostError_.empty())
            hostError_ = machine_.config().printerPath + ": " + std::strerror(errno);
        fd_ = -1;
    }
    return hostError_;
}

}  // namespace machine
