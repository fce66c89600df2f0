#pragma once
// The system information screen: the computer's make (recognised from
// texts in its ROM), the BIOS date, the DOS version, the logical drives,
// the serial and parallel ports, how memory is divided, the memory a probe
// of its own finds, and any additional ROMs.
#include <cstdint>

namespace quenbrix {

// The main menu's "I" service: one screen, back to the menu after a key.
void ShowSystemInfo();

// Whether the system ROM from F800:0000 to F800:7FFF holds `text`
// (`length` bytes, case-sensitive).
bool FindRomText(const char* text, uint16_t length);

// The size of memory in KB that answers a write-and-read test, from the
// 64 KB boundary at or below memoryTop up to segment A000 in 16 KB blocks.
// The first word of each block is put back. A non-maskable interrupt
// during a block's test (a parity error) abandons that block and goes on
// with the next; the NMI vector is put back afterwards.
uint16_t ProbeMemory();

// Lists the segments from C000 to F3FF (in steps of 2 KB) that start with
// the option ROM signature 55h AAh: rows 16 to 23 at column 46 with the
// label on row 16; more ROMs continue in further columns to the right
// (six columns of 8 rows at most), so the list never reaches row 24.
void ScanRoms();

// The machine's name from the texts of the ROM, tried in a fixed order;
// false when none is found. `name20` receives the name, blank-padded.
bool IdentifyMachine(char* name20);

}  // namespace quenbrix
