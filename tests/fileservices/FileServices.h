#pragma once
// What the file services' tests share: the keys that reach each service
// from the main menu, and the root directory of an image read back as the
// disk holds it.
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DosRecords.h"
#include "support/Tools.h"

namespace fstest {

// From the main menu to the service on drive A (the FILE choice first
// where the service has one).
inline const std::string kRename = "Down Down Down Down Enter Enter Enter ";
inline const std::string kDelete = "Down Down Down Down Down Enter Enter ";
inline const std::string kStatus = "Down Down Down Down Down Down Down Down Down Enter Enter ";
inline const std::string kPrint = "Up Up Up Up Enter Enter ";
inline const std::string kLocate = "Up Up Up Enter Enter ";

// The root entry of an image whose name and extension are `name11` (as in
// the directory: "RO      TXT").
inline std::optional<platform::DirEntry> RootEntry(const std::vector<uint8_t>& image,
                                                   const char* name11) {
    if (image.size() < 512) return std::nullopt;
    const auto& boot = platform::RecordAt<platform::BootSector>(image.data()).parameters;
    const size_t root =
        (size_t(boot.reservedSectors) + size_t(boot.fatCount) * boot.sectorsPerFat) *
        boot.bytesPerSector;
    for (size_t i = 0; i < boot.rootEntries && root + (i + 1) * 32 <= image.size(); ++i) {
        const auto& e = platform::RecordAt<platform::DirEntry>(image.data() + root + i * 32);
        if (e.name[0] == 0) break;
        if (std::memcmp(platform::NameBytes(e), name11, 11) == 0) return e;
    }
    return std::nullopt;
}

// mattrib's flags for one file ("A  S R" ...), as it prints them.
inline std::string Mattrib(const std::string& image, const std::string& dosPath) {
    const std::string out = qbtest::RunTool({"mattrib", "-i", image, dosPath}).output;
    const size_t at = out.find("::/");
    return at == std::string::npos ? "?" + out : out.substr(0, at);
}

// Sets attributes with mattrib ("+r", "+h", ...).
inline bool SetAttrib(const std::string& image, const std::vector<std::string>& flags,
                      const std::string& dosPath) {
    std::vector<std::string> argv{"mattrib", "-i", image};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(dosPath);
    return qbtest::RunTool(argv).exitCode == 0;
}

// mdir -a of a directory, one line per file: "NAME     EXT  size date time".
inline std::vector<std::string> MdirFiles(const std::string& image,
                                          const std::string& dir = "::/") {
    std::vector<std::string> files;
    std::istringstream lines(qbtest::RunTool({"mdir", "-a", "-i", image, dir}).output);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 13 || line[0] == ' ' || line[8] != ' ' ||
            line.find("<DIR>") != std::string::npos || line.rfind("Directory", 0) == 0)
            continue;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        files.push_back(line);
    }
    return files;
}

}  // namespace fstest
