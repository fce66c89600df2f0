#pragma once
// What shows the machine to someone: a real terminal or a key script.
//
// The BIOS keyboard service asks the front end for keys: NextKey() when the
// program waits for one (INT 16h function 00h on an empty buffer), PollKey()
// when it only looks (function 01h). Each key event is then typed on the
// virtual keyboard: its scan codes go through port 60h and INT 09h into the
// BIOS keyboard buffer, so that any handler hooked on INT 09h sees exactly
// what it would see on a PC. Before asking, the BIOS presents the screen.
#include <cstdint>
#include <optional>
#include <span>

namespace machine {

// One key press as the BIOS reports it: the (ASCII, scan code) pair of
// INT 16h, plus the shift keys held while it was pressed (ShiftFlag bits of
// platform/Machine.h: kLeftShift, kCtrl, kAlt). A pair that no key produces
// directly (ASCII with scan code 0) is typed as Alt + keypad digits.
//
// An event may instead carry a command for the machine itself: `swap` set to
// 'A' or 'B' puts the next diskette of that drive's list into it.
struct KeyEvent {
    uint8_t ascii = 0;
    uint8_t scan = 0;
    uint8_t shift = 0;
    char swap = 0;

    uint16_t Word() const { return uint16_t(scan << 8 | ascii); }
    static KeyEvent Swap(char letter) {
        KeyEvent e;
        e.swap = letter;
        return e;
    }
};

struct CursorState {
    uint8_t row = 0;
    uint8_t column = 0;
    uint16_t shape = 0x0607;  // start line high byte, end line low byte
    // False when the cursor is off the screen (row 25 and below) or its
    // shape turns it off (bit 5 of the start line).
    bool Visible() const { return row < 25 && column < 80 && !(shape & 0x2000); }
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Blocks until the next key event. A headless script that has no key
    // left ends the run here (throws ScriptEnded).
    virtual KeyEvent NextKey() = 0;
    // A key event if one is ready now, else nothing.
    virtual std::optional<KeyEvent> PollKey() = 0;
    // The visible text page (4,000 bytes: character and attribute per cell,
    // 80 x 25), the BIOS video mode (2, 3 or 7) and the cursor. The span
    // views machine memory and stays valid as long as the machine lives.
    virtual void Present(std::span<const uint8_t> page, uint8_t mode, CursorState cursor) = 0;
    // BEL written through the teletype service.
    virtual void Beep() {}
    // The run is over (the program ended or the script ran out): the last
    // screen as it stands. Headless appends it as a final snapshot.
    virtual void Finish(std::span<const uint8_t> page, uint8_t mode, CursorState cursor) {
        (void)page, (void)mode, (void)cursor;
    }
};

}  // namespace machine
