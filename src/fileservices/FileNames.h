#pragma once
// Names of the marked files for the delete, status and print services: the
// path that keeps the blanks of the stored name, and the name on their
// screens (the path rule of the copy and FormatName12 are in SwapPrompt.h).
#include <cstdint>

#include "core/ProgramState.h"
#include "fileservices/SwapPrompt.h"
#include "screen/MessageCatalog.h"

namespace quenbrix {

// The path of `name11` in the selected directory (selectedPath), with the
// name as the directory holds it: the directory up to its first NUL or
// blank, "\" unless it ends in one, the 8 name bytes (trailing blanks
// included), ".", the 3 extension bytes, NUL. DOS finds the file by it as
// by the name without blanks.
FilePath StoredFilePath(const uint8_t* name11);

// A catalog template whose first 12 characters are "XXXXXXXX.XXX", with the
// name put in their place; `length` receives the template's length. `out`
// has room for 80 characters.
void FillNameTemplate(MessageId id, const uint8_t* name11, char* out, uint16_t* length);

// Row 4: "File=", the 8 name characters from column 5, "." right behind the
// last non-blank name character and the 3 extension characters after it.
void ShowFileLine(const DirEntry& entry);

}  // namespace quenbrix
