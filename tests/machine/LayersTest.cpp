// The program reaches the machine only through platform/: no folder of the
// program includes a host header or a header of the machine, the front
// ends or the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(Layers, ProgramIncludesOnlyPlatformAndItsOwnFolders) {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(QUENBRIX_SOURCE_DIR) / "src";
    // The header named by an #include line, or "".
    auto included = [](const std::string& line) -> std::string {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#') return "";
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
        size_t open = line.find_first_of("<\"", at + 7);
        if (open == std::string::npos) return "";
        size_t close = line.find_first_of(">\"", open + 1);
        return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
    };
    auto startsWith = [](const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; };
    auto hostHeader = [&](const std::string& h) {
        for (const char* name : {"unistd.h", "fcntl.h", "termios.h", "curses.h", "ncurses.h",
                                 "langinfo.h", "dirent.h", "pthread.h", "poll.h", "signal.h",
                                 "dlfcn.h"})
            if (h == name) return true;
        for (const char* dir : {"sys/", "linux/", "arpa/", "netinet/", "CLI/"})
            if (startsWith(h, dir)) return true;
        return false;
    };
    auto foreignFolder = [&](const std::string& h) {
        return startsWith(h, "machine/") || startsWith(h, "terminal/") || startsWith(h, "app/");
    };
    int files = 0;
    for (const char* folder : {"shell", "screen", "disk", "directory", "fileservices",
                               "diskservices", "viewedit", "undelete", "sysinfo", "platform"}) {
        if (!fs::exists(src / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
            if (!entry.is_regular_file()) continue;
            ++files;
            std::ifstream in(entry.path());
            int lineNumber = 0;
            for (std::string line; std::getline(in, line);) {
                ++lineNumber;
                std::string header = included(line);
                if (header.empty()) continue;
                std::string where = entry.path().string() + ":" + std::to_string(lineNumber);
                EXPECT_FALSE(hostHeader(header)) << where << " includes " << header;
                EXPECT_FALSE(foreignFolder(header)) << where << " includes " << header;
            }
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
