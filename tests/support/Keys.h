#pragma once
// The keys a test types, as the BIOS keyboard service gives them: the
// character code and the scan code.
#include <cstdint>

#include "platform/Bios.h"

namespace qbtest {

using Key = platform::Bios::Key;

inline constexpr Key kEnter{0x0D, 0x1C}, kEsc{0x1B, 0x01}, kBackspace{0x08, 0x0E}, kTab{0x09, 0x0F},
    kSpace{0x20, 0x39};
inline constexpr Key kUp{0, 0x48}, kDown{0, 0x50}, kLeft{0, 0x4B}, kRight{0, 0x4D};
inline constexpr Key kHome{0, 0x47}, kEnd{0, 0x4F}, kPgUp{0, 0x49}, kPgDn{0, 0x51};
inline constexpr Key kIns{0, 0x52}, kDel{0, 0x53};
inline constexpr Key kF1{0, 0x3B}, kF2{0, 0x3C}, kF3{0, 0x3D}, kF4{0, 0x3E}, kF5{0, 0x3F},
    kF6{0, 0x40}, kF7{0, 0x41}, kF8{0, 0x42}, kF9{0, 0x43}, kF10{0, 0x44};

// A printable character's key (the scan code only matters for Esc, which
// has its own).
constexpr Key Char(char c) { return {uint8_t(c), uint8_t(c == 0x1B ? 0x01 : 0x10)}; }

}  // namespace qbtest
