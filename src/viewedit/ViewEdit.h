#pragma once
// View/Edit: one file, or the whole selected disk, shown a sector at a time
// as a dump of displacement, hex codes and characters (half a sector per
// screen), and for a file also as text; the sector on the screen can be
// handed to the sector editor. Also the pieces of its screen that the
// sector editor and Search share.
#include <cstdint>

#include "core/ProgramState.h"
#include "screen/MessageCatalog.h"

namespace quenbrix {

// The two forms of the service; the main loop has asked FILE or DISK and
// the drive.
void ViewEditFile();
void ViewEditDisk();

// Row 3 from column 20: "Relative sector being displayed is: NNNNNNN".
// Seven digits hold every sector number of a FAT16 volume (at most
// 4,194,304 sectors).
void ShowRelativeSector();

// Reads ViewState().relativeSector into the sector buffer (through the
// file's chain in the FILE form), without an error box. A sector beyond
// lastRelativeSector, or beyond the end of the chain, is brought down to
// the last one that exists and that one is read.
struct SectorRead {
    bool ok = true;
    uint16_t error = 0;  // the absolute read's device error code when !ok
};
SectorRead ReadViewSector();

// Row 3, columns 0-19: "File=" and the entry's name and extension.
void ShowFileName(const DirEntry& entry);

// The service title of row 0 from a template whose "XXXX" becomes "Disk" or
// "File" after State().serviceMode.
void ShowServiceTitle(MessageId titleTemplate);
// The screen cleared, the title, and the rule of row 1.
void ShowServiceHeader(MessageId titleTemplate);

// Where relative sector `relativeSector` of the view lies: the logical
// sector through the file's chain (FILE form; ChainEnd or ChainBad when the
// chain does not reach it), or the sector itself (DISK form).
uint32_t ViewLogicalSector(uint32_t relativeSector);

// True in the FILE forms (View/Edit and Search of files).
inline bool FileForm() { return State().serviceMode == uint8_t(ServiceMode::File); }

}  // namespace quenbrix
