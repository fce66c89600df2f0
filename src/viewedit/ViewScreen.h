#pragma once
// The pieces of the View/Edit screen that the sector editor and Search
// share with it: the service title in its FILE or DISK form, the file's
// name and the relative sector on row 3, and where a relative sector of the
// view lies on the disk.
#include <cstdint>

#include "core/ProgramState.h"
#include "screen/MessageCatalog.h"

namespace quenbrix {

// Row 3 from column 20: "Relative sector being displayed is: NNNNNNN".
// Seven digits hold every sector number of a FAT16 volume (at most
// 4,194,304 sectors).
void ShowRelativeSector();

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
inline bool FileForm() { return State().serviceMode == ServiceMode::File; }

}  // namespace quenbrix
