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

}  // namespace terminal
