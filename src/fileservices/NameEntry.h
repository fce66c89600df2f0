#pragma once
// The entry of a file's new name and extension, for copy and compare under
// other names and for rename.
#include <cstdint>

namespace quenbrix {

enum class EntryResult : uint8_t { Accepted, Escape };

// The two framed fields "Name=[" and "Ext =[" at rows 12 and 13, column 17,
// filled from State().newName and edited in place (the caller shows its own
// text lines first). On Accepted, newName holds the name in upper case.
// A name is cut at its first blank, as the path rule cuts it (so the name
// the user sees is the name DOS gets), and a blank name is refused with a
// beep.
EntryResult NameExtEntry();

}  // namespace quenbrix
