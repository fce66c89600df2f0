#pragma once
// The one sector that View/Edit, the sector editor and Search work on: which
// sector of the file or disk it is, and which part of it is on the screen
// (they draw it with the sector dump of screen/DumpLines.h).
//
// Each service owns its view and hands it to what it calls (the editor, the
// pieces of the screen in ViewScreen.h); nothing of it is kept from one
// service to the next. The sector's bytes lie in the program's variables in
// machine memory, where the absolute disk services read and write them.
#include <cstdint>

#include "platform/Registers.h"
#include "screen/DumpLines.h"

namespace quenbrix {

// The view holds one sector of the dump's size.
inline constexpr uint16_t kViewSectorBytes = kDumpSectorBytes;

struct SectorView {
    // The sector in the buffer: its index in the file's chain (FILE) or its
    // logical sector number (DISK). 32-bit: volumes have more than 65,535
    // sectors.
    uint32_t relativeSector = 0;
    uint16_t startCluster = 0;  // first cluster of the file (FILE forms)
    // Displacement of the first dump line on the screen: 0 or 256 for the
    // halves View/Edit shows, any line from 0 to 256 where Search shows a
    // match. Drawing never moves it; the owner does.
    uint16_t top = 0;
};

// The 512-byte sector buffer: its far address (for the disk services) and
// its bytes.
platform::FarPtr SectorBufferAddress();
uint8_t* SectorBuffer();

// The 16 dump lines of the buffer from view.top, from row `firstRow`.
void ShowViewLines(const SectorView& view, uint8_t firstRow);

}  // namespace quenbrix
