#pragma once
// Harness for tests of the whole program: runs the quenbrix binary headless
// in a temporary directory on the images and key script a test gives, and
// returns the screens it snapped. The FAT tools that judge images are in
// Tools.h (included here).
//
//   qbtest::Session s;                                 // fresh temp dir
//   std::string a = s.Path("a.img");
//   ASSERT_EQ(qbtest::MkfsFat(a, 360).exitCode, 0);     // a 360K diskette
//   s.WriteFile("hello.txt", "Hello\r\n");
//   ASSERT_EQ(qbtest::Mcopy(a, s.Path("hello.txt"), "::/HELLO.TXT").exitCode, 0);
//   auto run = s.Run({"--drive", "A=" + a}, R"(Snap SnapAttr  Down Enter  Snap)");
//   ASSERT_EQ(run.exitCode, 0) << run.errors;
//   const qbtest::Screen& menu = run.screens[0];        // text and attributes
//   EXPECT_EQ(menu.Text(1, 32, 8), "Quenbrix");
//   EXPECT_EQ(menu.Attr(5, 0), 0x40);
//   EXPECT_TRUE(run.Last().Contains("Directory"));      // the final snapshot
//
// The run's environment: the working directory is the session directory
// (so the default printer file lands there), HOME and XDG_DATA_HOME point
// inside it (so demo disks are made there, never in the real home), and
// standard input is empty. Without any drive option or image the program
// attaches the demo disks.
//
// Key scripts are the headless token language (see `quenbrix --help`):
// Enter Esc Tab Backspace Space Up Down Left Right Home End PgUp PgDn Ins
// Del F1..F10 Ctrl+F1..Ctrl+F10 Ctrl+Esc Ctrl+C Ctrl+Break Swap:A Swap:B,
// "quoted text", Early <key>, Snap, SnapAttr, # comments.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempDir.h"
#include "support/Tools.h"

namespace qbtest {

// One snapshot: `Snap` gives the text rows; a `SnapAttr` that directly
// follows a `Snap` adds the attributes to the same Screen (a `SnapAttr`
// alone gives a Screen with attributes only).
struct Screen {
    std::vector<std::string> rows;            // 25 rows, UTF-8, 80 glyphs each
    std::vector<std::vector<uint8_t>> attrs;  // 25 x 80 attribute bytes, or empty

    bool hasText() const { return !rows.empty(); }
    bool hasAttrs() const { return !attrs.empty(); }
    const std::string& Row(int row) const;
    // `length` glyphs of `row` from `column` on, as UTF-8.
    std::string Text(int row, int column, int length) const;
    // Row `row` with trailing blanks removed.
    std::string Trimmed(int row) const;
    uint8_t Attr(int row, int column) const;
    bool Contains(std::string_view text) const;
    int FindRow(std::string_view text) const;  // first row containing it, or -1
    std::string ToString() const;              // the rows, for failure messages
};

struct Result {
    int exitCode = -1;  // the process's exit code; -1 if it died or timed out
    bool timedOut = false;
    std::vector<Screen> screens;  // every snapshot in order; the final one last
    std::string output;           // the raw screen output
    std::string errors;           // what it wrote to stderr
    const Screen& Last() const;
};

class Session {
public:
    Session() = default;  // a fresh temporary directory, removed at the end
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& dir() const { return dir_.path(); }
    std::string Path(const std::string& name) const;
    void WriteFile(const std::string& name, std::string_view content) const;
    std::string ReadFile(const std::string& name) const;  // "" if missing

    // quenbrix --headless --keys <script> --screen-out <file> ARGS...
    Result Run(const std::vector<std::string>& args, const std::string& keys,
               int timeoutSeconds = 60) const;
    // quenbrix ARGS... with nothing added (image commands, --help, errors).
    Result Command(const std::vector<std::string>& args, int timeoutSeconds = 60) const;

private:
    TempDir dir_;
};

// The UTF-8 glyph of a code page 437 character, as snapshots show it.
std::string Glyph(uint8_t cp437);
// A code page 437 string as snapshot text.
std::string Glyphs(std::string_view cp437);

}  // namespace qbtest
