#pragma once
// The sector dump: a 512-byte sector shown half a sector at a time as 16
// lines of 16 bytes, each line its displacement in decimal and hex, the
// bytes as hex pairs and every byte as its own glyph. View/Edit, the sector
// editor, Search and the undelete service draw sectors with it.
#include <cstdint>

namespace quenbrix {

inline constexpr uint16_t kDumpSectorBytes = 512;
inline constexpr uint16_t kDumpHalfBytes = 256;
inline constexpr uint16_t kDumpLineBytes = 16;
inline constexpr uint8_t kDumpLinesPerHalf = 16;

// Formats the 80-column dump line of the 16 bytes at `bytes`, whose first
// byte lies at `displacement` in its sector: " dddd(XXXX)  " then the bytes as
// hex pairs from column 13 (3 columns each), then from column 63 every byte
// as its own glyph (no value is taken as a control code), column 79 blank.
void FormatDumpLine(const uint8_t* bytes, uint16_t displacement, char* line80);

// Column of the left hex digit and of the glyph of byte `index` (0-15) of a
// dump line.
constexpr uint8_t DumpHexColumn(uint16_t index) { return uint8_t(13 + 3 * index); }
constexpr uint8_t DumpCharColumn(uint16_t index) { return uint8_t(63 + index); }

// Draws `lineCount` dump lines in attrNormal on consecutive rows from
// `firstRow`, the first from `displacement` in `sector` (which holds the
// whole sector; a displacement beyond it wraps to its start). Returns the
// displacement after the last line drawn (16 on per line): the caller keeps
// its own place in the sector.
uint16_t ShowDumpLines(const uint8_t* sector, uint16_t displacement, uint8_t firstRow,
                       uint8_t lineCount);

// The dump's column heading ("Displacement ... ASCII value") at column 0 of
// `row`, in attrNormal.
void ShowDumpHeading(uint8_t row);

}  // namespace quenbrix
