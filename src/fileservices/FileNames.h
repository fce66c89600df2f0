#pragma once
// Names of the marked files on the screens of the delete, rename, status
// and print services (the path rules and FormatName12 are in
// disk/FilePaths.h).
#include <cstdint>

#include "core/ProgramState.h"
#include "screen/MessageCatalog.h"

namespace quenbrix {

// A catalog template whose first 12 characters are "XXXXXXXX.XXX", with the
// name put in their place; `length` receives the template's length. `out`
// has room for 80 characters.
void FillNameTemplate(MessageId id, const uint8_t* name11, char* out, uint16_t* length);

// Row 4: "File=", the 8 name characters from column 5, "." right behind the
// last non-blank name character and the 3 extension characters after it.
void ShowFileLine(const DirEntry& entry);

}  // namespace quenbrix
