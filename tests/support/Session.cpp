/*
 * Runs the binary inside the session directory and parses its headless screen dumps. Command sets
 * HOME, XDG_DATA_HOME and TERM, and sends stdout and stderr to files that it reads back. Run
 * writes the key script to a file, adds the headless flags and parses stdout into Screens. The
 * Screen accessors treat each row as UTF-8 text and count columns in glyphs, not bytes.
 */
#include "support/Session.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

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
    // An attribute row is 80 cells of two hex digits each.
    if (line.size() != 160) return false;
    for (char c : line)
        if (!std::isxdigit(uint8_t(c))) return false;
    return true;
}

// Byte offset of glyph `index` in a UTF-8 row.
size_t GlyphOffset(const std::string& row, int index) {
    size_t pos = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx) so each glyph counts once. An index past the row's
    // end clamps to its size. For example, in "a│b" glyph 2 starts at byte 4.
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
    // Blocks are 25 lines followed by one separator line. A trailing block shorter than 25 lines
    // is dropped.
    while (i + 25 <= lines.size()) {
        if (IsHexLine(lines[i])) {
            std::vector<std::vector<uint8_t>> attrs;
            for (int r = 0; r < 25; ++r) {
                std::vector<uint8_t> row;
                for (int c = 0; c < 80; ++c)
                    row.push_back(uint8_t(
                        std::stoi(lines[i + size_t(r)].substr(size_t(c) * 2, 2), nullptr, 16)));
                attrs.push_back(row);
            }
            // A hex block right after a text block gives that screen its attributes. Otherwise it
            // forms a screen with attributes but no rows.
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

}  // namespace

const std::string& Screen::Row(int row) const { return rows.at(size_t(row)); }

std::string Screen::Text(int row, int column, int length) const {
    const std::string& r = Row(row);
    size_t from = GlyphOffset(r, column);
    size_t to = GlyphOffset(r, column + length);
    // Column numbers become byte offsets, so a multi-byte glyph takes one column.
    return r.substr(from, to - from);
}

std::string Screen::Trimmed(int row) const {
    std::string r = Row(row);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// at() throws for cells out of range, and on every cell of a screen that has no attributes.
uint8_t Screen::Attr(int row, int column) const { return attrs.at(size_t(row)).at(size_t(column)); }

bool Screen::Contains(std::string_view text) const { return FindRow(text) >= 0; }

int Screen::FindRow(std::string_view text) const {
    // Returns the first row that contains the bytes, or -1 when none does.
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
    // The stderr text goes into the message so the failure shows why no screen was produced.
    if (screens.empty()) throw std::runtime_error("the run produced no snapshot: " + errors);
    return screens.back();
}

std::string Session::Path(const std::string& name) const { return (dir() / name).string(); }

void Session::WriteFile(const std::string& name, std::string_view content) const {
    fs::path p = dir() / name;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
}

std::string Session::ReadFile(const std::string& name) const { return Slurp(dir() / name); }

Result Session::Command(const std::vector<std::string>& args, int timeoutSeconds) const {
    std::vector<std::string> argv{QUENBRIX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    // These files sit in the session directory and are overwritten by every call.
    fs::path out = dir() / ".quenbrix-stdout";
    fs::path err = dir() / ".quenbrix-stderr";
    Result result;
    // HOME and XDG_DATA_HOME point inside the session directory, so per-user files the program
    // writes stay there.
    ToolResult r = Spawn(argv, dir(),
                         {{"HOME", (dir() / "home").string()},
                          {"XDG_DATA_HOME", (dir() / "data").string()},
                          {"TERM", "dumb"}},
                         out, err, timeoutSeconds, &result.timedOut);
    result.exitCode = r.exitCode;
    result.output = Slurp(out);
    result.errors = Slurp(err);
    return result;
}

Result Session::Run(const std::vector<std::string>& args, const std::string& keys,
                    int timeoutSeconds) const {
    // "--screen-out -" sends the dumps to stdout, which ParseScreens reads once the process ends.
    WriteFile(".quenbrix-keys", keys);
    std::vector<std::string> all{"--headless", "--keys", Path(".quenbrix-keys"), "--screen-out",
                                 "-"};
    all.insert(all.end(), args.begin(), args.end());
    Result result = Command(all, timeoutSeconds);
    result.screens = ParseScreens(result.output);
    return result;
}

// Converts a code page 437 byte to UTF-8 so expected text can be compared with the UTF-8 rows.
std::string Glyph(uint8_t cp437) { return terminal::Cp437ToUtf8(cp437); }

std::string Glyphs(std::string_view cp437) {
    std::string s;
    for (char c : cp437) s += Glyph(uint8_t(c));
    return s;
}

}  // namespace qbtest
