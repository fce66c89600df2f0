#pragma once
// The selection arguments: the screen on which the user enters the pattern
// of the Directory List argument or of the File Selection argument (the
// patterns and the entry filter they drive are in EntryFilter.h).
#include <cstdint>

#include "directory/EntryFilter.h"
#include "screen/MessageCatalog.h"

namespace quenbrix {

// The heading of an argument entry opened from a listing (F8, F9): the
// message at row 4, column 5 on a cleared row 4. Row 3, the column header,
// stays; the entry itself clears rows 5 to 24.
void ShowArgumentHeading(MessageId heading);

// Lets the user edit the Directory List argument (State().selectionArgument)
// in place. On acceptance the totals are counted again.
enum class ArgumentResult : uint8_t { Accepted, Cancelled };
ArgumentResult EnterArgument();

// The File Selection argument, entered on the same screen and kept apart
// from the Directory List argument (which is put back unchanged).
ArgumentResult EnterFileSelectionArgument();
const uint8_t* FileSelectionArgument();

}  // namespace quenbrix
