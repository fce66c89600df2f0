#pragma once
// The frame of the file services that work on two drives (copy and
// compare): their start and end, the diskette swap prompt of a one-drive
// machine, and the choice of the TO directory (or the directory of the
// second files).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screen/MessageCatalog.h"

namespace quenbrix {

// The diskette a prompt asks for. Source and First are the selected
// drive's, Target and Second the target drive's.
enum class Diskette : uint8_t { Source, Target, First, Second };

// Whether the user may leave a swap prompt with ESC. Insist is for the one
// moment when the other diskette must come back before anything else (an
// open file of the target diskette that has to be closed and removed).
enum class SwapEscape : uint8_t { Allowed, Insist };

enum class SwapResult : uint8_t { GoOn, Escape };

// With source and target on one physical diskette drive (sameDrive), asks
// the user to insert the wanted diskette when it is not the one asked for
// last; `secondIn` (the caller's flag) says the Target/Second diskette was
// asked for last. Does nothing and returns GoOn otherwise. The prompt is on
// rows 21-23; the DOS single-drive byte is kept equal to the drive about to
// be used (0 for Source/First, 1 for Target/Second), so DOS never asks for
// a diskette itself. On ESC nothing changes: the diskette asked for was
// not inserted, and the flag and the single-drive byte stay as they were.
SwapResult SwapPrompt(Diskette wanted, bool& secondIn, SwapEscape escape = SwapEscape::Allowed);

// The start and the end of a service on two drives (copy, compare). The
// start: with both on one diskette drive, the DOS single-drive byte back to
// the first diskette's drive; the title `title`; the selected drive loaded
// and its volume label shown. The end: the cursor hidden, the single-drive
// byte as at the start, and neither file handle left for the main loop to
// close.
void StartTwoDriveService(std::string_view title);
void EndTwoDriveService();

enum class TargetResult : uint8_t { Chosen, Escape };

// Lets the user choose the directory of the target drive (or of the source
// drive when the target drive is the same): fills State().targetPath and
// sets `sameDirectory` when it is the source directory. When the target is
// another drive, its diskette is asked for with `second` (Target or Second)
// and the drive is scanned; a drive without sub-directories gives its root
// without asking. `prompt` is shown on row 22 above the chooser. On ESC the
// source drive's diskette is asked for again (when the other one was), and
// the chooser, the tree and the current directory of the source drive are
// as they were before the call in every case.
TargetResult ChooseTargetDirectory(MessageId prompt, Diskette second, bool& secondIn,
                                   bool& sameDirectory);

}  // namespace quenbrix
