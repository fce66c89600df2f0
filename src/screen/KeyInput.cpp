/*
 * Reads keys through the BIOS and runs the one-line field editor used for typed entry. EditField
 * works on the buffer, position, length and filter kept in ProgramState, which the caller fills
 * first. Each typed character goes through FilterChar, which applies the filter bits and may blank
 * part of the buffer for '*'. The result code ends up both in ProgramState and in the returned
 * FieldEnd.
 */
#include "screen/KeyInput.h"

#include <array>

#include "core/ProgramState.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

constexpr uint8_t kRefused = '.';
constexpr uint16_t kWildcardClear = 8;  // a "*" blanks the rest of a name

// The character stored for each code 0x00-0x7F in a name field, or "."
// for one that a DOS file name may not contain.
constexpr std::array<uint8_t, 128> MakeNameTable() {
    std::array<uint8_t, 128> table{};
    // Every code starts refused, then the listed punctuation, digits and letters are allowed, with
    // lower case stored as upper case. Example: 'q' is stored as 'Q' and '+' is refused. Because
    // '.' marks a refusal, a typed '.' is refused too.
    for (int c = 0; c < 128; ++c) table[c] = kRefused;
    for (uint8_t c :
         {' ', '!', '#', '$', '%', '&', '\'', '(', ')', '-', '^', '_', '`', '{', '}', '~', '@'})
        table[c] = c;
    for (int c = '0'; c <= '9'; ++c) table[c] = uint8_t(c);
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = uint8_t(c);
    for (int c = 'a'; c <= 'z'; ++c) table[c] = uint8_t(c - 'a' + 'A');
    return table;
}
constexpr std::array<uint8_t, 128> kNameTable = MakeNameTable();

// Hexadecimal digit values for the codes up to "F".
constexpr std::array<uint8_t, 71> MakeHexTable() {
    // The 71 entries cover codes up to 'F' (0x46). Everything else stays 0, including lower-case
    // a-f.
    std::array<uint8_t, 71> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = uint8_t(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[c] = uint8_t(c - 'A' + 10);
    return table;
}
constexpr std::array<uint8_t, 71> kHexTable = MakeHexTable();

void WriteField() {
    const ProgramState& state = State();
    WriteText(state.fieldPosition, state.attr.normal, state.fieldBuffer, state.fieldLength);
}

}  // namespace

Key ReadKey() { return platform::Bios::ReadKey(); }

bool KeyWaiting() { return platform::Bios::KeyWaiting(nullptr); }

bool EscPressed() {
    if (!KeyWaiting()) return false;
    return ReadKey().ascii == Keys::kEsc;
}

// Codes past 'F' give 0 rather than reading beyond the table.
uint8_t HexDigitValue(uint8_t c) { return c < kHexTable.size() ? kHexTable[c] : 0; }

Filtered FilterChar(uint8_t c, uint16_t index) {
    ProgramState& state = State();
    const uint8_t filter = state.inputFilter;
    // The digits-only bit takes precedence over the name bits.
    if (filter & kDigitsOnlyField) {
        if (c >= '0' && c <= '9') return {true, c};
        return {};
    }
    if (filter & kNameField) {
        if ((filter & kWildcardsAllowed) && c == '?') return {true, c};
        if ((filter & kWildcardsAllowed) && c == '*') {
            // The rest of the name is cleared; the blanks stay inside the field.
            uint16_t end = uint16_t(index + kWildcardClear);
            if (end > state.fieldLength) end = state.fieldLength;
            for (uint16_t i = index; i < end; ++i) state.fieldBuffer[i] = ' ';
            return {true, c};
        }
        if (c >= 0x80) {
            // Codes 0x80 and above are kept unchanged only when the low byte of dosVersion is 3 or
            // more.
            const uint8_t dosMajor = uint8_t(state.dosVersion);
            if (dosMajor < 3) return {};
            return {true, c};
        }
        const uint8_t stored = kNameTable[c];
        if (stored == kRefused) return {};
        return {true, stored};
    }
    // With no filter bits set, every character passes unchanged.
    return {true, c};
}

FieldEnd EditField(uint16_t startIndex) {
    ProgramState& state = State();
    FieldEnd end;
    // This is reset on entry so an earlier field's result cannot carry over. Enter and Down leave
    // it as kInputEnter.
    state.inputResult = kInputEnter;
    uint16_t index = startIndex;
    WriteField();
    const uint8_t row = uint8_t(state.fieldPosition >> 8);
    const uint8_t column = uint8_t(state.fieldPosition);
    for (;;) {
        // The cursor may rest one cell past the end (index == fieldLength), where typing beeps but
        // Enter still ends the entry.
        SetCursor(Pos(row, uint8_t(column + index)));
        const Key key = ReadKey();
        end.key = key;
        if (key.ascii == Keys::kEnter) break;
        // Backspace only moves the cursor left and keeps the character there.
        if (key.ascii == Keys::kBackspace) {
            if (index > 0) --index;
            else Beep();
            continue;
        }
        // A zero ASCII code means an extended key. Left and Right move the cursor and Down ends
        // the entry like Enter. Any other extended key, such as Up or a function key, ends it with
        // kInputOther.
        if (key.ascii == 0) {
            if (key.scan == Keys::kLeft) {
                if (index > 0) --index;
                else Beep();
            } else if (key.scan == Keys::kRight) {
                if (index < state.fieldLength) ++index;
                else Beep();
            } else if (key.scan == Keys::kDown) {
                break;
            } else {
                state.inputResult = kInputOther;
                break;
            }
            continue;
        }
        // Esc is recognised by its scan code.
        if (key.scan == Keys::kEscScan) {
            state.inputResult = kInputEsc;
            break;
        }
        if (key.ascii < 0x20) {
            Beep();
            continue;
        }
        if (index >= state.fieldLength) {
            Beep();
            continue;
        }
        const Filtered filtered = FilterChar(key.ascii, index);
        if (!filtered.accepted) {
            Beep();
            continue;
        }
        state.fieldBuffer[index++] = char(filtered.stored);
        WriteField();
    }
    end.result = state.inputResult;
    // This is the cursor's cell when the entry ended, not the length of the text typed.
    end.index = index;
    return end;
}

}  // namespace quenbrix
