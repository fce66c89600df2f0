#pragma once
// The virtual PC's keyboard: the translation a PC BIOS makes from a scan
// code and the shift flags to an (ASCII, scan code) pair, and the reverse,
// which front ends use to type a key event as the scan codes a keyboard
// would send.
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/FrontEnd.h"

namespace machine::keyboard {

// Scan codes of the keys the BIOS treats specially.
enum Scan : uint8_t {
    kEsc = 0x01,
    kBackspace = 0x0E,
    kTab = 0x0F,
    kEnter = 0x1C,
    kCtrl = 0x1D,
    kLeftShift = 0x2A,
    kRightShift = 0x36,
    kPrtSc = 0x37,
    kAlt = 0x38,
    kSpace = 0x39,
    kCapsLock = 0x3A,
    kF1 = 0x3B,
    kF10 = 0x44,
    kNumLock = 0x45,
    kScrollLock = 0x46,  // Break with Ctrl
    kHome = 0x47,
    kUp = 0x48,
    kPgUp = 0x49,
    kPadMinus = 0x4A,
    kLeft = 0x4B,
    kPad5 = 0x4C,
    kRight = 0x4D,
    kPadPlus = 0x4E,
    kEnd = 0x4F,
    kDown = 0x50,
    kPgDn = 0x51,
    kIns = 0x52,
    kDel = 0x53,
    kRelease = 0x80,
    kExtendedPrefix = 0xE0,  // the next code is a grey key of an enhanced keyboard
};

// Which shift state a translation is made under.
enum class Level { Normal, Shift, Ctrl, Alt };

// The BIOS's (ASCII, scan) word for a key under a shift level, or nothing
// when the BIOS stores no key for that combination. `numLock`/`capsLock`
// only matter for the keypad and for letters; `grey` is a key announced by
// the extended prefix (arrows and the block above them), which ignores Num
// Lock.
std::optional<uint16_t> Translate(uint8_t scan, Level level, bool numLock, bool capsLock,
                                  bool grey);

// The key event for a character typed on a US keyboard (code page 437):
// printable ASCII gets its key and shift; control codes 01h-1Ah their Ctrl
// letter; Enter, Tab, Backspace and Esc their keys; anything else is typed
// as Alt + keypad digits (scan code 0).
KeyEvent ForCharacter(uint8_t ch);

// The scan codes that type `event` on a keyboard whose BIOS shift flags
// (0040:0017) are `flags`: modifier presses, the key's press and release
// (with the extended prefix for the grey keys), modifier releases.
std::vector<uint8_t> ScanCodes(const KeyEvent& event, uint8_t flags);

}  // namespace machine::keyboard
