#pragma once
// The headless front end: keys come from a script, screens go to a text
// stream. Keys are typed one at a time, as by a person who waits for the
// screen: the script is read on only when the program waits for a key;
// a poll sees a key only when the script marks it Early.
#include <ostream>
#include <vector>

#include "machine/FrontEnd.h"
#include "terminal/KeyScript.h"

namespace terminal {

class Headless final : public machine::FrontEnd {
public:
    Headless(std::vector<ScriptAction> script, std::ostream& out);

    machine::KeyEvent NextKey() override;
    std::optional<machine::KeyEvent> PollKey() override;
    void Present(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) override;
    void Finish(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) override;

    // 25 lines of exactly 80 glyphs, then an empty line.
    static std::string TextSnapshot(std::span<const uint8_t> page);
    // 25 lines of 160 hexadecimal digits (one attribute byte per cell), then
    // an empty line.
    static std::string AttrSnapshot(std::span<const uint8_t> page);

private:
    // Carries out the script's snapshots and swaps up to action `end`;
    // returns a swap event if one was met.
    std::optional<machine::KeyEvent> RunUntil(size_t end);

    std::vector<ScriptAction> script_;
    size_t next_ = 0;
    std::ostream& out_;
    std::span<const uint8_t> page_;
};

}  // namespace terminal
