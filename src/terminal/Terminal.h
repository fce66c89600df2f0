#pragma once
// The terminal front end (ncursesw): draws the 80 x 25 text page in
// code page 437 glyphs with the adapter's attributes, and turns key
// presses into the (ASCII, scan code) pairs a PC BIOS reports.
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
    void DefineSequences();

    std::span<const uint8_t> page_;
    uint8_t mode_ = 3;
    machine::CursorState cursor_;
    bool colours16_ = false;
    bool colour_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
    std::map<int, machine::KeyEvent> sequences_;  // extra key codes defined at start
};

}  // namespace terminal
