#pragma once
// Records the keys a person types as a key script that a headless run
// replays (--record): it stands between the machine and the terminal front
// end and writes down every key event the terminal hands over, in order.
//
// Typed characters go into quoted texts, other keys by their names, F11 and
// Shift+F11 as Swap:A and Swap:B. A key the program took while only
// looking at the keyboard (during a long operation) is written as
// `Early KEY`, which a replay hands to the program's first look.
//
// Every key is written at once, so that the script is whole and valid also
// when the run is killed: a text being typed into a regular file is
// extended in place (the closing quote is written over).
#include <string>
#include <string_view>
#include <vector>

#include "machine/FrontEnd.h"

namespace terminal {

class KeyRecorder final : public machine::FrontEnd {
public:
    // Writes to `fd` (which the caller opened and closes); `heading` lines go
    // first, each as a comment.
    KeyRecorder(machine::FrontEnd& inner, int fd, const std::vector<std::string>& heading);

    machine::KeyEvent NextKey() override;
    std::optional<machine::KeyEvent> PollKey() override;
    void Present(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) override;
    void Beep() override;
    void Finish(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) override;

    // Ends the last line. Returns the errno of the first write that failed,
    // or 0.
    int End();

private:
    void Record(const machine::KeyEvent& key, bool early);
    void Character(uint8_t code, bool early);
    void Token(const std::string& token);
    void EndLine();
    void Write(std::string_view bytes);

    machine::FrontEnd& inner_;
    int fd_;
    bool seekable_ = false;  // a regular file: an open text can be extended
    bool textOpen_ = false;  // the last thing written is a quoted text
    size_t column_ = 0;      // characters on the current line
    int error_ = 0;
};

}  // namespace terminal
