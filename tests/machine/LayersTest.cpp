// Who may include whom. The program reaches the machine only through
// platform/, and the machine knows nothing of the program. Inside the
// program every folder has one rank and no include points up a rank:
//
//   0  core/: ProgramState, ReturnToMenu, the program image table, the
//      WorkBuffer
//   1  screen/: text screen, keys, messages, menu driver, sector dump
//   2  disk/: sectors, FAT, chains, drive layout, paths, diskette BIOS calls
//   3  directory/: tree, chooser, file list, selection arguments
//   4  the service folders: directoryservice/ fileservices/ diskservices/
//      viewedit/ undelete/ sysinfo/, none of which includes another
//   5  shell/: start-up, main loop, main menu, resident
//
// The message catalog (screen/MessageCatalog.cpp) gathers every folder's
// Messages.inc: text lists only, the one place a lower rank sees them.
//
// And no two files call each other: when a.cpp reaches b.h (directly or
// through the headers it includes) and b.cpp reaches a.h, the two are one
// piece in two files, and neither can change or be tested without the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rank {
    const char* folder;
    int rank;
};
constexpr Rank kRanks[] = {
    {"core", 0},
    {"screen", 1},
    {"disk", 2},
    {"directory", 3},
    {"directoryservice", 4},
    {"fileservices", 4},
    {"diskservices", 4},
    {"viewedit", 4},
    {"undelete", 4},
    {"sysinfo", 4},
    {"shell", 5},
};
constexpr int kServiceRank = 4;

// The folders of src/ outside the program: the layer it talks through, and
// what lies behind it (the virtual PC, the front ends, the wiring).
constexpr const char* kOutsideProgram[] = {"platform", "machine", "terminal", "app", "web", "dsk"};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The rank of a path under src/ by its folder; -1 outside the program.
int RankOf(const std::string& path) {
    const std::string folder = FolderOf(path);
    for (const Rank& r : kRanks)
        if (folder == r.folder) return r.rank;
    return -1;
}

bool IsProgram(const std::string& path) { return RankOf(path) >= 0; }

// A folder behind platform/: the machine, a front end, the wiring.
bool IsBehindPlatform(const std::string& path) {
    const std::string folder = FolderOf(path);
    for (const char* outside : kOutsideProgram)
        if (folder == outside) return folder != "platform";
    return false;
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
    if ((program || platform) && IsBehindPlatform(header)) return "a header behind platform/";
    if (platform && IsProgram(header)) return "a header of the program";
    if (FolderOf(file) == "machine" && IsProgram(header)) return "a header of the program";
    if (!program || !IsProgram(header)) return "";

    if (file == "screen/MessageCatalog.cpp" && IsMessageList(header)) return "";
    const int from = RankOf(file), to = RankOf(header);
    if (to > from) return "a header of a higher rank";
    if (from == kServiceRank && to == kServiceRank && FolderOf(file) != FolderOf(header))
        return "a header of another service folder";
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

// The program headers each program file includes, by its path under src/.
using Includes = std::map<std::string, std::vector<std::string>>;

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The headers `file` reaches: those it includes and, in turn, theirs.
std::set<std::string> Reached(const Includes& includes, const std::string& file) {
    std::set<std::string> reached;
    std::vector<std::string> open = {file};
    while (!open.empty()) {
        const std::string at = open.back();
        open.pop_back();
        const auto found = includes.find(at);
        if (found == includes.end()) continue;
        for (const std::string& header : found->second)
            if (reached.insert(header).second) open.push_back(header);
    }
    return reached;
}

// The pairs of source files of which each reaches the other's own header
// (the header of the same name): files that call each other.
std::vector<std::pair<std::string, std::string>> CallCycles(const Includes& includes) {
    std::map<std::string, std::set<std::string>> reach;
    for (const auto& [file, headers] : includes)
        if (EndsWith(file, ".cpp")) reach[file] = Reached(includes, file);
    auto ownHeader = [](const std::string& cpp) { return cpp.substr(0, cpp.size() - 4) + ".h"; };
    std::vector<std::pair<std::string, std::string>> cycles;
    for (auto a = reach.begin(); a != reach.end(); ++a)
        for (auto b = std::next(a); b != reach.end(); ++b)
            if (a->second.count(ownHeader(b->first)) && b->second.count(ownHeader(a->first)))
                cycles.emplace_back(a->first, b->first);
    return cycles;
}

TEST(Layers, RanksDecideWhichIncludesAreAllowed) {
    struct Case {
        const char* file;
        const char* header;
        bool allowed;
    } cases[] = {
        {"screen/TextScreen.cpp", "core/ProgramState.h", true},
        {"screen/DriveSelect.cpp", "screen/Menu.h", true},
        {"directory/FileList.cpp", "disk/FatTable.h", true},
        {"directoryservice/DirectoryService.cpp", "directory/Chooser.h", true},
        {"diskservices/DiskCopy.cpp", "disk/DisketteBios.h", true},
        {"undelete/FileUndelete.cpp", "screen/DumpLines.h", true},
        {"undelete/UndeleteService.cpp", "undelete/FileUndelete.h", true},
        {"shell/MainLoop.cpp", "directoryservice/DirectoryService.h", true},
        {"screen/MessageCatalog.cpp", "directoryservice/Messages.inc", true},
        // Up a rank.
        {"core/WorkBuffer.h", "screen/TextScreen.h", false},
        {"core/ProgramState.h", "disk/SectorIo.h", false},
        {"screen/TextScreen.cpp", "shell/MainLoop.h", false},
        {"screen/Menu.cpp", "disk/ErrorReport.h", false},
        {"disk/FatChain.cpp", "directory/DirectoryTree.h", false},
        {"disk/FatTable.cpp", "directory/Messages.inc", false},
        {"directory/Chooser.cpp", "directoryservice/SubdirectoryMaintenance.h", false},
        {"directory/Chooser.cpp", "fileservices/FileCopy.h", false},
        {"sysinfo/SystemInfo.cpp", "shell/MainMenu.h", false},
        // Across service folders, shared helper or not.
        {"fileservices/FileCopy.cpp", "diskservices/DiskCopy.h", false},
        {"undelete/FileUndelete.cpp", "viewedit/SectorView.h", false},
        {"viewedit/Search.cpp", "fileservices/TargetDriveScan.h", false},
        {"directoryservice/DirectorySort.cpp", "undelete/FileUndelete.h", false},
        // Out of the program.
        {"disk/SectorIo.cpp", "machine/Machine.h", false},
        {"core/Program.cpp", "terminal/Terminal.h", false},
        {"shell/StartUp.cpp", "unistd.h", false},
        {"platform/Dos.cpp", "core/ProgramState.h", false},
        {"machine/dos/DosKernel.cpp", "disk/DiskArea.h", false},
        {"machine/dos/DosKernel.cpp", "platform/DosRecords.h", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Violation(c.file, c.header).empty(), c.allowed)
            << c.file << " includes " << c.header;
}

TEST(Layers, FilesThatReachEachOthersHeadersAreFound) {
    // A chooser over a tree: the chooser's header names the tree's types.
    const Includes base = {
        {"directory/DirectoryTree.h", {"core/ProgramState.h"}},
        {"directory/DirectoryTree.cpp", {"directory/DirectoryTree.h", "directory/EntryFilter.h"}},
        {"directory/EntryFilter.cpp", {"directory/EntryFilter.h"}},
        {"directory/Chooser.h", {"directory/DirectoryTree.h"}},
        {"directory/Chooser.cpp", {"directory/Chooser.h"}},
    };
    EXPECT_TRUE(CallCycles(base).empty());
    struct Case {
        const char* file;
        const char* header;  // one more include of `file`
        std::pair<std::string, std::string> cycle;
    } cases[] = {
        // Straight back.
        {"directory/EntryFilter.cpp",
         "directory/DirectoryTree.h",
         {"directory/DirectoryTree.cpp", "directory/EntryFilter.cpp"}},
        // Back through the chooser's header, which includes the tree's.
        {"directory/DirectoryTree.cpp",
         "directory/Chooser.h",
         {"directory/Chooser.cpp", "directory/DirectoryTree.cpp"}},
    };
    for (const Case& c : cases) {
        Includes planted = base;
        planted[c.file].push_back(c.header);
        const auto cycles = CallCycles(planted);
        ASSERT_EQ(cycles.size(), 1u) << c.file << " includes " << c.header;
        EXPECT_EQ(cycles[0], c.cycle);
    }
}

// Every include of a file under src/, with its line.
struct Include {
    std::string file, header;
    int line = 0;
};

std::vector<Include> TreeIncludes(int* files) {
    const fs::path src = fs::path(QUENBRIX_SOURCE_DIR) / "src";
    std::vector<Include> all;
    *files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string file = fs::relative(entry.path(), src).generic_string();
        if (FolderOf(file).empty()) continue;  // main.cpp wires everything
        ++*files;
        std::ifstream in(entry.path());
        int lineNumber = 0;
        for (std::string line; std::getline(in, line);) {
            ++lineNumber;
            const std::string header = Included(line);
            if (!header.empty()) all.push_back({file, header, lineNumber});
        }
    }
    return all;
}

TEST(Layers, EveryFolderIsPlacedAndEveryIncludeKeepsTheRanks) {
    const fs::path src = fs::path(QUENBRIX_SOURCE_DIR) / "src";
    for (const auto& entry : fs::directory_iterator(src)) {
        if (!entry.is_directory()) continue;
        const std::string folder = entry.path().filename().string();
        bool placed = IsProgram(folder + "/");
        for (const char* outside : kOutsideProgram) placed = placed || folder == outside;
        EXPECT_TRUE(placed) << "src/" << folder
                            << " is neither a program folder with a rank nor outside the program";
    }
    int files = 0;
    for (const Include& i : TreeIncludes(&files)) {
        const std::string why = Violation(i.file, i.header);
        EXPECT_TRUE(why.empty()) << i.file << ":" << i.line << " includes " << i.header << ": "
                                 << why;
    }
    EXPECT_GT(files, 50);
}

TEST(Layers, NoTwoFilesOfTheProgramCallEachOther) {
    int files = 0;
    Includes includes;
    for (const Include& i : TreeIncludes(&files)) {
        if (!IsProgram(i.file)) continue;
        includes[i.file];
        if (IsProgram(i.header) && EndsWith(i.header, ".h")) includes[i.file].push_back(i.header);
    }
    EXPECT_GT(includes.size(), 50u);
    for (const auto& [a, b] : CallCycles(includes))
        ADD_FAILURE() << a << " and " << b << " include each other's headers";
}

}  // namespace
