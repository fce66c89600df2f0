/*
 * Writes numbers right-aligned into fixed template fields, formats DOS packed dates and times,
 * parses short decimals and splits bytes into hex digits. FormatDecimal reads the shared
 * zero-suppress flag and clears it on every call.
 */
#include "screen/NumberFormat.h"

#include "core/ProgramState.h"

namespace quenbrix {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The last two decimal digits of `value` at field[0] and field[1].
void TwoDigits(unsigned value, char* field) {
    // Taking / 10 % 10 keeps only the tens digit even for values of 100 or more.
    field[0] = char('0' + value / 10 % 10);
    field[1] = char('0' + value % 10);
}

// One or two digits ending at field[1]; field[0] keeps the template's
// character when the value has one digit.
void SuppressedTwoDigits(unsigned value, char* field) {
    // For the value 7, field[1] becomes '7' and field[0] keeps its template character.
    field[1] = char('0' + value % 10);
    if (value >= 10) field[0] = char('0' + value / 10 % 10);
}

}  // namespace

void FormatDecimal(uint32_t value, char* field, uint8_t width) {
    ProgramState& state = State();
    const bool suppress = state.iteratorFlags & kZeroSuppress;
    // The value is split into two four-digit halves. For 123456 in width 8, low 3456 fills cells 7
    // to 4, and high 12 fills cells 3 and 2 with '2' and '1'. Without suppression, the result is
    // "00123456".
    uint32_t high = value / 10000;
    uint32_t low = value % 10000;
    int position = int(width) - 1;
    bool stopped = false;

    // A width below 4 keeps only the lowest digits; 1234 in width 2 gives "34".
    const int lowDigits = width < 4 ? width : 4;
    for (int i = 0; i < lowDigits; ++i) {
        field[position--] = char('0' + low % 10);
        low /= 10;
        // With suppression, writing stops once no digits remain, and the cells to the left keep
        // the template. A value of 0 still writes one '0'.
        if (suppress && low == 0 && high == 0) {
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        for (int i = 4; i < width; ++i) {
            field[position--] = char('0' + high % 10);
            high /= 10;
            if (suppress && high == 0) break;
        }
    }
    state.iteratorFlags &= uint8_t(~kZeroSuppress);
}

uint16_t ParseDecimal(const char* text, uint16_t length) {
    // A result of 0 means both "0" and an error. Empty text also gives 0.
    if (length > 5) return 0;
    uint32_t value = 0;
    uint32_t weight = 1;
    for (int i = int(length) - 1; i >= 0; --i) {
        uint8_t c = uint8_t(text[i]);
        if (c < '0' || c > '9') return 0;
        value += (c - '0') * weight;
        // For example, "70000" exceeds 0xFFFF and gives 0.
        if (value > 0xFFFF) return 0;
        weight *= 10;
    }
    return uint16_t(value);
}

void FormatDate(uint16_t date, char* field) {
    field[2] = '/';
    field[5] = '/';
    // In the DOS date word, bits 15 to 9 are years since 1980, bits 8 to 5 the month and bits 4 to
    // 0 the day. For 2023-01-01, the field becomes "?1/01/23", where ? is the template character.
    TwoDigits((1980u + (date >> 9)) % 100, field + 6);
    TwoDigits(date & 0x1F, field + 3);
    SuppressedTwoDigits((date >> 5) & 0x0F, field);
}

void FormatTime(uint16_t time, char* field) {
    field[2] = ':';
    // Seconds are ignored; bits 10 to 5 are minutes. For 13:05, the field becomes "?1:05p".
    TwoDigits((time >> 5) & 0x3F, field + 3);
    unsigned hours = time >> 11;
    field[5] = 'a';
    if (hours >= 12) {
        hours -= 12;
        field[5] = 'p';
    }
    // Hour 0 is shown as 12 with 'a', for midnight.
    if (hours == 0) hours = 12;
    SuppressedTwoDigits(hours, field);
}

// For 0x3C, this gives '3' and 'C'.
HexPair HexByte(uint8_t byte) { return {kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]}; }

}  // namespace quenbrix
