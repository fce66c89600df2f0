/*
 * Gives each screen or shell test its own simulated machine and makes it the platform's current
 * machine. The constructor loads the code image and resets the shared program and menu state so
 * that no flag leaks between tests; the destructor attaches nullptr again. Interrupts 16h, 10h and
 * 21h are hooked in front of their previous vectors. Keyboard reads are served from `keys`. Cursor
 * calls update `shape`, `row` and `column`. DOS calls add to `beeps`, log closed handles and
 * answer buffered input from `lines` before anything else reaches the earlier handler. Tests feed
 * input with Type and read the screen back with Text, Attr, AttrRun and Row.
 */
#pragma once
// A virtual PC for tests of the screen and shell code: the program's image
// loaded, a fresh ProgramState, and the BIOS keyboard replaced by a queue of
// keys. Video, cursor and beep calls are recorded; everything else reaches
// the machine's own BIOS and DOS.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/Machine.h"
#include "support/ScreenCells.h"
#include "platform/Machine.h"
#include "screen/DriveSelect.h"
#include "screen/KeyInput.h"
#include "screen/TextScreen.h"
#include "shell/MainMenu.h"
#include "shell/Menu.h"
#include "shell/Program.h"
#include "shell/ProgramState.h"

namespace qbtest {

// Thrown by the keyboard when a test's keys are used up.
struct OutOfKeys : std::runtime_error {
    OutOfKeys() : std::runtime_error("the test ran out of keys") {}
};

inline quenbrix::Key K(char c) {
    return {uint8_t(c), 0x10};  // a printable key; the scan code only matters for Esc
}
// Extended keys carry a zero character byte and only a scan code, as the BIOS keyboard service
// reports them.
inline const quenbrix::Key kEnterKey{0x0D, 0x1C};
inline const quenbrix::Key kEscKey{0x1B, 0x01};
inline const quenbrix::Key kBackspaceKey{0x08, 0x0E};
inline const quenbrix::Key kUpKey{0x00, 0x48};
inline const quenbrix::Key kDownKey{0x00, 0x50};
inline const quenbrix::Key kLeftKey{0x00, 0x4B};
inline const quenbrix::Key kRightKey{0x00, 0x4D};
inline const quenbrix::Key kF1Key{0x00, 0x3B};

class TestPc {
public:
    // Delegates to the main constructor with a Config whose display matches the colour choice.
    explicit TestPc(bool colour = true) : TestPc(Config(colour), colour) {}
    TestPc(const machine::Config& config, bool colour) : pc_(config) {
        platform::Attach(&pc_);
        pc_.LoadProgram(quenbrix::CodeImage(), quenbrix::TitleBlockOffset());
        // The shared state is reset before UseColour runs, because the reset would erase the
        // colour settings.
        quenbrix::State() = quenbrix::ProgramState{};
        quenbrix::MenuDriver() = quenbrix::MenuDriverState{};
        quenbrix::RememberMainMenuItem(&quenbrix::MainMenuItem(0));
        quenbrix::ResetModeMenus();
        quenbrix::ResetRetraceWatch();
        if (colour) UseColour();
        // chain is false, so keyboard calls never reach the machine's BIOS. An empty queue throws
        // OutOfKeys, which ends a test that waits for more input than it typed.
        Hook(0x16, [this](platform::Registers& r) { Keyboard(r); }, false);
        // This hook chains on, so the cursor calls are both recorded and carried out. Function 01h
        // passes the cursor shape in CX, and function 02h passes the row in DH and the column in
        // DL.
        Hook(0x10, [this](platform::Registers& r) {
            if (r.ah() == 0x01) shape = r.cx;
            if (r.ah() == 0x02) row = r.dh(), column = r.dl();
        });
        Hook(0x21, [this](platform::Registers& r) {
            // A '$'-terminated string that holds only the bell character is counted as a beep and
            // is not passed to DOS.
            if (r.ah() == 0x09 && DollarString(r.ds_dx()) == "\x07") {
                ++beeps;
                return;
            }
            // Close calls are logged from BX and then still go on to DOS.
            if (r.ah() == 0x3E) closed.push_back(r.bx);
            // Buffered input is answered from `lines` only while lines remain; after that it goes
            // to the real DOS.
            if (r.ah() == 0x0A && !lines.empty()) {
                BufferedInput(r.ds_dx());
                return;
            }
            // This hook is installed with chain false so that it can choose per call whether to
            // pass the call on; chain21 is how it does so.
            chain21(r);
        }, false);
    }
    ~TestPc() { platform::Attach(nullptr); }

    machine::Machine& pc() { return pc_; }

    // Selects the colour adapter's text segment and CRTC port, text mode 3, the colour flag, the
    // colour attribute set and the cursor shapes.
    void UseColour() {
        quenbrix::ProgramState& s = quenbrix::State();
        s.videoSegment = 0xB800;
        s.crtcPort = 0x3D4;
        s.videoMode = 3;
        s.screenFlags |= quenbrix::kColour;
        s.attr.bright = 0x17;
        s.attr.heading = 0x2F;
        s.attr.select = 0x40;
        s.cursorNormal = 0x0607;
        s.cursorBlock = 0x0007;
    }

    void Type(std::initializer_list<quenbrix::Key> list) { keys.insert(keys.end(), list); }
    void Type(std::string_view text) {
        for (char c : text) keys.push_back(K(c));
    }

    // The text of `length` cells from (row, column), as code page 437 bytes.
    std::string Text(int row, int column, int length) const {
        return testing_support::ScreenText(row, column, length);
    }
    uint8_t Attr(int row, int column) const { return testing_support::ScreenAttr(row, column); }
    // True when every cell of the range has this attribute.
    bool AttrRun(int row, int column, int length, uint8_t attribute) const {
        for (int i = 0; i < length; ++i)
            if (Attr(row, column + i) != attribute) return false;
        return true;
    }
    std::string Row(int row) const { return Text(row, 0, 80); }

    std::deque<quenbrix::Key> keys;
    std::deque<std::string> lines;  // answers to DOS buffered input
    std::function<void(const quenbrix::Key&)> onKey;  // runs as each key is read
    int beeps = 0;
    std::vector<uint16_t> closed;  // handles given to DOS function 3Eh
    uint8_t row = 0, column = 0;
    uint16_t shape = 0;

private:
    static machine::Config Config(bool colour) {
        machine::Config config;
        config.display = colour ? machine::Display::Colour : machine::Display::Mono;
        return config;
    }

    template <class Fn>
    void Hook(uint8_t number, Fn fn, bool chain = true) {
        // The old vector is read before the new one is installed, so the handler chains to
        // whatever was there. Each interrupt gets its own stub address E000:number*16; for
        // example, 21h lands at E000:0210.
        const platform::FarPtr previous = pc_.Vector(number);
        const platform::FarPtr at{0xE000, uint16_t(number * 16)};
        // For 21h the old handler is also kept in chain21, so the DOS hook can pass on only the
        // calls it does not answer itself.
        if (number == 0x21) chain21 = [this, previous](platform::Registers& r) {
            pc_.CallFar(previous, r);
        };
        pc_.InstallVector(number, at, [this, fn, previous, chain](platform::Registers& r) {
            fn(r);
            // fn runs first and so sees the caller's registers as they were on entry. Any handler
            // it chains to may change them afterwards.
            if (chain) pc_.CallFar(previous, r);
        });
    }

    void Keyboard(platform::Registers& r) {
        // Function 00h removes the key from the queue. Function 01h only looks: it sets the zero
        // flag when the queue is empty and otherwise puts the next key in AX, leaving it queued.
        if (r.ah() == 0x00) {
            if (keys.empty()) throw OutOfKeys();
            quenbrix::Key key = keys.front();
            keys.pop_front();
            // onKey runs before the program gets the key, so a test can change program state as
            // the key arrives.
            if (onKey) onKey(key);
            r.ax = key.Word();
        } else if (r.ah() == 0x01) {
            r.set_zero(keys.empty());
            if (!keys.empty()) r.ax = keys.front().Word();
        }
    }

    std::string DollarString(platform::FarPtr at) const {
        // The scan stops at '$' or after 256 characters, whichever comes first.
        std::string out;
        for (uint8_t c; (c = platform::Memory::Byte(at)) != '$' && out.size() < 256; at = at + 1)
            out += char(c);
        return out;
    }

    void BufferedInput(platform::FarPtr block) {
        std::string line = lines.front();
        lines.pop_front();
        // The DOS block layout is: byte 0 is the room including the closing CR, byte 1 gets the
        // count, the text starts at byte 2, and a CR follows it. A line that is too long is cut to
        // room-1 characters; with room 20, a 25-letter line keeps 19.
        const uint8_t room = platform::Memory::Byte(block);
        if (line.size() + 1 > room) line.resize(room - 1u);
        platform::Memory::SetByte(block + 1, uint8_t(line.size()));
        for (size_t i = 0; i < line.size(); ++i)
            platform::Memory::SetByte(block + uint32_t(2 + i), uint8_t(line[i]));
        platform::Memory::SetByte(block + uint32_t(2 + line.size()), 0x0D);
    }

    // Declared before chain21. The hooks' lambdas capture `this` and call pc_.
    machine::Machine pc_;
    std::function<void(platform::Registers&)> chain21;
};

}  // namespace qbtest
