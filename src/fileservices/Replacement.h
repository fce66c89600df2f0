#pragma once
// The replacement of an existing file by a copy that is written whole
// beside it. Where the target drive has room for both, the copy goes to a
// temporary file in the target's directory, through DOS like any file;
// only once it is complete does the target's directory entry take the new
// chain, below the file level, in writes each of which leaves a sound disk:
//  1. the temporary's entry goes (the new chain then belongs to no entry:
//     lost clusters, the old file still whole under its name);
//  2. the target's entry takes the new chain, size, date, time and
//     attributes (now the old chain belongs to no entry); when both entries
//     lie in one sector, 1 and 2 are that sector's one write;
//  3. the old chain is freed in every FAT copy.
// So at every stop the target's name holds the old file or the new one,
// whole. The order is that of the machine's own replacing put: the chain
// is never claimed by two entries at once.
//
// The temporaries are "QBCOPY00.$$$" to "QBCOPY99.$$$", hidden: a stop may
// leave one behind (while it is written), never listed by DIR and named so
// that it is not taken for a file of the user's. Every later copy into that
// directory removes such leftovers first.
#include <cstdint>
#include <optional>

#include "core/ProgramState.h"
#include "disk/FilePaths.h"

namespace quenbrix {

struct Replacement {
    FilePath target;     // the file replaced
    FilePath temporary;  // where the copy is written
    uint8_t drive = 0;   // 0 = A
    DriveInfo layout;    // the drive's layout, from its boot sector
};

// Removes the temporaries that stopped copies left in the directory of
// `target` (a file path on `drive`). DOS errors are passed over: what
// cannot be removed stays for the next time.
void RemoveLeftoverTemporaries(const FilePath& target);

// The replacement of `target` on `drive` by a file of `size` bytes, when
// there is one to make: a file of that name exists, the drive has room for
// the new file beside it (and a cluster more, for a directory that must
// grow to take the temporary's name), its layout is known from its boot
// sector and a temporary name is free. Nothing otherwise: the copy then
// writes over the target as DOS creates it, relying on the clusters the
// old file gives up.
std::optional<Replacement> PlanReplacement(const FilePath& target, uint8_t drive, uint32_t size);

// Makes the temporary file (hidden) and returns its handle; 0 when DOS
// refuses it (a full root directory, a write-protected disk).
uint16_t CreateTemporary(const Replacement& r);

// Steps 1 to 3 above, once the temporary is complete and closed; the
// target's entry gets `attributes`. False, with nothing written, when the
// two entries are not found where DOS says they are.
bool SwitchToReplacement(const Replacement& r, uint8_t attributes);

}  // namespace quenbrix
