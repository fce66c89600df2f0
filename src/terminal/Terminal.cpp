#include "terminal/Terminal.h"

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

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
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!newterm(nullptr, stdout, stdin)) {
        error = "cannot start the terminal (is TERM set?)";
        return nullptr;
    }
    std::unique_ptr<Terminal> t(new Terminal());
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);
    leaveok(stdscr, FALSE);
    if (has_colors()) {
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
    t->DefineSequences();
    return t;
}

Terminal::~Terminal() {
    curs_set(1);
    endwin();
    delscreen(set_term(nullptr));
}

void Terminal::DefineSequences() {
    // Keys whose codes many terminals send but their descriptions may not
    // name. A sequence the description already knows keeps its code.
    int nextCode = KEY_MAX + 1;
    auto add = [&](const std::string& sequence, KeyEvent event) {
        int code = key_defined(sequence.c_str());
        if (code <= 0) {
            code = nextCode++;
            if (define_key(sequence.c_str(), code) != OK) return;
        }
        sequences_.emplace(code, event);
    };
    const char* fkeys[10] = {"1;%dP",  "1;%dQ",  "1;%dR",  "1;%dS",  "15;%d~",
                             "17;%d~", "18;%d~", "19;%d~", "20;%d~", "21;%d~"};
    for (int i = 0; i < 10; ++i) {
        char seq[16];
        std::snprintf(seq, sizeof seq, fkeys[i], 2);
        add(std::string("\033[") + seq, Key(0, uint8_t(0x54 + i), platform::kLeftShift));
        std::snprintf(seq, sizeof seq, fkeys[i], 5);
        add(std::string("\033[") + seq, Key(0, uint8_t(0x5E + i), platform::kCtrl));
        std::snprintf(seq, sizeof seq, fkeys[i], 3);
        add(std::string("\033[") + seq, Key(0, uint8_t(0x68 + i), platform::kAlt));
    }
    add("\033[1;5D", Key(0, 0x73, platform::kCtrl));
    add("\033[1;5C", Key(0, 0x74, platform::kCtrl));
    add("\033[1;5F", Key(0, 0x75, platform::kCtrl));
    add("\033[1;5H", Key(0, 0x77, platform::kCtrl));
    add("\033[6;5~", Key(0, 0x76, platform::kCtrl));
    add("\033[5;5~", Key(0, 0x84, platform::kCtrl));
    add("\033[23~", KeyEvent::Swap('A'));
    add("\033[23;2~", KeyEvent::Swap('B'));
    add("\033[24~", Key(0x1B, kb::kEsc, platform::kCtrl));
    add("\033[1~", Key(0, kb::kHome));
    add("\033[4~", Key(0, kb::kEnd));
    add("\033[H", Key(0, kb::kHome));
    add("\033[F", Key(0, kb::kEnd));
    add("\033OH", Key(0, kb::kHome));
    add("\033OF", Key(0, kb::kEnd));
    add("\033[11~", Key(0, 0x3B));
    add("\033[12~", Key(0, 0x3C));
    add("\033[13~", Key(0, 0x3D));
    add("\033[14~", Key(0, 0x3E));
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
            attr_t attrs = A_NORMAL;
            short pair = 0;
            bool invisible = false;
            if (mode_ == 7) {
                // The monochrome adapter: underline for foreground 1 on
                // black, reverse for black on white, nothing for black on
                // black; bit 3 intense, bit 7 blink.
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
                uint8_t fg = a & 15, bg = (a >> 4) & 7;
                if ((fg & 7) == 0 && bg == 0) invisible = true;
                if (bg > (fg & 7)) attrs |= A_REVERSE;
                if (fg & 8) attrs |= A_BOLD;
                if (a & 0x80) attrs |= A_BLINK;
            }
            wchar_t text[2] = {wchar_t(invisible ? U' ' : Cp437ToUnicode(ch)), 0};
            cchar_t cell;
            setcchar(&cell, text, attrs, pair, nullptr);
            mvadd_wch(row, col, &cell);
        }
    }
    if (cursor_.Visible()) {
        uint8_t start = uint8_t(cursor_.shape >> 8) & 0x1F;
        curs_set(start <= 2 ? 2 : 1);  // a block cursor for shapes from the top line
        move(cursor_.row, cursor_.column);
    } else {
        curs_set(0);
        move(24, 79);
    }
    refresh();
}

std::optional<KeyEvent> Terminal::Translate(int status, unsigned ch) {
    if (status == KEY_CODE_YES) {
        int code = int(ch);
        auto found = sequences_.find(code);
        if (found != sequences_.end()) return found->second;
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
        if (code >= KEY_F(1) && code <= KEY_F(63)) {
            int n = code - KEY_F(0);
            if (n >= 1 && n <= 10) return Key(0, uint8_t(0x3B + n - 1));
            if (n == 11) return KeyEvent::Swap('A');
            if (n == 12) return Key(0x1B, kb::kEsc, platform::kCtrl);
            if (n >= 13 && n <= 22) return Key(0, uint8_t(0x54 + n - 13), platform::kLeftShift);
            if (n == 23) return KeyEvent::Swap('B');
            if (n >= 25 && n <= 34) return Key(0, uint8_t(0x5E + n - 25), platform::kCtrl);
            if (n >= 49 && n <= 58) return Key(0, uint8_t(0x68 + n - 49), platform::kAlt);
            return std::nullopt;
        }
        // Extended key names of xterm-like descriptions: Ctrl with a cursor key.
        if (const char* name = keyname(code)) {
            std::string n = name;
            if (n == "kLFT5") return Key(0, 0x73, platform::kCtrl);
            if (n == "kRIT5") return Key(0, 0x74, platform::kCtrl);
            if (n == "kEND5") return Key(0, 0x75, platform::kCtrl);
            if (n == "kNXT5") return Key(0, 0x76, platform::kCtrl);
            if (n == "kHOM5") return Key(0, 0x77, platform::kCtrl);
            if (n == "kPRV5") return Key(0, 0x84, platform::kCtrl);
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
