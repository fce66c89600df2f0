#include "support/Session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "terminal/Cp437.h"

namespace qbtest {

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool IsHexLine(const std::string& line) {
    if (line.size() != 160) return false;
    for (char c : line)
        if (!std::isxdigit(uint8_t(c))) return false;
    return true;
}

// Byte offset of glyph `index` in a UTF-8 row.
size_t GlyphOffset(const std::string& row, int index) {
    size_t pos = 0;
    for (int i = 0; i < index && pos < row.size(); ++i) {
        ++pos;
        while (pos < row.size() && (uint8_t(row[pos]) & 0xC0) == 0x80) ++pos;
    }
    return pos;
}

std::vector<Screen> ParseScreens(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<Screen> screens;
    bool lastWasText = false;
    size_t i = 0;
    while (i + 25 <= lines.size()) {
        if (IsHexLine(lines[i])) {
            std::vector<std::vector<uint8_t>> attrs;
            for (int r = 0; r < 25; ++r) {
                std::vector<uint8_t> row;
                for (int c = 0; c < 80; ++c)
                    row.push_back(uint8_t(std::stoi(lines[i + size_t(r)].substr(size_t(c) * 2, 2), nullptr, 16)));
                attrs.push_back(row);
            }
            if (lastWasText) {
                screens.back().attrs = attrs;
            } else {
                screens.push_back(Screen{{}, attrs});
            }
            lastWasText = false;
        } else {
            Screen s;
            for (int r = 0; r < 25; ++r) s.rows.push_back(lines[i + size_t(r)]);
            screens.push_back(s);
            lastWasText = true;
        }
        i += 26;  // 25 lines and the empty one
    }
    return screens;
}

ToolResult Spawn(const std::vector<std::string>& argv, const fs::path& cwd,
                 const std::vector<std::pair<std::string, std::string>>& env, const fs::path& out,
                 const fs::path& err, int timeoutSeconds, bool* timedOut) {
    ToolResult result;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = err == out ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (true) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (timedOut) *timedOut = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ToolResult Tool(const std::vector<std::string>& argv) {
    fs::path out = fs::temp_directory_path() /
                   ("qbtool-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
    bool timedOut = false;
    ToolResult r = Spawn(argv, {}, {{"MTOOLS_SKIP_CHECK", "1"}}, out, out, 120, &timedOut);
    r.output = Slurp(out);
    fs::remove(out);
    return r;
}

}  // namespace

const std::string& Screen::Row(int row) const { return rows.at(size_t(row)); }

std::string Screen::Text(int row, int column, int length) const {
    const std::string& r = Row(row);
    size_t from = GlyphOffset(r, column);
    size_t to = GlyphOffset(r, column + length);
    return r.substr(from, to - from);
}

std::string Screen::Trimmed(int row) const {
    std::string r = Row(row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

uint8_t Screen::Attr(int row, int column) const { return attrs.at(size_t(row)).at(size_t(column)); }

bool Screen::Contains(std::string_view text) const { return FindRow(text) >= 0; }

int Screen::FindRow(std::string_view text) const {
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].find(text) != std::string::npos) return int(r);
    return -1;
}

std::string Screen::ToString() const {
    std::string s;
    for (const auto& r : rows) s += r + "\n";
    return s;
}

const Screen& Result::Last() const {
    if (screens.empty()) throw std::runtime_error("the run produced no snapshot: " + errors);
    return screens.back();
}

Session::Session() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() /
           ("quenbrix-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir_);
}

Session::~Session() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string Session::Path(const std::string& name) const { return (dir_ / name).string(); }

void Session::WriteFile(const std::string& name, std::string_view content) const {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
}

std::string Session::ReadFile(const std::string& name) const { return Slurp(dir_ / name); }

Result Session::Command(const std::vector<std::string>& args, int timeoutSeconds) const {
    std::vector<std::string> argv{QUENBRIX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    fs::path out = dir_ / ".quenbrix-stdout";
    fs::path err = dir_ / ".quenbrix-stderr";
    Result result;
    ToolResult r = Spawn(argv, dir_,
                         {{"HOME", (dir_ / "home").string()},
                          {"XDG_DATA_HOME", (dir_ / "data").string()},
                          {"TERM", "dumb"}},
                         out, err, timeoutSeconds, &result.timedOut);
    result.exitCode = r.exitCode;
    result.output = Slurp(out);
    result.errors = Slurp(err);
    return result;
}

Result Session::Run(const std::vector<std::string>& args, const std::string& keys,
                    int timeoutSeconds) const {
    WriteFile(".quenbrix-keys", keys);
    std::vector<std::string> all{"--headless", "--keys", Path(".quenbrix-keys"), "--screen-out", "-"};
    all.insert(all.end(), args.begin(), args.end());
    Result result = Command(all, timeoutSeconds);
    result.screens = ParseScreens(result.output);
    return result;
}

ToolResult RunTool(const std::vector<std::string>& argv) { return Tool(argv); }

ToolResult MkfsFat(const std::string& image, int kilobytes, const std::vector<std::string>& extra) {
    std::vector<std::string> argv{"mkfs.fat", "-C"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(image);
    argv.push_back(std::to_string(kilobytes));
    return Tool(argv);
}

ToolResult Mcopy(const std::string& image, const std::string& hostFile, const std::string& dosPath) {
    return Tool({"mcopy", "-o", "-m", "-i", image, hostFile, dosPath});
}

ToolResult McopyOut(const std::string& image, const std::string& dosPath, const std::string& hostFile) {
    return Tool({"mcopy", "-o", "-n", "-i", image, dosPath, hostFile});
}

ToolResult Mmd(const std::string& image, const std::string& dosPath) {
    return Tool({"mmd", "-i", image, dosPath});
}

ToolResult Mdir(const std::string& image, const std::string& dosPath) {
    return Tool({"mdir", "-a", "-i", image, dosPath});
}

ToolResult Mtype(const std::string& image, const std::string& dosPath) {
    return Tool({"mtype", "-i", image, dosPath});
}

ToolResult FsckFat(const std::string& image) { return Tool({"fsck.fat", "-n", image}); }

std::string Glyph(uint8_t cp437) { return terminal::Cp437ToUtf8(cp437); }

std::string Glyphs(std::string_view cp437) {
    std::string s;
    for (char c : cp437) s += Glyph(uint8_t(c));
    return s;
}

}  // namespace qbtest
