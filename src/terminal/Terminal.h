#pragma once
// The terminal front end (ncursesw): draws the 80 x 25 text page in
// code page 437 glyphs with the adapter's attributes, centred in a larger
// terminal, and turns key presses into the (ASCII, scan code) pairs a PC
// BIOS reports.
//
// It follows the terminal's conventions: colour only where the terminal has
// colours and NO_COLOR is unset or empty; UTF-8 glyphs only where the
// locale's character set is UTF-8, otherwise the line and block characters
// through the terminal's alternate character set and plain ASCII for the
// rest (Cp437ToNarrow); the key sequences the terminal's description
// names, and xterm's for the keys it leaves out.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/FrontEnd.h"

namespace terminal {

class Terminal final : public machine::FrontEnd {
public:
    // Takes over the terminal; nothing (and `error` set) when standard
    // input and output are not a terminal or curses cannot start.
    static std::unique_ptr<Terminal> Open(std::string& error);
    ~Terminal() override;

    machine::KeyEvent NextKey() override;
    std::optional<machine::KeyEvent> PollKey() override;
    void Present(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) override;
    void Beep() override;

private:
    Terminal();
    void Draw();
    // One key from curses (`wait`: block), translated; nothing for input
    // that stands for no key (a resize, an unknown sequence).
    std::optional<machine::KeyEvent> Read(bool wait, bool* gotInput);
    std::optional<machine::KeyEvent> Translate(int status, unsigned ch);
    void BindKeys();
    void DrawCell(int row, int column, uint8_t ch, uint8_t attribute);

    std::span<const uint8_t> page_;
    uint8_t mode_ = 3;
    machine::CursorState cursor_;
    bool colours16_ = false;
    bool colour_ = false;
    bool unicode_ = false;       // the locale's character set is UTF-8
    bool alternateSet_ = false;  // the terminal has line-drawing characters (acsc)
    // Where the page's top-left cell lies, and the terminal size it was
    // placed for: a new size clears the terminal before the next draw.
    int top_ = 0, left_ = 0;
    int placedLines_ = -1, placedColumns_ = -1;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::map<int, machine::KeyEvent> keys_;  // curses key codes bound at start
};

}  // namespace terminal
