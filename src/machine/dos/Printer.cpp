#include "machine/dos/Printer.h"

#include <unistd.h>

#include "machine/Machine.h"

namespace machine {

Printer::Printer(Machine& machine) : machine_(machine) {}

Printer::~Printer() {
    if (file_) std::fclose(file_);
}

void Printer::Install() {}

bool Printer::ready() const {
    const Config& config = machine_.config();
    if (config.printerOffline) return false;
    if (file_) return true;
    const std::string& path = config.printerPath;
    if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0;
    size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    return access(directory.c_str(), W_OK) == 0;
}

bool Printer::Write(uint8_t byte) {
    const Config& config = machine_.config();
    if (config.printerOffline) return false;
    if (!file_) {
        // Printouts of earlier runs are kept: the paper goes on.
        file_ = std::fopen(config.printerPath.c_str(), "ab");
        if (!file_) return false;
    }
    if (std::fputc(byte, file_) == EOF || std::fflush(file_) != 0) return false;
    return true;
}

}  // namespace machine
