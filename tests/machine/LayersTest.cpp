// The program reaches the machine only through platform/: no folder of the
// program includes a host header or a header of the machine, the front
// ends or the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

TEST(Layers, ProgramIncludesOnlyPlatformAndItsOwnFolders) {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(QUENBRIX_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s*[<"]([^>"]+)[>"])re");
    const std::regex hostHeader(
        R"(^(unistd|fcntl|termios|curses|ncurses|langinfo|dirent|pthread|poll|signal|dlfcn)\.h$|^(sys|linux|arpa|netinet)/)");
    const std::regex foreignFolder(R"(^(machine|terminal|app)/)");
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
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                std::string header = m[1];
                std::string where = entry.path().string() + ":" + std::to_string(lineNumber);
                EXPECT_FALSE(std::regex_search(header, hostHeader)) << where << " includes " << header;
                EXPECT_FALSE(std::regex_search(header, foreignFolder)) << where << " includes " << header;
            }
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
