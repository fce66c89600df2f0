#include "machine/dos/Printer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/HostFiles.h"
#include "machine/Machine.h"

namespace machine {

Printer::Printer(Machine& machine) : machine_(machine) {}

Printer::~Printer() { Finish(); }

void Printer::Install() {}

bool Printer::ready() const {
    const Config& config = machine_.config();
    if (config.printerOffline) return false;
    if (file_) return true;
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
    int fd = OpenOutput(config.printerPath, true);
    if (fd < 0) return false;
    file_ = ::fdopen(fd, "ab");
    if (!file_) ::close(fd);
    return file_ != nullptr;
}

bool Printer::Write(uint8_t byte) {
    if (machine_.config().printerOffline) return false;
    if (!file_ && !Open()) return false;
    if (std::fputc(byte, file_) == EOF || std::fflush(file_) != 0) {
        if (hostError_.empty())
            hostError_ = machine_.config().printerPath + ": " + std::strerror(errno);
        std::clearerr(file_);
        return false;
    }
    return true;
}

std::string Printer::Finish() {
    if (file_) {
        if (std::fclose(file_) != 0 && hostError_.empty())
            hostError_ = machine_.config().printerPath + ": " + std::strerror(errno);
        file_ = nullptr;
    }
    return hostError_;
}

}  // namespace machine
