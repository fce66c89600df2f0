// Who may include whom. The program reaches the machine only through
// platform/, and the machine knows nothing of the program. Inside the
// program, folders have ranks and no include points up a rank:
//
//   0  core/: ProgramState, ReturnToMenu, the program image table
//      (Program.h), the WorkBuffer
//   1  screen/, with the menu driver and the sector dump
//   2  disk/
//   3  directory/
//   4  the service folders: directoryservice/ fileservices/ diskservices/
//      viewedit/ undelete/ sysinfo/ (one service folder uses another's header only
//      for the helpers the design shares between subsystems, listed below)
//   5  the rest of shell/: start-up, main loop, main menu, resident
//
// The message catalog (screen/MessageCatalog.cpp) gathers every folder's
// Messages.inc: text lists only, the one place a lower rank sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rank {
    const char* prefix;
    int rank;
};
// The rank of a path under src/: the longest matching prefix wins.
constexpr Rank kRanks[] = {
    {"core/", 0},
    {"screen/", 1},
    {"disk/", 2},
    {"directory/", 3},
    {"directoryservice/", 4},
    {"fileservices/", 4},
    {"diskservices/", 4},
    {"viewedit/", 4},
    {"undelete/", 4},
    {"sysinfo/", 4},
    {"shell/", 5},
};
constexpr int kServiceRank = 4;

// Helpers of one service folder that others may use, as the design shares
// them: the sector view and dump lines of View/Edit (undelete shows
// sectors), the diskette swap prompt and the target drive scan of the file
// services, the diskette track access of the disk services.
constexpr const char* kSharedServiceHeaders[] = {
    "viewedit/SectorView.h",
    "fileservices/SwapPrompt.h",
    "fileservices/TargetDriveScan.h",
    "diskservices/DisketteIo.h",
};

constexpr const char* kProgramFolders[] = {
    "core",         "shell",        "screen",   "disk",     "directory", "directoryservice",
    "fileservices", "diskservices", "viewedit", "undelete", "sysinfo"};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string FolderOf(const std::string& path) { return path.substr(0, path.find('/')); }

bool IsProgram(const std::string& path) {
    for (const char* folder : kProgramFolders)
        if (FolderOf(path) == folder) return true;
    return false;
}

int RankOf(const std::string& path) {
    int rank = -1;
    size_t longest = 0;
    for (const Rank& r : kRanks) {
        const std::string prefix = r.prefix;
        if (StartsWith(path, prefix) && prefix.size() > longest) {
            rank = r.rank;
            longest = prefix.size();
        }
    }
    return rank;
}

bool IsHostHeader(const std::string& h) {
    for (const char* name :
         {"unistd.h", "fcntl.h", "termios.h", "curses.h", "ncurses.h", "langinfo.h", "dirent.h",
          "pthread.h", "poll.h", "signal.h", "dlfcn.h"})
        if (h == name) return true;
    for (const char* dir : {"sys/", "linux/", "arpa/", "netinet/", "CLI/"})
        if (StartsWith(h, dir)) return true;
    return false;
}

bool IsMessageList(const std::string& h) {
    return h.size() > 13 && h.compare(h.size() - 13, 13, "/Messages.inc") == 0;
}

// Why `file` (a path under src/) may not include `header`, or "".
std::string Violation(const std::string& file, const std::string& header) {
    const bool program = IsProgram(file);
    const bool platform = FolderOf(file) == "platform";
    if ((program || platform) && IsHostHeader(header)) return "a host header";
    const std::string to = FolderOf(header);
    if (program || platform) {
        if (to == "machine" || to == "terminal" || to == "app") return "a header behind platform/";
    }
    if (platform && IsProgram(header)) return "a header of the program";
    if (StartsWith(file, "machine/") && IsProgram(header)) return "a header of the program";
    if (!program || !IsProgram(header)) return "";

    if (file == "screen/MessageCatalog.cpp" && IsMessageList(header)) return "";
    const int from = RankOf(file), up = RankOf(header);
    if (up > from) return "a header of a higher rank";
    if (from == kServiceRank && up == kServiceRank && FolderOf(file) != to) {
        for (const char* shared : kSharedServiceHeaders)
            if (header == shared) return "";
        return "a header of another service folder";
    }
    return "";
}

// The header named by an #include line, or "".
std::string Included(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    size_t open = line.find_first_of("<\"", at + 7);
    if (open == std::string::npos) return "";
    size_t close = line.find_first_of(">\"", open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

TEST(Layers, RanksDecideWhichIncludesAreAllowed) {
    struct Case {
        const char* file;
        const char* header;
        bool allowed;
    } cases[] = {
        {"screen/TextScreen.cpp", "core/ProgramState.h", true},
        {"screen/DriveSelect.cpp", "screen/Menu.h", true},
        {"screen/Menu.cpp", "screen/KeyInput.h", true},
        {"directory/FileList.cpp", "disk/FatTable.h", true},
        {"shell/MainLoop.cpp", "directoryservice/DirectoryService.h", true},
        {"undelete/FileUndelete.cpp", "viewedit/SectorView.h", true},
        {"undelete/FileUndelete.cpp", "undelete/Shared.h", true},
        {"screen/MessageCatalog.cpp", "directory/Messages.inc", true},
        {"screen/TextScreen.cpp", "shell/MainLoop.h", false},  // up: the rest of shell
        {"core/ProgramState.h", "disk/SectorIo.h", false},     // shared header up to disk
        {"screen/Menu.cpp", "disk/ErrorReport.h", false},
        {"disk/SectorIo.cpp", "directory/DirectoryTree.h", false},
        {"directory/Chooser.cpp", "fileservices/FileCopy.h", false},
        {"fileservices/FileCopy.cpp", "diskservices/DiskCopy.h", false},  // across services
        {"viewedit/Search.cpp", "fileservices/TargetDriveScan.h", true},
        {"disk/FatTable.cpp", "directory/Messages.inc", false},
        {"disk/SectorIo.cpp", "machine/Machine.h", false},
        {"shell/StartUp.cpp", "unistd.h", false},
        {"platform/Dos.cpp", "core/ProgramState.h", false},
        {"machine/dos/DosKernel.cpp", "disk/DiskArea.h", false},
        {"machine/dos/DosKernel.cpp", "platform/DosRecords.h", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Violation(c.file, c.header).empty(), c.allowed)
            << c.file << " includes " << c.header;
}

TEST(Layers, EveryIncludeOfTheTreeKeepsTheRanks) {
    const fs::path src = fs::path(QUENBRIX_SOURCE_DIR) / "src";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string file = fs::relative(entry.path(), src).generic_string();
        if (file.find('/') == std::string::npos) continue;  // main.cpp wires everything
        if (IsProgram(file)) {
            EXPECT_GE(RankOf(file), 0) << file << " has no rank";
        }
        ++files;
        std::ifstream in(entry.path());
        int lineNumber = 0;
        for (std::string line; std::getline(in, line);) {
            ++lineNumber;
            const std::string header = Included(line);
            if (header.empty()) continue;
            const std::string why = Violation(file, header);
            EXPECT_TRUE(why.empty())
                << file << ":" << lineNumber << " includes " << header << ": " << why;
        }
    }
    EXPECT_GT(files, 50);
}

}  // namespace
