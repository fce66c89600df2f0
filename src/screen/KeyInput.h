#pragma once
// Keyboard conventions and the one reusable entry routine.
#include <cstdint>

#include "platform/Bios.h"

namespace quenbrix {

using Key = platform::Bios::Key;

namespace Keys {
inline constexpr uint8_t kEnter = 0x0D;
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kBackspace = 0x08;
inline constexpr uint8_t kEscScan = 0x01;
inline constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
inline constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kPgUp = 0x49, kPgDn = 0x51;
inline constexpr uint8_t kF1 = 0x3B, kF10 = 0x44;
}  // namespace Keys

Key ReadKey();
bool KeyWaiting();
// Long operations: true when Esc was waiting (any other waiting key is
// thrown away).
bool EscPressed();

struct FieldEnd {
    uint8_t result = 0;  // also stored in State().inputResult
    Key key;
    uint16_t index = 0;  // the cursor's place in the field when the entry ended
};
// Edits State().fieldBuffer at fieldPosition over fieldLength under inputFilter.
FieldEnd EditField(uint16_t startIndex);

struct Filtered {
    bool accepted = false;
    uint8_t stored = 0;
};
// `index` is where the character would go (for "*" in a name field).
Filtered FilterChar(uint8_t c, uint16_t index);

// Value of a hexadecimal digit "0"-"9", "A"-"F" (0 for anything else).
uint8_t HexDigitValue(uint8_t c);

}  // namespace quenbrix
