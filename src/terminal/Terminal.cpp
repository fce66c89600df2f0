#include "terminal/Terminal.h"

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/Keyboard.h"
#include "platform/Machine.h"
#include "terminal/Cp437.h"

namespace terminal {

using machine::KeyEvent;
namespace kb = machine::keyboard;

namespace {

constexpr auto kPollRedraw = std::chrono::milliseconds(30);

// CGA colour numbers (blue = 1, green = 2, red = 4) to curses colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

KeyEvent Key(uint8_t ascii, uint8_t scan, uint8_t shift = 0) {
    return KeyEvent{ascii, scan, shift, 0};
}

}  // namespace

Terminal::Terminal() = default;

std::unique_ptr<Terminal> Terminal::Open(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "the screen needs a terminal (or use --headless --keys FILE)";
        return nullptr;
    }
    // The locale says what the terminal shows: UTF-8 glyphs only where its
    // character set is UTF-8.
    std::setlocale(LC_ALL, "");
    const bool unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!newterm(nullptr, stdout, stdin)) {
        error = "cannot start the terminal (is TERM set?)";
        return nullptr;
    }
    std::unique_ptr<Terminal> t(new Terminal());
    t->unicode_ = unicode;
    const char* alternate = tigetstr("acsc");
    t->alternateSet_ =
        alternate != nullptr && alternate != reinterpret_cast<char*>(-1) && *alternate != '\0';
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);
    leaveok(stdscr, FALSE);
    // NO_COLOR set to anything but the empty string asks for no colour
    // (no-color.org): the look of a terminal without colours.
    const char* noColour = std::getenv("NO_COLOR");
    if (has_colors() && (noColour == nullptr || *noColour == '\0')) {
        start_color();
        t->colour_ = true;
        t->colours16_ = COLORS >= 16 && COLOR_PAIRS >= 129;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg) {
                if (1 + bg * 16 + fg >= COLOR_PAIRS) continue;
                short f = kCursesColour[fg & 7];
                if (t->colours16_ && fg >= 8) f = short(f + 8);
                init_pair(short(1 + bg * 16 + fg), f, kCursesColour[bg]);
            }
    }
    t->BindKeys();
    return t;
}

Terminal::~Terminal() {
    curs_set(1);
    endwin();
    delscreen(set_term(nullptr));
}

namespace {

// A key the program knows: the terminal description's capability for it,
// and the sequence xterm sends, for a description without that capability.
struct KeyBinding {
    const char* capability;  // nullptr: only the sequence
    std::string sequence;
    KeyEvent event;
};

std::vector<KeyBinding> KeyBindings() {
    std::vector<KeyBinding> keys;
    // F1-F10 plain, with Shift (kf13-kf22), Ctrl (kf25-kf34) and Alt
    // (kf49-kf58): the numbering of xterm's description and tmux's.
    const char* fkeys[10] = {"1;%dP",  "1;%dQ",  "1;%dR",  "1;%dS",  "15;%d~",
                             "17;%d~", "18;%d~", "19;%d~", "20;%d~", "21;%d~"};
    const char* plain[10] = {"OP",   "OQ",   "OR",   "OS",   "[15~",
                             "[17~", "[18~", "[19~", "[20~", "[21~"};
    static const char* const kNames[] = {
        "kf1",  "kf2",  "kf3",  "kf4",  "kf5",  "kf6",  "kf7",  "kf8",  "kf9",  "kf10",
        "kf13", "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf20", "kf21", "kf22",
        "kf25", "kf26", "kf27", "kf28", "kf29", "kf30", "kf31", "kf32", "kf33", "kf34",
        "kf49", "kf50", "kf51", "kf52", "kf53", "kf54", "kf55", "kf56", "kf57", "kf58"};
    struct Modifier {
        int code;  // xterm's modifier parameter
        uint8_t firstScan, shift;
    };
    const Modifier modifiers[3] = {
        {2, 0x54, platform::kLeftShift}, {5, 0x5E, platform::kCtrl}, {3, 0x68, platform::kAlt}};
    for (int i = 0; i < 10; ++i) {
        keys.push_back({kNames[i], std::string("\033") + plain[i], Key(0, uint8_t(0x3B + i))});
        for (int m = 0; m < 3; ++m) {
            char seq[16];
            std::snprintf(seq, sizeof seq, fkeys[i], modifiers[m].code);
            keys.push_back({kNames[10 * (m + 1) + i], std::string("\033[") + seq,
                            Key(0, uint8_t(modifiers[m].firstScan + i), modifiers[m].shift)});
        }
    }
    // F11 and Shift+F11 swap diskettes; F12 is Ctrl+Esc, which terminals
    // have no code for.
    keys.push_back({"kf11", "\033[23~", KeyEvent::Swap('A')});
    keys.push_back({"kf23", "\033[23;2~", KeyEvent::Swap('B')});
    keys.push_back({"kf12", "\033[24~", Key(0x1B, kb::kEsc, platform::kCtrl)});
    // Ctrl with the cursor keys: the extended capabilities of xterm-like
    // descriptions.
    keys.push_back({"kLFT5", "\033[1;5D", Key(0, 0x73, platform::kCtrl)});
    keys.push_back({"kRIT5", "\033[1;5C", Key(0, 0x74, platform::kCtrl)});
    keys.push_back({"kEND5", "\033[1;5F", Key(0, 0x75, platform::kCtrl)});
    keys.push_back({"kNXT5", "\033[6;5~", Key(0, 0x76, platform::kCtrl)});
    keys.push_back({"kHOM5", "\033[1;5H", Key(0, 0x77, platform::kCtrl)});
    keys.push_back({"kPRV5", "\033[5;5~", Key(0, 0x84, platform::kCtrl)});
    // Home and End as terminals send them in the cursor-key mode their
    // description does not name (and as tmux sends them), and F1-F4 as
    // VT220-style terminals send them: bound where nothing else is.
    for (const char* home : {"\033[1~", "\033[H", "\033OH"})
        keys.push_back({nullptr, home, Key(0, kb::kHome)});
    for (const char* end : {"\033[4~", "\033[F", "\033OF"})
        keys.push_back({nullptr, end, Key(0, kb::kEnd)});
    for (int i = 0; i < 4; ++i)
        keys.push_back(
            {nullptr, "\033[1" + std::to_string(i + 1) + "~", Key(0, uint8_t(0x3B + i))});
    return keys;
}

}  // namespace

void Terminal::BindKeys() {
    // The description's capability first: curses already knows its code. A
    // key the description lacks gets xterm's sequence, under a code of its
    // own unless curses knows that sequence already.
    int nextCode = KEY_MAX + 1;
    for (const KeyBinding& key : KeyBindings()) {
        int code = 0;
        if (key.capability != nullptr) {
            const char* described = tigetstr(key.capability);
            if (described != nullptr && described != reinterpret_cast<char*>(-1) && *described)
                code = key_defined(described);
        }
        if (code <= 0) {
            code = key_defined(key.sequence.c_str());
            if (code < 0) continue;  // a prefix of a longer sequence
            if (code == 0) {
                code = nextCode++;
                if (define_key(key.sequence.c_str(), code) != OK) continue;
            }
        }
        keys_.emplace(code, key.event);
    }
}

void Terminal::Present(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) {
    page_ = page;
    mode_ = mode;
    cursor_ = cursor;
    if (std::chrono::steady_clock::now() - lastDraw_ >= kPollRedraw) Draw();
}

void Terminal::Beep() { beep(); }

void Terminal::Draw() {
    lastDraw_ = std::chrono::steady_clock::now();
    if (LINES != placedLines_ || COLS != placedColumns_) {
        // A new size: what was drawn at the old place goes.
        placedLines_ = LINES;
        placedColumns_ = COLS;
        top_ = std::max(0, (LINES - 25) / 2);
        left_ = std::max(0, (COLS - 80) / 2);
        clear();
    }
    if (LINES < 25 || COLS < 80) {
        erase();
        std::string line = "Please enlarge the terminal to 80x25 (it is " + std::to_string(COLS) +
                           "x" + std::to_string(LINES) + ").";
        if (int(line.size()) > COLS) line.resize(size_t(std::max(COLS, 0)));
        attrset(A_NORMAL);
        mvaddstr(0, 0, line.c_str());
        curs_set(0);
        refresh();
        return;
    }
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            size_t at = size_t(row * 80 + col) * 2;
            uint8_t ch = at < page_.size() ? page_[at] : ' ';
            uint8_t a = at + 1 < page_.size() ? page_[at + 1] : 0x07;
            DrawCell(row, col, ch, a);
        }
    }
    if (cursor_.Visible()) {
        uint8_t start = uint8_t(cursor_.shape >> 8) & 0x1F;
        curs_set(start <= 2 ? 2 : 1);  // a block cursor for shapes from the top line
        move(top_ + cursor_.row, left_ + cursor_.column);
    } else {
        curs_set(0);
        move(top_ + 24, left_ + 79);
    }
    refresh();
}

void Terminal::DrawCell(int row, int col, uint8_t ch, uint8_t a) {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    bool invisible = false;
    if (mode_ == 7) {
        // The monochrome adapter: underline for foreground 1 on black,
        // reverse for black on white, nothing for black on black; bit 3
        // intense, bit 7 blink.
        uint8_t fg = a & 7, bg = (a >> 4) & 7;
        if (fg == 0 && bg == 0) invisible = true;
        else if (bg == 7 && fg == 0) attrs |= A_REVERSE;
        else if (fg == 1 && bg == 0) attrs |= A_UNDERLINE;
        if ((a & 0x08) && !(bg == 7 && fg == 0)) attrs |= A_BOLD;
        if (a & 0x80) attrs |= A_BLINK;
    } else if (colour_) {
        uint8_t fg = a & 15, bg = (a >> 4) & 7;
        if (colours16_) {
            pair = short(1 + bg * 16 + fg);
        } else {
            pair = short(1 + bg * 16 + (fg & 7));
            if (fg & 8) attrs |= A_BOLD;
        }
        if (a & 0x80) attrs |= A_BLINK;
    } else {
        // No colours: reverse where the background is the brighter, bold
        // for intense foregrounds.
        uint8_t fg = a & 15, bg = (a >> 4) & 7;
        if ((fg & 7) == 0 && bg == 0) invisible = true;
        if (bg > (fg & 7)) attrs |= A_REVERSE;
        if (fg & 8) attrs |= A_BOLD;
        if (a & 0x80) attrs |= A_BLINK;
    }
    if (invisible) ch = ' ';
    if (unicode_) {
        wchar_t text[2] = {wchar_t(Cp437ToUnicode(ch)), 0};
        cchar_t cell;
        setcchar(&cell, text, attrs, pair, nullptr);
        mvadd_wch(top_ + row, left_ + col, &cell);
        return;
    }
    // Without UTF-8: the alternate character set's line where the terminal
    // has that set, else the nearest ASCII.
    const NarrowGlyph glyph = Cp437ToNarrow(ch);
    const chtype shown =
        glyph.line != 0 && alternateSet_ ? NCURSES_ACS(glyph.line) : chtype(uint8_t(glyph.ascii));
    mvaddch(top_ + row, left_ + col, shown | attrs | COLOR_PAIR(pair));
}

std::optional<KeyEvent> Terminal::Translate(int status, unsigned ch) {
    if (status == KEY_CODE_YES) {
        int code = int(ch);
        auto found = keys_.find(code);
        if (found != keys_.end()) return found->second;
        switch (code) {
            case KEY_UP: return Key(0, kb::kUp);
            case KEY_DOWN: return Key(0, kb::kDown);
            case KEY_LEFT: return Key(0, kb::kLeft);
            case KEY_RIGHT: return Key(0, kb::kRight);
            case KEY_HOME: return Key(0, kb::kHome);
            case KEY_END: return Key(0, kb::kEnd);
            case KEY_PPAGE: return Key(0, kb::kPgUp);
            case KEY_NPAGE: return Key(0, kb::kPgDn);
            case KEY_IC: return Key(0, kb::kIns);
            case KEY_DC: return Key(0, kb::kDel);
            case KEY_BACKSPACE: return Key(0x08, kb::kBackspace);
            case KEY_ENTER: return Key(0x0D, kb::kEnter);
            case KEY_BTAB: return Key(0, kb::kTab, platform::kLeftShift);
            default: break;
        }
        return std::nullopt;
    }
    switch (ch) {
        case 0x1B: {
            // Esc alone, or Alt with the key that follows at once.
            wint_t next = 0;
            nodelay(stdscr, TRUE);
            int s = get_wch(&next);
            nodelay(stdscr, FALSE);
            if (s == ERR) return Key(0x1B, kb::kEsc);
            if (s == KEY_CODE_YES) return Translate(s, unsigned(next));
            if (next < 0x80) {
                KeyEvent e = kb::ForCharacter(uint8_t(std::tolower(int(next))));
                if (e.scan == 0) return std::nullopt;
                return Key(0, e.scan, platform::kAlt);
            }
            return std::nullopt;
        }
        case 0x09: return Key(0x09, kb::kTab);
        case 0x0D:
        case 0x0A: return Key(0x0D, kb::kEnter);
        case 0x08:
        case 0x7F: return Key(0x08, kb::kBackspace);
        default: break;
    }
    if (ch < 0x80) return kb::ForCharacter(uint8_t(ch));
    if (auto code = UnicodeToCp437(char32_t(ch))) return kb::ForCharacter(*code);
    return std::nullopt;
}

std::optional<KeyEvent> Terminal::Read(bool wait, bool* gotInput) {
    wint_t ch = 0;
    nodelay(stdscr, wait ? FALSE : TRUE);
    int status = get_wch(&ch);
    nodelay(stdscr, FALSE);
    *gotInput = status != ERR;
    if (status == ERR) return std::nullopt;
    if (status == KEY_CODE_YES && ch == KEY_RESIZE) {
        Draw();
        return std::nullopt;
    }
    auto event = Translate(status, unsigned(ch));
    // While the terminal is too small nothing can be seen: keys are dropped.
    if (LINES < 25 || COLS < 80) return std::nullopt;
    return event;
}

KeyEvent Terminal::NextKey() {
    Draw();
    while (true) {
        bool got = false;
        if (auto event = Read(true, &got)) return *event;
    }
}

std::optional<KeyEvent> Terminal::PollKey() {
    bool got = false;
    auto event = Read(false, &got);
    return event;
}

}  // namespace terminal
