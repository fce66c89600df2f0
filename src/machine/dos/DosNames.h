#pragma once
// File names as DOS 2 and 3 handle them: one path component packed into the
// 11-byte blank-padded directory form, wildcard matching, the name that
// find-first shows, and the device names that every directory contains.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine::dos {

using Name11 = std::array<uint8_t, 11>;

// Packs one component ("ABC.TXT", "FOO     .*", "abc") the way DOS did:
// characters before the first '.' fill the name, those after it the
// extension, each part cut at its width; '*' fills the rest of its part with
// '?'; blanks are stored like any other character, so blanks that a caller
// padded with are harmless; a-z become A-Z; a leading E5h is stored as 05h.
// False for an empty name or a character DOS does not allow in names.
bool PackName(std::string_view component, Name11& out);

bool HasWildcards(const Name11& name);

// '?' in the pattern matches any character, blanks included.
bool NameMatches(const Name11& pattern, const uint8_t* entryName);

// The name as find-first returns it: name without trailing blanks, then "."
// and the extension without trailing blanks when the extension is not blank.
std::string ShowName(const uint8_t* entryName);

enum class Device : uint8_t { None, Console, Printer, Null, Aux };
// The character device a packed name refers to (the extension is ignored).
Device DeviceNamed(const Name11& name);

// A path split into drive and components. Both '\' and '/' separate.
struct SplitPath {
    int drive = -1;         // 0 = A; -1 when the path names no drive
    bool absolute = false;  // begins with a separator after the drive
    std::vector<std::string> parts;
    bool trailingSeparator = false;
};
// False when the text holds an empty component ("A:\\X") or a ':' other
// than the drive's.
bool Split(std::string_view path, SplitPath& out);

}  // namespace machine::dos
