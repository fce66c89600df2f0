#pragma once
// The one sector that View/Edit, the sector editor and Search work on, and
// the dump line they draw it with. The undelete service shows sectors with
// the same dump, so this header is shared with it.
//
// The sector's bytes lie in the program's variables in machine memory, where
// the absolute disk services read and write them; the rest of the state is
// an ordinary variable. Every field keeps its value from one service to the
// next.
#include <cstdint>

#include "platform/Registers.h"

namespace quenbrix {

// The dump works on 512-byte sectors, shown half a sector at a time as 16
// lines of 16 bytes.
inline constexpr uint16_t kViewSectorBytes = 512;
inline constexpr uint16_t kHalfSectorBytes = 256;
inline constexpr uint16_t kDumpLineBytes = 16;
inline constexpr uint8_t kDumpLinesPerHalf = 16;

// changeMap values.
inline constexpr uint8_t kByteChanged = 0xFF;
inline constexpr uint8_t kByteUnchanged = 0x00;

struct SectorView {
    // One byte per byte of the sector: kByteChanged where the sector editor
    // changed it.
    uint8_t changeMap[kViewSectorBytes] = {};
    // The sector in the buffer: its index in the file's chain (FILE) or its
    // logical sector number (DISK). 32-bit: volumes have more than 65,535
    // sectors.
    uint32_t relativeSector = 0;
    uint16_t startCluster = 0;        // first cluster of the file (FILE forms)
    uint32_t lastRelativeSector = 0;  // the highest relativeSector that may be shown
    // Offset in the buffer of the next dump line to draw; ShowDumpLines moves
    // it on by 16 a line, so after a half was drawn it is 256 (first half on
    // the screen) or 512 (second half).
    uint16_t displacement = 0;
    uint8_t viewMode = 'H';      // "H" hex dump, "T" text display (FILE form)
    bool bufferChanged = false;  // the buffer holds bytes that are not on the disk
    uint8_t entryArea = 'H';     // "H" or "T": the area that takes keys (editor, search entry)
    uint16_t windowStart = 0;    // displacement of the editor's top line, 0 to 256
    uint16_t cursorByte = 0;     // a match position handed to the editor by Search
    uint8_t editSource = 0;      // "S": the editor starts with the cursor on cursorByte
    // Text display (FILE form): positions in the file.
    uint32_t lastBytePosition = 0;  // file size - 1
    uint32_t pageTop = 0;           // first byte of the page on the screen
    uint32_t nextPageTop = 0;       // where the next page starts; backward seeks start here
    uint32_t textPosition = 0;      // the next byte to take
    uint16_t textColumnCount = 0;   // characters on the current line, for tab stops
};

// The program's one instance.
SectorView& ViewState();

// The 512-byte sector buffer: its far address (for the disk services) and
// its bytes.
platform::FarPtr SectorBufferAddress();
uint8_t* SectorBuffer();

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
// `firstRow`, the first from `buffer` at ViewState().displacement, and moves
// displacement on by 16 per line. `buffer` holds the whole sector.
void ShowDumpLines(const uint8_t* buffer, uint8_t firstRow, uint8_t lineCount);

// The dump's column heading ("Displacement ... ASCII value") at column 0 of
// `row`, in attrNormal.
void ShowDumpHeading(uint8_t row);

// The state at program load (tests call this between runs).
void ResetSectorView();

}  // namespace quenbrix
