#pragma once
// Names of the marked files: the paths handed to DOS, built from the
// selected directory (State().selectedPath) and an entry's 11-byte name,
// and the name as the file services' screens show it.
#include <cstddef>
#include <cstdint>

#include "screen/MessageCatalog.h"
#include "shell/ProgramState.h"

namespace quenbrix {

// Room of a file path: 73 bytes of directory, "\", 8 + "." + 3, NUL.
inline constexpr size_t kFilePathRoom = 73 + 13 + 1;

enum class NameForm : uint8_t {
    Short,   // name and extension each up to their first blank; the dot is always written
    Stored,  // the 8 + 3 bytes as the directory holds them, trailing blanks included
};

// The directory part of selectedPath (after "Path="), up to its first NUL
// or blank, then "\" unless it ends in one, then the name in `form`, NUL.
// A name whose first byte is 05h (it begins with E5h) gets its E5h back.
void BuildFilePath(const uint8_t* name11, NameForm form, char (&path)[kFilePathRoom]);

// The 12 characters of a name on the screen: 8 name bytes, ".", 3
// extension bytes, blanks kept (E5h for a first byte 05h).
void ScreenName(const uint8_t* name11, char* out12);

// A catalog template whose first 12 characters are "XXXXXXXX.XXX", with the
// name put in their place; `length` receives the template's length. `out`
// has room for 80 characters.
void FillNameTemplate(MessageId id, const uint8_t* name11, char* out, uint16_t* length);

// Row 4: "File=", the 8 name characters from column 5, "." right behind the
// last non-blank name character and the 3 extension characters after it.
void ShowFileLine(const DirEntry& entry);

}  // namespace quenbrix
