/*
 * Translates in both directions between physical key scan codes and the (ASCII, scan code) words
 * the BIOS reports. A constexpr table indexed by scan code holds one word per shift level, and the
 * keypad is kept apart because Num Lock changes it. Translate reads the table as the BIOS would
 * under the lock states. ForCharacter searches it for a key that yields a character. ScanCodes
 * builds the press and release sequence for an event, using Translate to pick the shift keys that
 * make the BIOS report the event's own pair.
 */
#include "machine/Keyboard.h"

#include <array>
#include <cctype>
#include <string>

#include "platform/Machine.h"

namespace machine::keyboard {

namespace {

// kNone marks a level at which the key yields nothing; Translate returns nullopt for it.
constexpr uint16_t kNone = 0xFFFF;

struct Row {
    uint16_t normal, shift, ctrl, alt;
};

// The 83-key keyboard as the PC BIOS translates it, by scan code.
// Letters are filled in by code below; the keypad block 47h-53h is handled
// separately because Num Lock decides between digits and cursor keys.
constexpr std::array<Row, 0x54> MakeTable() {
    // The 54h entries cover scan codes 00h to 53h. Any entry not set below stays kNone at every
    // level.
    std::array<Row, 0x54> t{};
    for (auto& r : t) r = {kNone, kNone, kNone, kNone};
    t[0x01] = {0x011B, 0x011B, 0x011B, kNone};
    const char digits[] = "1234567890";
    const char shifted[] = "!@#$%^&*()";
    for (int i = 0; i < 10; ++i) {
        uint16_t scan = uint16_t(0x02 + i);
        // For the digit row, Alt gives scan 78h + i with ASCII 0. For example, the '1' key (scan
        // 02h) gives 7800h.
        t[scan] = {uint16_t(scan << 8 | uint8_t(digits[i])),
                   uint16_t(scan << 8 | uint8_t(shifted[i])), kNone, uint16_t((0x78 + i) << 8)};
    }
    t[0x03].ctrl = 0x0300;  // Ctrl+2: NUL
    t[0x07].ctrl = 0x071E;  // Ctrl+6: RS
    t[0x0C] = {0x0C2D, 0x0C5F, 0x0C1F, 0x8200};
    t[0x0D] = {0x0D3D, 0x0D2B, kNone, 0x8300};
    t[0x0E] = {0x0E08, 0x0E08, 0x0E7F, kNone};
    t[0x0F] = {0x0F09, 0x0F00, kNone, kNone};
    t[0x1A] = {0x1A5B, 0x1A7B, 0x1A1B, kNone};
    t[0x1B] = {0x1B5D, 0x1B7D, 0x1B1D, kNone};
    t[0x1C] = {0x1C0D, 0x1C0D, 0x1C0A, kNone};
    t[0x27] = {0x273B, 0x273A, kNone, kNone};
    t[0x28] = {0x2827, 0x2822, kNone, kNone};
    t[0x29] = {0x2960, 0x297E, kNone, kNone};
    t[0x2B] = {0x2B5C, 0x2B7C, 0x2B1C, kNone};
    t[0x33] = {0x332C, 0x333C, kNone, kNone};
    t[0x34] = {0x342E, 0x343E, kNone, kNone};
    t[0x35] = {0x352F, 0x353F, kNone, kNone};
    t[0x37] = {0x372A, kNone, 0x7210, kNone};  // Shift+PrtSc prints the screen
    t[0x39] = {0x3920, 0x3920, 0x3920, 0x3920};
    for (int i = 0; i < 10; ++i) {
        uint16_t scan = uint16_t(0x3B + i);
        // F1 to F10 sit at 3Bh to 44h, with the report scan at each level being the key's own
        // scan, 54h + i, 5Eh + i and 68h + i, all with ASCII 0. For F1 that is 3B00h, 5400h, 5E00h
        // and 6800h.
        t[scan] = {uint16_t(scan << 8), uint16_t((0x54 + i) << 8), uint16_t((0x5E + i) << 8),
                   uint16_t((0x68 + i) << 8)};
    }
    t[0x4A] = {0x4A2D, 0x4A2D, kNone, kNone};
    t[0x4E] = {0x4E2B, 0x4E2B, kNone, kNone};
    // Letters are placed by position starting at scan 10h, with NULs as gaps for the keys between
    // them. Shift subtracts 32 and Ctrl gives codes 1 to 26. For example, 'a' at index 14 is scan
    // 1Eh and gives 1E61h, 1E41h, 1E01h and 1E00h. The sizeof - 1 bound leaves out the terminator.
    const char rows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    for (int i = 0; i < int(sizeof rows) - 1; ++i) {
        char c = rows[i];
        if (!c) continue;
        uint16_t scan = uint16_t(0x10 + i);
        t[scan] = {uint16_t(scan << 8 | uint8_t(c)), uint16_t(scan << 8 | uint8_t(c - 32)),
                   uint16_t(scan << 8 | uint8_t(c - 'a' + 1)), uint16_t(scan << 8)};
    }
    return t;
}

constexpr auto kTable = MakeTable();

// Keypad block: digit (with Num Lock) and Ctrl code of each key.
struct PadKey {
    uint8_t scan;
    char digit;
    uint16_t ctrl;
};
// The keys 8, 5, 2, 0 and '.' have no Ctrl word.
constexpr PadKey kPad[] = {
    {0x47, '7', 0x7700}, {0x48, '8', kNone},  {0x49, '9', 0x8400}, {0x4B, '4', 0x7300},
    {0x4C, '5', kNone},  {0x4D, '6', 0x7400}, {0x4F, '1', 0x7500}, {0x50, '2', kNone},
    {0x51, '3', 0x7600}, {0x52, '0', kNone},  {0x53, '.', kNone},
};

const PadKey* FindPad(uint8_t scan) {
    for (const auto& p : kPad)
        if (p.scan == scan) return &p;
    return nullptr;
}

bool IsLetterKey(uint8_t scan) {
    // A key counts as a letter when its unshifted ASCII is lowercase. Caps Lock acts only on these
    // keys.
    return scan < kTable.size() && kTable[scan].normal != kNone &&
           std::islower(kTable[scan].normal & 0xFF);
}

uint8_t PadScanForDigit(int digit) {
    for (const auto& p : kPad)
        if (p.digit == '0' + digit) return p.scan;
    // Every digit 0 to 9 is in kPad, so this fallback is not reached for them.
    return 0x52;
}

}  // namespace

std::optional<uint16_t> Translate(uint8_t scan, Level level, bool numLock, bool capsLock,
                                  bool grey) {
    // On the keypad, Alt yields nothing and Ctrl yields the ctrl column. Normal and Shift give the
    // digit when the key is not grey and Num Lock differs from Shift; otherwise they give scan <<
    // 8, except kPad5, which gives nothing. For example, 4Bh with Num Lock on and no shift gives
    // 4B34h, and with Shift gives 4B00h.
    if (const PadKey* pad = FindPad(scan)) {
        uint16_t word = kNone;
        switch (level) {
            case Level::Alt: break;  // Alt + keypad digits build a character code instead
            case Level::Ctrl: word = pad->ctrl; break;
            case Level::Normal:
            case Level::Shift:
                if (!grey && (numLock != (level == Level::Shift)))
                    word = uint16_t(scan << 8 | uint8_t(pad->digit));
                else if (scan != kPad5) word = uint16_t(scan << 8);
                break;
        }
        if (word == kNone) return std::nullopt;
        return word;
    }
    if (scan >= kTable.size()) return std::nullopt;
    const Row& row = kTable[scan];
    uint16_t word = kNone;
    switch (level) {
        case Level::Normal: word = row.normal; break;
        case Level::Shift: word = row.shift; break;
        case Level::Ctrl: word = row.ctrl; break;
        case Level::Alt: word = row.alt; break;
    }
    if (word == kNone) return std::nullopt;
    // Caps Lock swaps the case of letters only.
    if (capsLock && IsLetterKey(scan) && (level == Level::Normal || level == Level::Shift))
        word = level == Level::Normal ? row.shift : row.normal;
    return word;
}

KeyEvent ForCharacter(uint8_t ch) {
    // Backspace, Tab, Enter and Esc are matched first. Then the search tries unshifted keys, then
    // shifted keys (with left Shift), then Ctrl keys, and at each stage the lowest scan code wins.
    // So '+' maps to 4Eh without Shift rather than to Shift + 0Dh, and '!' maps to Shift + 02h.
    KeyEvent e;
    e.ascii = ch;
    switch (ch) {
        case 0x08: e.scan = kBackspace; return e;
        case 0x09: e.scan = kTab; return e;
        case 0x0D: e.scan = kEnter; return e;
        case 0x1B: e.scan = kEsc; return e;
        default: break;
    }
    for (size_t scan = 1; scan < kTable.size(); ++scan) {
        const Row& row = kTable[scan];
        // ASCII 0 is excluded here and matches only in the Ctrl pass, which finds Ctrl+2 (0300h)
        // at scan 03h first.
        if (row.normal != kNone && (row.normal & 0xFF) == ch && ch != 0) {
            e.scan = uint8_t(scan);
            return e;
        }
    }
    for (size_t scan = 1; scan < kTable.size(); ++scan) {
        const Row& row = kTable[scan];
        if (row.shift != kNone && (row.shift & 0xFF) == ch && ch != 0) {
            e.scan = uint8_t(scan);
            e.shift = platform::kLeftShift;
            return e;
        }
    }
    for (size_t scan = 1; scan < kTable.size(); ++scan) {
        const Row& row = kTable[scan];
        if (row.ctrl != kNone && (row.ctrl & 0xFF) == ch) {
            e.scan = uint8_t(scan);
            e.shift = platform::kCtrl;
            return e;
        }
    }
    e.scan = 0;  // Alt + keypad digits
    return e;
}

namespace {

// A character without a key of its own: Alt held while its code is typed
// in decimal on the keypad.
std::vector<uint8_t> AltDigitCodes(uint8_t ascii) {
    // Alt is pressed, each decimal digit is pressed and released on the keypad, and Alt is
    // released. For example, 130 becomes keypad keys 4Fh, 51h and 52h, each followed by its
    // release.
    std::vector<uint8_t> codes;
    codes.push_back(kAlt);
    std::string digits = std::to_string(ascii);
    for (char d : digits) {
        uint8_t pad = PadScanForDigit(d - '0');
        codes.push_back(pad);
        codes.push_back(uint8_t(pad | kRelease));
    }
    codes.push_back(kAlt | kRelease);
    return codes;
}

// The key and the shift keys held with it. Scan codes above the keyboard's
// own stand for a key with a shift key.
struct KeyWithShifts {
    uint8_t key;
    uint8_t mods;
};
KeyWithShifts KeyOf(const KeyEvent& event) {
    // Scan codes that the BIOS reports only for shifted keys are mapped back to the physical key
    // plus the shift that produces them; those shifts replace the event's own. For example, 5Eh
    // becomes F1 with Ctrl, and 78h becomes 78h - 76h = 02h (the '1' key) with Alt.
    const uint8_t s = event.scan;
    const uint8_t mods = event.shift & (platform::kLeftShift | platform::kRightShift |
                                        platform::kCtrl | platform::kAlt);
    if (s >= 0x54 && s <= 0x5D) return {uint8_t(s - 0x54 + kF1), platform::kLeftShift};
    if (s >= 0x5E && s <= 0x67) return {uint8_t(s - 0x5E + kF1), platform::kCtrl};
    if (s >= 0x68 && s <= 0x71) return {uint8_t(s - 0x68 + kF1), platform::kAlt};
    if (s >= 0x78 && s <= 0x83) return {uint8_t(s - 0x76), platform::kAlt};
    if (s == 0x72) return {kPrtSc, platform::kCtrl};
    if (s == 0x73) return {kLeft, platform::kCtrl};
    if (s == 0x74) return {kRight, platform::kCtrl};
    if (s == 0x75) return {kEnd, platform::kCtrl};
    if (s == 0x76) return {kPgDn, platform::kCtrl};
    if (s == 0x77) return {kHome, platform::kCtrl};
    if (s == 0x84) return {kPgUp, platform::kCtrl};
    return {s, mods};
}

Level LevelOf(uint8_t mods) {
    // When several shift keys are held, Alt outranks Ctrl and Ctrl outranks Shift, matching how
    // Translate's levels are chosen.
    if (mods & platform::kAlt) return Level::Alt;
    if (mods & platform::kCtrl) return Level::Ctrl;
    if (mods & (platform::kLeftShift | platform::kRightShift)) return Level::Shift;
    return Level::Normal;
}

uint8_t ModsOf(Level level) {
    switch (level) {
        case Level::Alt: return platform::kAlt;
        case Level::Ctrl: return platform::kCtrl;
        case Level::Shift: return platform::kLeftShift;
        default: return 0;
    }
}

// The shift keys that make the BIOS report exactly the event's pair under
// its current Num Lock and Caps Lock, preferring the ones given.
uint8_t ShiftsThatProduce(const KeyEvent& event, uint8_t mods, uint8_t flags, bool grey) {
    // The level of the given shifts is tried first, then Normal, Shift, Ctrl and Alt; if none
    // reproduces the pair, the given shifts are kept. For example, 'A' (1E41h) with Caps Lock on
    // already comes from Normal and needs no Shift, while with Caps Lock off only Shift produces
    // it.
    const bool numLock = flags & platform::kNumLock;
    const bool capsLock = flags & platform::kCapsLock;
    const uint16_t want = uint16_t(event.scan << 8 | event.ascii);
    auto produces = [&](Level level) {
        auto word = Translate(event.scan, level, numLock, capsLock, grey);
        if (!word) return false;
        // A grey key's word carries ASCII 0 while the event may carry 0 or E0h, so only the scan
        // bytes must match.
        if (grey && (*word & 0xFF) == 0)
            return (want & 0xFF00) == (*word & 0xFF00) && (event.ascii == 0 || event.ascii == 0xE0);
        return *word == want;
    };
    if (produces(LevelOf(mods))) return mods;
    for (Level level : {Level::Normal, Level::Shift, Level::Ctrl, Level::Alt})
        if (produces(level)) return ModsOf(level);
    return mods;
}

}  // namespace

std::vector<uint8_t> ScanCodes(const KeyEvent& event, uint8_t flags) {
    // An event with scan 0 and ASCII 0 is typed as Ctrl+2, which ForCharacter returns for 0. Any
    // other scan-0 event goes through Alt and the keypad digits.
    if (event.scan == 0) {
        if (event.ascii == 0) return ScanCodes(ForCharacter(0), flags);
        return AltDigitCodes(event.ascii);
    }
    auto [key, mods] = KeyOf(event);
    // Cursor keys arrive as the grey keys of an enhanced keyboard, so that
    // Num Lock does not turn them into digits.
    const bool grey = FindPad(key) && key != kPad5 && (event.ascii == 0 || event.ascii == 0xE0);
    // Only keys that KeyOf did not remap are re-solved; remapped keys keep the shift KeyOf chose.
    if (key == event.scan) mods = ShiftsThatProduce(event, mods, flags, grey);

    // The shift keys down, the key down and up, the shift keys up.
    std::vector<uint8_t> codes;
    const bool ctrl = mods & platform::kCtrl;
    const bool alt = mods & platform::kAlt;
    const uint8_t shiftKey = (mods & platform::kLeftShift)    ? kLeftShift
                             : (mods & platform::kRightShift) ? kRightShift
                                                              : 0;
    if (ctrl) codes.push_back(kCtrl);
    if (alt) codes.push_back(kAlt);
    if (shiftKey) codes.push_back(shiftKey);
    // A grey key is preceded by the extended prefix on both its press and its release. For
    // example, the Up arrow (48h, ASCII 0) becomes prefix, 48h, prefix, 48h release.
    if (grey) codes.push_back(kExtendedPrefix);
    codes.push_back(key);
    if (grey) codes.push_back(kExtendedPrefix);
    codes.push_back(uint8_t(key | kRelease));
    // Shift keys are released in the reverse of the order they were pressed: Shift first, then
    // Alt, then Ctrl.
    if (shiftKey) codes.push_back(uint8_t(shiftKey | kRelease));
    if (alt) codes.push_back(kAlt | kRelease);
    if (ctrl) codes.push_back(kCtrl | kRelease);
    return codes;
}

}  // namespace machine::keyboard
