// The keyboard: port 60h, the INT 09h hardware handler that turns scan
// codes into entries of the BIOS keyboard buffer, and the INT 16h service
// that reads them. Keys come from the front end only when the program
// asks for one.
#include "machine/Bios.h"
#include "machine/Keyboard.h"
#include "machine/Machine.h"
#include "machine/dos/Printer.h"
#include "machine/drives/Drives.h"

namespace machine {

using platform::Registers;
namespace kb = keyboard;

namespace {
constexpr uint16_t kFlags = 0x17;
constexpr uint16_t kFlags2 = 0x18;
constexpr uint16_t kAltDigits = 0x19;
constexpr uint16_t kHead = 0x1A;
constexpr uint16_t kTail = 0x1C;
constexpr uint16_t kBufferStart = 0x1E;
constexpr uint16_t kBufferEnd = 0x3E;
constexpr uint16_t kBreakFlag = 0x71;
constexpr uint16_t kKeyboardStatus = 0x96;  // bit 1: the last code was E0h
}  // namespace

bool Bios::PeekKey(uint16_t* word) const {
    uint16_t head = Word(kHead);
    if (head == Word(kTail)) return false;
    if (head < kBufferStart || head >= kBufferEnd) head = kBufferStart;
    if (word) *word = Word(head);
    return true;
}

bool Bios::KeyBufferEmpty() const { return !PeekKey(nullptr); }

uint16_t Bios::PopKey() {
    uint16_t word = 0;
    if (!PeekKey(&word)) return 0;
    uint16_t head = Word(kHead);
    if (head < kBufferStart || head >= kBufferEnd) head = kBufferStart;
    head = uint16_t(head + 2);
    if (head >= kBufferEnd) head = kBufferStart;
    SetWord(kHead, head);
    return word;
}

bool Bios::PushKey(uint16_t word) {
    uint16_t tail = Word(kTail);
    if (tail < kBufferStart || tail >= kBufferEnd) tail = kBufferStart;
    uint16_t next = uint16_t(tail + 2);
    if (next >= kBufferEnd) next = kBufferStart;
    if (next == Word(kHead)) {
        // Buffer full: the key is lost and the PC beeps.
        if (FrontEnd* fe = machine_.frontEnd()) fe->Beep();
        return false;
    }
    SetWord(tail, word);
    SetWord(kTail, next);
    return true;
}

void Bios::SendScanCode(uint8_t code) {
    portData_ = code;
    Registers regs;
    machine_.Interrupt(0x09, regs);
}

void Bios::TypeKey(const KeyEvent& event) {
    for (uint8_t code : kb::ScanCodes(event, Byte(kFlags))) SendScanCode(code);
}

void Bios::KeyboardIrq() {
    uint8_t code = machine_.In(0x60);
    if (code == kb::kExtendedPrefix) {
        SetByte(kKeyboardStatus, Byte(kKeyboardStatus) | 0x02);
        return;
    }
    const bool grey = Byte(kKeyboardStatus) & 0x02;
    SetByte(kKeyboardStatus, Byte(kKeyboardStatus) & ~0x02);
    const bool release = code & kb::kRelease;
    const uint8_t key = code & 0x7F;
    uint8_t flags = Byte(kFlags);
    uint8_t flags2 = Byte(kFlags2);

    // Shift keys: held while down.
    uint8_t held = 0;
    switch (key) {
        case kb::kRightShift: held = platform::kRightShift; break;
        case kb::kLeftShift: held = grey ? 0 : platform::kLeftShift; break;  // E0 2A: fake shift
        case kb::kCtrl: held = platform::kCtrl; break;
        case kb::kAlt: held = platform::kAlt; break;
        default: break;
    }
    if (held) {
        SetByte(kFlags, release ? uint8_t(flags & ~held) : uint8_t(flags | held));
        if (key == kb::kAlt && release) {
            // Alt + keypad digits: the character is stored when Alt goes up.
            uint8_t value = Byte(kAltDigits);
            SetByte(kAltDigits, 0);
            if (value) PushKey(value);
        }
        return;
    }
    if (key == kb::kLeftShift) return;

    // Toggle keys: change on the press, once per press.
    uint8_t toggle = 0, heldBit = 0;
    switch (key) {
        case kb::kCapsLock:
            toggle = platform::kCapsLock;
            heldBit = 0x40;
            break;
        case kb::kNumLock:
            toggle = platform::kNumLock;
            heldBit = 0x20;
            break;
        case kb::kScrollLock:
            toggle = platform::kScrollLock;
            heldBit = 0x10;
            break;
        case kb::kIns:
            toggle = platform::kInsert;
            heldBit = 0x80;
            break;
        default: break;
    }
    const bool ctrl = flags & platform::kCtrl;
    const bool alt = flags & platform::kAlt;
    const bool shift = flags & (platform::kLeftShift | platform::kRightShift);
    if (release) {
        if (heldBit) SetByte(kFlags2, flags2 & ~heldBit);
        return;
    }

    if (ctrl && key == kb::kScrollLock) {
        // Ctrl+Break: empty the buffer, set the break flag, call INT 1Bh,
        // and store a zero word.
        SetWord(kHead, Word(kTail));
        SetByte(kBreakFlag, 0x80);
        Registers regs;
        machine_.Interrupt(0x1B, regs);
        PushKey(0x0000);
        return;
    }
    if (ctrl && key == kb::kNumLock) return;     // Pause: not kept
    if (ctrl && alt && key == kb::kDel) return;  // no restart
    if (alt && !ctrl && !grey && key >= kb::kHome && key <= kb::kDel) {
        static const int kDigit[] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
        int d = kDigit[key - kb::kHome];
        if (d >= 0) SetByte(kAltDigits, uint8_t(Byte(kAltDigits) * 10 + d));
        return;
    }
    if (toggle) {
        // Ins on the keypad with Num Lock in effect is the digit 0 instead.
        const bool padZero =
            key == kb::kIns && !grey && (((flags & platform::kNumLock) != 0) != shift);
        if (!padZero) {
            if (flags2 & heldBit) return;  // still held: no repeat
            SetByte(kFlags, flags ^ toggle);
            SetByte(kFlags2, flags2 | heldBit);
            if (key != kb::kIns) return;  // Ins is also stored as a key
        }
    }
    if (!grey && shift && !ctrl && !alt && key == kb::kPrtSc) {
        Registers regs;
        machine_.Interrupt(0x05, regs);
        return;
    }
    kb::Level level = alt     ? kb::Level::Alt
                      : ctrl  ? kb::Level::Ctrl
                      : shift ? kb::Level::Shift
                              : kb::Level::Normal;
    auto word =
        kb::Translate(key, level, flags & platform::kNumLock, flags & platform::kCapsLock, grey);
    if (word) PushKey(*word);
}

void Bios::Deliver(const KeyEvent& event) {
    if (event.swap) {
        machine_.drives().SwapNext(event.swap);
        return;
    }
    TypeKey(event);
}

void Bios::WaitForKey() {
    while (KeyBufferEmpty()) {
        FrontEnd* fe = machine_.frontEnd();
        if (!fe) throw ScriptEnded{};  // no keyboard at all: nothing will ever come
        // The user may stop here: what was written goes into the image
        // containers that hold it back (one that cannot be saved now is
        // tried again at the next wait and said at the end).
        machine_.drives().Flush();
        machine_.printer().Flush();
        Present();
        Deliver(fe->NextKey());
    }
}

void Bios::PollFrontEnd() {
    FrontEnd* fe = machine_.frontEnd();
    if (!fe) return;
    Present();
    while (KeyBufferEmpty()) {
        auto event = fe->PollKey();
        if (!event) return;
        Deliver(*event);
    }
}

void Bios::Keyboard(Registers& r) {
    switch (r.ah()) {
        case 0x00:
            WaitForKey();
            r.ax = PopKey();
            break;
        case 0x01: {
            if (KeyBufferEmpty()) PollFrontEnd();
            uint16_t word = 0;
            if (PeekKey(&word)) {
                r.ax = word;
                r.set_zero(false);
            } else {
                r.set_zero(true);
            }
            break;
        }
        case 0x02: r.set_al(Byte(kFlags)); break;
        default: break;
    }
}

}  // namespace machine
