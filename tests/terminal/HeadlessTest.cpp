// Headless key scripts and snapshots.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>
#include <sstream>

#include "machine/Machine.h"
#include "platform/Machine.h"
#include "terminal/Cp437.h"
#include "terminal/Headless.h"
#include "terminal/KeyScript.h"

using terminal::ParseKeyScript;
using terminal::ScriptAction;
using Kind = terminal::ScriptAction::Kind;

namespace {

// Keeps the BIOS word of each Key action and drops Snap, SnapAttr and Swap actions, so the lists
// below compare keys only.
std::vector<uint16_t> KeyWords(const std::vector<ScriptAction>& actions) {
    std::vector<uint16_t> words;
    for (const auto& a : actions)
        if (a.kind == Kind::Key) words.push_back(a.key.Word());
    return words;
}

TEST(KeyScript, NamedKeysGiveTheBiosPairs) {
    auto actions = ParseKeyScript(
        "Enter Esc Tab Backspace Space Up Down Left Right Home End PgUp PgDn Ins Del\n"
        "F1 F10 Ctrl+F1 Ctrl+F10 Ctrl+Esc Ctrl+C Ctrl+Break");
    // Each word pairs a scan code in the high byte with the character in the low byte. Keys that
    // type nothing, such as arrows and function keys, have a low byte of 0.
    EXPECT_EQ(KeyWords(actions),
              (std::vector<uint16_t>{0x1C0D, 0x011B, 0x0F09, 0x0E08, 0x3920, 0x4800, 0x5000, 0x4B00,
                                     0x4D00, 0x4700, 0x4F00, 0x4900, 0x5100, 0x5200, 0x5300, 0x3B00,
                                     0x4400, 0x5E00, 0x6700, 0x011B, 0x2E03, 0x4600}));
    // Esc and Ctrl+Esc give the same word 0x011B (index 19), so only the shift state tells them
    // apart.
    EXPECT_EQ(actions[19].key.shift, platform::kCtrl) << "Ctrl+Esc holds Ctrl";
}

TEST(KeyScript, QuotedTextCommentsSnapsSwapsAndEarly) {
    // The first line is a comment as a whole, quotes included. A doubled quote inside quotes types
    // one quote, so "aB ""1" gives five keys. Early becomes a flag on the next key, not an action
    // of its own.
    auto actions = ParseKeyScript(
        "# a comment \"not text\" Enter\n"
        "\"aB \"\"1\"  Snap SnapAttr   # trailing comment\n"
        "Swap:A Early Esc \"\u00e9\u2502\" Swap:B\n");
    std::vector<Kind> kinds;
    for (const auto& a : actions) kinds.push_back(a.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Key, Kind::Key, Kind::Key, Kind::Key, Kind::Key,
                                        Kind::Snap, Kind::SnapAttr, Kind::Swap, Kind::Key,
                                        Kind::Key, Kind::Key, Kind::Swap}));
    std::string typed;
    // Actions 0 to 4 are the quoted text's keys, 5 and 6 the snapshots, 7 Swap:A, 8 the early Esc,
    // 9 and 10 the two glyphs, and 11 Swap:B.
    for (size_t i = 0; i < 5; ++i) typed += char(actions[i].key.ascii);
    EXPECT_EQ(typed, "aB \"1");
    EXPECT_EQ(actions[7].key.swap, 'A');
    EXPECT_EQ(actions[11].key.swap, 'B');
    EXPECT_TRUE(actions[8].early);
    EXPECT_FALSE(actions[9].early) << "Early marks only the key after it";
    EXPECT_EQ(actions[9].key.ascii, 0x82) << "UTF-8 glyphs type their code page 437 code";
    EXPECT_EQ(actions[10].key.ascii, 0xB3);
    // Each action keeps the script line it came from, counting from 1.
    EXPECT_EQ(actions[8].line, 3);
}

TEST(KeyScript, AByteOrderMarkInFrontIsNoToken) {
    // The UTF-8 byte order mark before the first token is skipped rather than read as part of
    // "Enter".
    auto actions = ParseKeyScript(
        "\xEF\xBB\xBF"
        "Enter Esc");
    EXPECT_EQ(KeyWords(actions), (std::vector<uint16_t>{0x1C0D, 0x011B}));
}

TEST(KeyScript, MalformedScriptsNameTheLine) {
    struct Case {
        std::string script;
        std::string message;
    };
    const std::string longToken(5000, 'Y');
    // Key names are case-sensitive, and F11 and F0 are unknown. Each message must name the fault
    // and, where given, the line.
    for (Case c :
         {Case{"Enter\nenter", "line 2: unknown token \"enter\""},
          Case{"F11", "unknown token \"F11\""}, Case{"Ctrl+F0", "unknown token"},
          Case{"Swap:C", "Swap:A or Swap:B"},
          Case{"Enter\n\"abc", "line 2: a quoted text is not closed"},
          Case{"\"abc\nEnter\"", "line 1: a quoted text is not closed"},
          Case{"Early Snap", "\"Early\" must be followed by a key"},
          Case{"Esc\nEarly", "line 2: \"Early\" must be followed by a key"},
          Case{"\"\u4e2d\"", "has no code page 437 character"},
          // Early needs a key: a quoted text that types nothing is none.
          Case{"Early \"\"", "\"Early\" must be followed by a key"},
          // A bad token is quoted with control bytes escaped, and cut.
          Case{std::string("Enter A\x01\0B\xFF Esc", 15), "unknown token \"A\\x01\\x00B\\xFF\""},
          Case{longToken, "unknown token \"" + longToken.substr(0, 40) + "...\""}}) {
        try {
            ParseKeyScript(c.script);
            ADD_FAILURE() << "accepted: " << c.script.substr(0, 80);
        } catch (const terminal::ScriptError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << "one line";
            EXPECT_LT(what.size(), 120u) << "a bad token is quoted short";
            // Every byte of the message is checked, so escaped control bytes must appear as text
            // such as \x01.
            for (char ch : what) EXPECT_GE(uint8_t(ch), 0x20) << "no raw control bytes";
        }
    }
}

TEST(Cp437, EveryCodeHasItsOwnSingleWidthGlyph) {
    // wcwidth depends on LC_CTYPE, and a UTF-8 locale lets it judge the Unicode glyphs.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::set<char32_t> glyphs;
    for (int code = 0; code < 256; ++code) {
        char32_t c = terminal::Cp437ToUnicode(uint8_t(code));
        glyphs.insert(c);
        EXPECT_EQ(wcwidth(wchar_t(c)), 1) << "code " << code;
        // Code 0 is left out of the round trip because it shares its glyph with the blank, as the
        // count below shows.
        if (code != 0) {
            EXPECT_EQ(terminal::UnicodeToCp437(c), code);
        }
    }
    EXPECT_EQ(glyphs.size(), 255u) << "only NUL and the blank share a glyph";
    EXPECT_EQ(terminal::Cp437ToUtf8(0xC4), "\u2500");
    EXPECT_EQ(terminal::Cp437ToUtf8(0x01), "\u263A");
    EXPECT_EQ(terminal::Cp437ToUtf8(0x7F), "\u2302");
}

// A terminal without UTF-8: every glyph has a printable ASCII stand-in, and
// exactly the line and block characters have a line of the alternate set,
// whose ASCII stand-in is the same shape.
TEST(Cp437, WithoutUtf8EveryGlyphIsAsciiOrAnAlternateLine) {
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const terminal::NarrowGlyph g = terminal::Cp437ToNarrow(uint8_t(code));
        EXPECT_TRUE(g.ascii >= 0x20 && g.ascii < 0x7F);
        if (code >= 0x20 && code < 0x7F) {
            EXPECT_EQ(g.ascii, char(code));
        }
        const char32_t c = terminal::Cp437ToUnicode(uint8_t(code));
        // A code has an alternate-set line exactly when its Unicode glyph lies between 0x2500 and
        // 0x259F, the box drawing and block elements.
        EXPECT_EQ(g.line != 0, c >= 0x2500 && c < 0x25A0) << "line and block glyphs only";
        if (g.line == 0) continue;
        // These are the letters an alternate line may take. The choice below gives each its ASCII
        // shape: q gives '-', x gives '|', a and 0 give '#', and the rest give '+'.
        const std::string shapes = "qxlkmjtuvwna0";
        ASSERT_NE(shapes.find(g.line), std::string::npos);
        const char same = g.line == 'q'                    ? '-'
                          : g.line == 'x'                  ? '|'
                          : g.line == 'a' || g.line == '0' ? '#'
                                                           : '+';
        EXPECT_EQ(g.ascii, same);
    }
    const struct {
        uint8_t code;
        char line, ascii;
    } samples[] = {{0xC9, 'l', '+'}, {0xBB, 'k', '+'}, {0xC8, 'm', '+'}, {0xBC, 'j', '+'},
                   {0xCD, 'q', '-'}, {0xBA, 'x', '|'}, {0xC5, 'n', '+'}, {0xB1, 'a', '#'},
                   {0xDB, '0', '#'}, {0x18, 0, '^'},   {0x19, 0, 'v'},   {0x10, 0, '>'},
                   {0x82, 0, 'e'},   {0x9A, 0, 'U'},   {0xE1, 0, 'B'},   {0x00, 0, ' '}};
    for (const auto& s : samples) {
        EXPECT_EQ(terminal::Cp437ToNarrow(s.code).line, s.line) << int(s.code);
        EXPECT_EQ(terminal::Cp437ToNarrow(s.code).ascii, s.ascii) << int(s.code);
    }
}

TEST(Snapshot, TextAndAttributeFormats) {
    // 4000 bytes are 80 by 25 cells, each a character byte followed by an attribute byte.
    std::vector<uint8_t> page(4000, 0);
    // Every attribute starts as 0x07; then the first two cells and the last attribute are changed.
    for (size_t i = 0; i < 2000; ++i) page[i * 2 + 1] = 0x07;
    page[0] = 'Q';
    page[1] = 0x70;
    page[2] = 0xC9;  // ╔
    page[3] = 0x1F;
    // Offset 79*2 is the character byte of column 79 in row 0.
    page[79 * 2] = 0x10;  // ► in the last column
    page[3999] = 0x8F;
    // TextSnapshot gives 25 rows and a closing empty line, so getline yields 26 lines.
    std::string text = terminal::Headless::TextSnapshot(page);
    std::istringstream lines(text);
    std::vector<std::string> rows;
    for (std::string l; std::getline(lines, l);) rows.push_back(l);
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[25], "") << "a blank line closes the snapshot";
    EXPECT_EQ(rows[0], "Q\u2554" + std::string(77, ' ') + "\u25BA") << "NUL shows as a blank";
    EXPECT_EQ(rows[24], std::string(80, ' '));

    std::string attrs = terminal::Headless::AttrSnapshot(page);
    std::istringstream alines(attrs);
    rows.clear();
    for (std::string l; std::getline(alines, l);) rows.push_back(l);
    ASSERT_EQ(rows.size(), 26u);
    // Each cell's attribute is written as two upper-case hex digits, 160 per row: row 0 begins 70,
    // 1F, then 07.
    EXPECT_EQ(rows[0].substr(0, 6), "701F07");
    EXPECT_EQ(rows[0].size(), 160u);
    // Offset 156 in row 24 covers columns 78 and 79: 07 and the changed 8F.
    EXPECT_EQ(rows[24].substr(156), "078F");
}

TEST(Headless, KeysAreGivenOnlyWhenTheProgramWaitsUnlessEarly) {
    // Early applies to Esc only. Snap, SnapAttr and Swap:B are not typed keys, and the first Snap
    // is taken only when NextKey reaches the quoted a.
    auto script = ParseKeyScript("Snap \"a\" Early Esc SnapAttr Swap:B \"b\"");
    std::ostringstream out;
    terminal::Headless h(script, out);
    std::vector<uint8_t> page(4000, 0);
    // Presents an all-zero page so that the snapshots have a screen to show.
    h.Present(page, 3, {});
    EXPECT_FALSE(h.PollKey()) << "a plain key waits for a wait";
    EXPECT_TRUE(out.str().empty()) << "a poll reads nothing on before a plain key";
    EXPECT_EQ(h.NextKey().ascii, 'a');
    // One text snapshot is 25 rows of 80 one-byte blanks, each row ending in a newline, plus the
    // closing empty line: 25*81+1 = 2026 bytes.
    EXPECT_EQ(out.str().size(), 25 * 81 + 1u) << "the Snap before it was taken";
    // An Early key is handed out by a poll, without waiting for a NextKey.
    auto early = h.PollKey();
    ASSERT_TRUE(early);
    EXPECT_EQ(early->ascii, 0x1B);
    EXPECT_FALSE(h.PollKey());
    EXPECT_EQ(h.NextKey().swap, 'B');
    EXPECT_EQ(h.NextKey().ascii, 'b');
    // Once every action is used up, asking for a key throws ScriptEnded.
    EXPECT_THROW(h.NextKey(), machine::ScriptEnded);
    // Finish writes the closing text snapshot of the page.
    h.Finish(page, 3, {});
    // Snap, SnapAttr (161 characters a line), final Snap.
    EXPECT_EQ(out.str().size(), 2 * (25 * 81 + 1u) + 25 * 161 + 1u);
}

}  // namespace
