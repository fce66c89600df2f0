#pragma once
// The pieces of the View/Edit screen that the sector editor and Search
// share with it: the service title in its FILE or DISK form, the file's
// name and the relative sector on row 3, where a relative sector of the
// view lies on the disk, and the FILE form's loop over the file list.
#include <cstdint>
#include <functional>

#include "core/ProgramState.h"
#include "screen/MessageCatalog.h"
#include "viewedit/SectorView.h"

namespace quenbrix {

// Row 3 from column 20: "Relative sector being displayed is: NNNNNNN"
// with the view's relative sector. Seven digits hold every sector number of
// a FAT16 volume (at most 4,194,304 sectors).
void ShowRelativeSector(const SectorView& view);

// Row 3, columns 0-19: "File=" and the entry's name and extension.
void ShowFileName(const DirEntry& entry);

// The service title of row 0 from a template whose "XXXX" becomes "Disk" or
// "File" after State().serviceMode.
void ShowServiceTitle(MessageId titleTemplate);
// The screen cleared, the title, and the rule of row 1.
void ShowServiceHeader(MessageId titleTemplate);

// Where relative sector `relativeSector` of the view lies: the logical
// sector through the chain from view.startCluster (FILE form; ChainEnd or
// ChainBad when the chain does not reach it), or the sector itself (DISK
// form).
uint32_t ViewLogicalSector(const SectorView& view, uint32_t relativeSector);

// The FILE form of View/Edit and Search: the header with `titleTemplate`,
// the drive loaded and its volume label shown, then the file list again
// and again, one file to mark (kListSingle) or several; each time files
// are marked, `work` gets the first of them (it takes the rest itself with
// TakeNextMarked). Returns on ESC at the file list, rows 3 to 24 cleared.
enum class FileMarks : uint8_t { One, Several };
void RunFileForm(MessageId titleTemplate, FileMarks marks,
                 const std::function<void(DirEntry&)>& work);

// True in the FILE forms (View/Edit and Search of files).
inline bool FileForm() { return State().serviceMode == ServiceMode::File; }

}  // namespace quenbrix
