// The terminal front end in a real terminal (tmux): what it writes follows
// the terminal's conventions (NO_COLOR, the locale's character set, the
// terminal's size), and every key the program knows arrives, whichever
// description of the terminal TERM names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/Session.h"
#include "terminal/Cp437.h"
#include "terminal/Tmux.h"

namespace {

const std::string kQuenbrix = "'" QUENBRIX_BINARY "'";

// The parameters of every SGR sequence (ESC [ ... m) in `output`.
std::set<int> SgrParameters(const std::string& output) {
    static const std::regex sgr("\x1b\\[([0-9;]*)m");
    std::set<int> found;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), sgr);
         it != std::sregex_iterator(); ++it) {
        std::stringstream parameters((*it)[1].str());
        for (std::string p; std::getline(parameters, p, ';');)
            if (!p.empty()) found.insert(std::stoi(p));
    }
    return found;
}

// A foreground or background colour: 30-49 and 90-107 (the 256-colour and
// direct forms 38 and 48 among them).
bool SetsColour(const std::set<int>& sgr) {
    return std::any_of(sgr.begin(), sgr.end(),
                       [](int n) { return (n >= 30 && n <= 49) || (n >= 90 && n <= 107); });
}

TEST(TerminalConventions, NoColourSetToAnythingButEmptyGivesNoColourEscapes) {
    const struct {
        const char* environment;
        bool colour;
    } cases[] = {{"NO_COLOR=1", false}, {"NO_COLOR=no", false}, {"NO_COLOR=", true}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        qbtest::Session s;
        qbtest::Tmux tmux(s);
        auto started = tmux.Start(std::string("LC_ALL=C.UTF-8 ") + c.environment, kQuenbrix);
        ASSERT_EQ(started.exitCode, 0) << started.output;
        ASSERT_TRUE(tmux.WaitFor("End Quenbrix")) << tmux.Screen();
        tmux.Keys({"Down"});
        ASSERT_TRUE(tmux.WaitFor("an entire disk")) << tmux.Screen();
        const std::string output = tmux.Output();
        const std::set<int> sgr = SgrParameters(output);
        EXPECT_EQ(SetsColour(sgr), c.colour) << output;
        // Without colours the menu's bar is still seen: in reverse video.
        if (!c.colour) {
            EXPECT_TRUE(sgr.count(7)) << output;
        }
    }
}

// A locale whose character set is not UTF-8 gets nothing but ASCII: the
// lines through the terminal's alternate character set (the rule under the
// title: SO and 80 VT100 'q' letters), the other glyphs as ASCII; on a
// terminal without that set, the lines as ASCII too.
TEST(TerminalConventions, ALocaleWithoutUtf8GetsAsciiAndTheAlternateCharacterSet) {
    qbtest::Session s;
    // screen's description without its line-drawing characters.
    const qbtest::ToolResult made = qbtest::RunShell(
        "infocmp -x -1 screen | grep -v -E '^\\s*(acsc|enacs|smacs|rmacs)=' | "
        "sed 's/^screen|[^,]*,/screen-noacs|screen without line drawing,/' | tic -x -o '" +
        s.Path("terminfo") + "' - 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const struct {
        std::string environment;
        bool utf8;
        std::string rule;  // the line under the title, as the screen holds it
    } cases[] = {
        {"TERM=screen LC_ALL=C", false, "\x0e" + std::string(80, 'q')},
        {"TERM=screen-noacs TERMINFO='" + s.Path("terminfo") + "' LC_ALL=C", false,
         std::string(80, '-')},
        {"TERM=screen LC_ALL=C.UTF-8", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        qbtest::Session run;
        qbtest::Tmux tmux(run);
        auto started = tmux.Start(c.environment, kQuenbrix);
        ASSERT_EQ(started.exitCode, 0) << started.output;
        ASSERT_TRUE(tmux.WaitFor("End Quenbrix")) << tmux.Screen();
        const std::string output = tmux.Output();
        const bool high =
            std::any_of(output.begin(), output.end(), [](char ch) { return uint8_t(ch) >= 0x80; });
        EXPECT_EQ(high, c.utf8);
        std::string rule = c.rule;
        if (c.utf8) {
            for (int i = 0; i < 80; ++i) rule += "\u2500";
        }
        const std::string screen = tmux.ScreenWithEscapes();
        EXPECT_NE(screen.find(rule), std::string::npos) << screen;
        // The arrows of the menu's help line, in ASCII.
        if (!c.utf8) {
            EXPECT_NE(screen.find("UP (^) arrow and the DOWN (v)"), std::string::npos) << screen;
        }
    }
}

// The rows of a captured screen as code points, each `columns` wide.
std::vector<std::u32string> Cells(const std::string& screen, int lines, int columns) {
    std::vector<std::u32string> rows;
    std::stringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        std::u32string row;
        for (size_t at = 0; at < line.size();) row += terminal::DecodeUtf8(line, at).value_or(U'?');
        row.resize(size_t(columns), U' ');
        rows.push_back(row);
    }
    rows.resize(size_t(lines), std::u32string(size_t(columns), U' '));
    return rows;
}

// The 80 x 25 screen in the middle of a larger terminal, also when the
// terminal grows while the program runs; nothing around it.
TEST(TerminalConventions, ALargerTerminalShowsTheScreenCentred) {
    qbtest::Session s;
    qbtest::Tmux tmux(s);
    auto started = tmux.Start("LC_ALL=C.UTF-8", kQuenbrix, 80, 25);
    ASSERT_EQ(started.exitCode, 0) << started.output;
    ASSERT_TRUE(tmux.WaitFor("End Quenbrix")) << tmux.Screen();
    const std::vector<std::u32string> small = Cells(tmux.Screen(), 25, 80);
    for (const auto& size : {std::pair{120, 40}, std::pair{101, 30}}) {
        const auto [columns, lines] = size;
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(lines));
        tmux.Run({"resize-window", "-t", "qb", "-x", std::to_string(columns), "-y",
                  std::to_string(lines)});
        const int top = (lines - 25) / 2, left = (columns - 80) / 2;
        std::vector<std::u32string> large;
        for (int attempt = 0; attempt < 100; ++attempt) {
            large = Cells(tmux.Screen(), lines, columns);
            if (large[size_t(top)].substr(size_t(left), 80) == small[0] &&
                large[size_t(top + 24)].substr(size_t(left), 80) == small[24])
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (int row = 0; row < lines; ++row) {
            const std::u32string& got = large[size_t(row)];
            const bool inside = row >= top && row < top + 25;
            std::u32string expected(size_t(columns), U' ');
            if (inside) expected.replace(size_t(left), 80, small[size_t(row - top)]);
            EXPECT_TRUE(got == expected) << "row " << row << ":\n" << tmux.Screen();
        }
    }
}

// Every key of a PC keyboard the terminal front end knows, as tmux sends it
// (xterm's sequences), reaches the program and is recorded as its token:
// through the description's own capabilities (tmux-256color, xterm-256color)
// and through the sequences the front end adds where a description lacks
// them (screen). KEYS, at the resident prompt, takes each from the BIOS.
class TerminalKeys : public testing::TestWithParam<const char*> {};

TEST_P(TerminalKeys, ArriveAsThePcKeysTheyStandFor) {
    const struct {
        const char* tmux;
        const char* token;
    } keys[] = {
        {"F1", "F1"},
        {"F2", "F2"},
        {"F3", "F3"},
        {"F4", "F4"},
        {"F5", "F5"},
        {"F6", "F6"},
        {"F7", "F7"},
        {"F8", "F8"},
        {"F9", "F9"},
        {"F10", "F10"},
        {"S-F1", "Shift+F1"},
        {"S-F4", "Shift+F4"},
        {"S-F5", "Shift+F5"},
        {"S-F10", "Shift+F10"},
        {"C-F1", "Ctrl+F1"},
        {"C-F4", "Ctrl+F4"},
        {"C-F5", "Ctrl+F5"},
        {"C-F10", "Ctrl+F10"},
        {"M-F1", "Alt+F1"},
        {"M-F4", "Alt+F4"},
        {"M-F5", "Alt+F5"},
        {"M-F10", "Alt+F10"},
        {"C-Left", "Ctrl+Left"},
        {"C-Right", "Ctrl+Right"},
        {"C-Home", "Ctrl+Home"},
        {"C-End", "Ctrl+End"},
        {"C-PPage", "Ctrl+PgUp"},
        {"C-NPage", "Ctrl+PgDn"},
        {"Home", "Home"},
        {"End", "End"},
        {"PPage", "PgUp"},
        {"NPage", "PgDn"},
        {"IC", "Ins"},
        {"DC", "Del"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"BTab", "Shift+Tab"},
        {"Tab", "Tab"},
        {"BSpace", "Backspace"},
        {"M-a", "Alt+A"},
        {"M-1", "Alt+1"},
        {"C-b", "Ctrl+B"},
        {"F11", "Swap:A"},
        {"S-F11", "Swap:B"},
    };
    qbtest::Session s;
    qbtest::Tmux tmux(s);
    auto started = tmux.Start(std::string("LC_ALL=C.UTF-8 TERM=") + GetParam(),
                              kQuenbrix + " --record rec.keys /R256");
    ASSERT_EQ(started.exitCode, 0) << started.output;
    ASSERT_TRUE(tmux.WaitFor("installed")) << tmux.Screen();
    tmux.Type("KEYS");
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Esc ends")) << tmux.Screen();
    std::vector<std::string> expected;
    for (const auto& key : keys) {
        tmux.Keys({key.tmux}, 60);
        expected.push_back(key.token);
    }
    // F12 is Ctrl+Esc, the hot key: Quenbrix pops up over KEYS.
    tmux.Keys({"F12"});
    expected.push_back("Ctrl+Esc");
    ASSERT_TRUE(tmux.WaitFor("End Quenbrix")) << tmux.Screen();

    std::stringstream recording(s.ReadFile("rec.keys"));
    std::vector<std::string> tokens;
    for (std::string line; std::getline(recording, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream words(line);
        for (std::string word; words >> word;) tokens.push_back(word);
    }
    const std::vector<std::string> start = {"\"KEYS\"", "Enter"};
    ASSERT_GE(tokens.size(), 2u) << s.ReadFile("rec.keys");
    EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.begin() + 2), start);
    EXPECT_EQ(std::vector<std::string>(tokens.begin() + 2, tokens.end()), expected)
        << s.ReadFile("rec.keys");
}

INSTANTIATE_TEST_SUITE_P(Descriptions, TerminalKeys,
                         testing::Values("screen", "tmux-256color", "xterm-256color"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c))) c = '_';
                             return name;
                         });

}  // namespace
