#pragma once
// Code page 437, the character set of the PC's text screen, and Unicode.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal {

// The glyph a PC shows for a character code. NUL shows as a blank.
char32_t Cp437ToUnicode(uint8_t code);
// The same glyph as UTF-8.
const std::string& Cp437ToUtf8(uint8_t code);
// The character code whose glyph is `c` (the first of two for the blank).
std::optional<uint8_t> UnicodeToCp437(char32_t c);
// Decodes one UTF-8 character from `text` at `pos` and advances `pos`;
// nothing (and `pos` past the bad byte) for a malformed sequence.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& pos);
std::string EncodeUtf8(char32_t c);

// How a terminal without UTF-8 shows a glyph: the line and block characters
// through the terminal's alternate character set (`line` is the VT100 letter
// of the nearest line-drawing character, as curses' ACS_ names take it: 'q'
// a horizontal line, 'l' an upper-left corner, 'a' a shade, '0' a block),
// every other glyph as the plain ASCII character nearest to it. `ascii` is
// also what shows where the terminal has no alternate character set.
struct NarrowGlyph {
    char line;   // 0: not a line or block character
    char ascii;  // printable ASCII
};
NarrowGlyph Cp437ToNarrow(uint8_t code);

}  // namespace terminal
