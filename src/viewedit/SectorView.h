#pragma once
// The one sector that View/Edit, the sector editor and Search work on, and
// where they stand in it (they draw it with the sector dump of
// screen/DumpLines.h).
//
// The sector's bytes lie in the program's variables in machine memory, where
// the absolute disk services read and write them; the rest of the state is
// an ordinary variable. Every field keeps its value from one service to the
// next.
#include <cstdint>

#include "platform/Registers.h"
#include "screen/DumpLines.h"

namespace quenbrix {

// The view holds one sector of the dump's size.
inline constexpr uint16_t kViewSectorBytes = kDumpSectorBytes;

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
    // Offset in the buffer of the next dump line to draw: after a half was
    // drawn it is 256 (first half on the screen) or 512 (second half).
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

// The state at program load (tests call this between runs).
void ResetSectorView();

}  // namespace quenbrix
