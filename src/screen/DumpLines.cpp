/*
 * Builds the 80-column text lines of a sector dump and writes them to the screen, one row each.
 * FormatDumpLine blanks the caller's 80-char buffer and then fills the displacement, hex and glyph
 * columns given by DumpHexColumn and DumpCharColumn. ShowDumpLines walks the sector 16 bytes at a
 * time and returns where it stopped, so a caller can draw the next lines.
 */
#include "screen/DumpLines.h"

#include "core/ProgramState.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/TextScreen.h"

namespace quenbrix {

void FormatDumpLine(const uint8_t* bytes, uint16_t displacement, char* line80) {
    for (int i = 0; i < 80; ++i) line80[i] = ' ';
    // Columns 1-4 decimal, 5-10 "(hex)". Displacements stay below 512, so
    // four digits of each suffice.
    uint16_t value = displacement;
    // The decimal digits are written from the units at column 4 back to column 1. Example: 300
    // gives "0300", then the hex part gives "(012C)".
    for (int i = 4; i >= 1; --i) {
        line80[i] = char('0' + value % 10);
        value = uint16_t(value / 10);
    }
    line80[5] = '(';
    const HexPair high = HexByte(uint8_t(displacement >> 8));
    const HexPair low = HexByte(uint8_t(displacement));
    line80[6] = high.high;
    line80[7] = high.low;
    line80[8] = low.high;
    line80[9] = low.low;
    line80[10] = ')';
    for (uint16_t i = 0; i < kDumpLineBytes; ++i) {
        const HexPair pair = HexByte(bytes[i]);
        line80[DumpHexColumn(i)] = pair.high;
        line80[DumpHexColumn(i) + 1] = pair.low;
        line80[DumpCharColumn(i)] = char(bytes[i]);
    }
}

uint16_t ShowDumpLines(const uint8_t* sector, uint16_t displacement, uint8_t firstRow,
                       uint8_t lineCount) {
    const uint8_t attribute = State().attr.normal;
    for (uint8_t i = 0; i < lineCount; ++i) {
        // Lines start at multiples of 16 inside the sector: a displacement
        // beyond it wraps rather than reading past the buffer.
        const uint16_t at = uint16_t(displacement & (kDumpSectorBytes - kDumpLineBytes));
        char line[80];
        FormatDumpLine(sector + at, at, line);
        WriteText(Pos(uint8_t(firstRow + i), 0), attribute, line, 80);
        displacement = uint16_t(displacement + kDumpLineBytes);
    }
    return displacement;
}

void ShowDumpHeading(uint8_t row) {
    ShowMessage(Msg::DumpHeading, Pos(row, 0), State().attr.normal);
}

}  // namespace quenbrix
