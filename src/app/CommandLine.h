#pragma once
// The command line: `quenbrix [options] [IMAGE...] [/R...] [/F...] [/BW]`.
#include <string>
#include <vector>

#include "machine/Config.h"

namespace app {

// An image command (no screen), in command-line order.
struct ImageCommand {
    enum class Kind { Put, Get, MakeDirectory };
    Kind kind = Kind::Put;
    std::string first;   // Put: host file; Get: DOS path; MakeDirectory: DOS path
    std::string second;  // Put: DOS path; Get: host file
};

struct Options {
    machine::Config config;

    bool headless = false;
    std::string keysPath;                // "" = no keys; "-" = standard input
    std::string screenOut = "-";         // "-" = standard output
    std::string recordPath;              // --record: "" = none
    std::vector<std::string> arguments;  // the command line as given, program name left out

    std::string newImageFile, newImageSize;  // --new-image FILE SIZE
    bool force = false;
    unsigned newImageFat = 0;  // --fat 32: a FAT32 volume below 2 GB
    std::vector<ImageCommand> imageCommands;

    bool anyDrive() const { return !config.images.empty() || !config.drives.empty(); }
};

struct ParseOutcome {
    bool run = false;  // false: exit at once with exitCode
    int exitCode = 0;
    std::string output;  // --help / --version text for standard output
    std::string error;   // one line for standard error
    Options options;
};

ParseOutcome ParseCommandLine(int argc, const char* const* argv);

// True for an argument that is one of the program's own DOS-style options
// (/R..., /F..., /BW...) rather than the path of an image.
bool IsDosOption(const std::string& argument);

}  // namespace app
