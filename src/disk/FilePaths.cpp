/*
 * Builds NUL-terminated DOS paths by joining the path part of selectedPath or targetPath with an
 * entry's 11-byte name. MakeFilePath does the joining for the source and TO directories.
 * StoredFilePath keeps the name's blanks through FormatName12. ListedFilePath writes into the
 * caller's buffer and checks its room. Each of them turns a leading 05h back into the E5h it
 * stands for.
 */
#include "disk/FilePaths.h"

#include <cstring>

namespace quenbrix {

FilePath MakeFilePath(const char* directory, size_t fieldBytes, const uint8_t* name11) {
    FilePath path;
    size_t n = 0;
    // The directory ends at its first NUL or blank, or after fieldBytes bytes. At most 73 bytes,
    // then "\", 8 name bytes, ".", 3 extension bytes and a NUL come to 87, which fits the 96 of
    // FilePath.
    while (n < fieldBytes && directory[n] != 0 && directory[n] != ' ') {
        path.text[n] = directory[n];
        ++n;
    }
    // An empty directory gives "\" alone, and "A:\" keeps its single backslash.
    if (n == 0 || path.text[n - 1] != '\\') path.text[n++] = '\\';
    const size_t nameStart = n;
    // Name bytes stop at the first blank, so "AB      TXT" gives "AB" here and "TXT" below.
    for (size_t i = 0; i < 8 && name11[i] != ' '; ++i) path.text[n++] = char(name11[i]);
    // A name that begins with E5h is stored with 05h in its place.
    if (n > nameStart && name11[0] == kEntryE5Escape) path.text[nameStart] = char(0xE5);
    // A blank extension still leaves the dot, so "README     " becomes "README.".
    path.text[n++] = '.';
    for (size_t i = 8; i < 11 && name11[i] != ' '; ++i) path.text[n++] = char(name11[i]);
    path.text[n] = 0;
    return path;
}

FilePath SourceFilePath(const uint8_t* name11) {
    return MakeFilePath(State().selectedPath + kSourcePathLabel, kPathFieldBytes, name11);
}

FilePath TargetFilePath(const uint8_t* name11) {
    return MakeFilePath(State().targetPath + kTargetPathLabel, kPathFieldBytes, name11);
}

FilePath StoredFilePath(const uint8_t* name11) {
    const ProgramState& s = State();
    const char* directory = s.selectedPath + kSourcePathLabel;
    FilePath path;
    size_t n = 0;
    while (n < kPathFieldBytes && directory[n] != 0 && directory[n] != ' ') {
        path.text[n] = directory[n];
        ++n;
    }
    if (n == 0 || path.text[n - 1] != '\\') path.text[n++] = '\\';
    char name[12];
    FormatName12(name11, name);
    // All 12 bytes of FormatName12 are copied, blanks included. With n at most 74, the NUL at n +
    // 12 stays inside the 96 bytes.
    std::memcpy(path.text + n, name, sizeof name);
    path.text[n + sizeof name] = 0;
    return path;
}

size_t ListedFilePath(const DirEntry& entry, char* out, size_t room) {
    const ProgramState& s = State();
    size_t n = 0;
    // Unlike MakeFilePath, this loop stops only at a NUL or after 73 bytes, not at a blank.
    for (const char* p = s.selectedPath + kSourcePathLabel; n < kPathFieldBytes && *p; ++p) {
        // One byte is always kept for the NUL, and a directory that does not fit gives 0.
        if (n + 1 >= room) return 0;
        out[n++] = *p;
    }
    // The 14 bytes cover "\", 8 name bytes, ".", 3 extension bytes and the NUL, so the writes
    // below need no further check.
    if (n + 14 > room) return 0;
    if (n == 0 || out[n - 1] != '\\') out[n++] = '\\';
    size_t end = 8;
    while (end > 0 && entry.name[end - 1] == ' ') --end;
    for (size_t i = 0; i < end; ++i)
        out[n++] =
            (i == 0 && entry.name[0] == kEntryE5Escape) ? char(kEntryDeleted) : char(entry.name[i]);
    size_t ext = 3;
    while (ext > 0 && entry.extension[ext - 1] == ' ') --ext;
    if (ext > 0) {
        out[n++] = '.';
        for (size_t i = 0; i < ext; ++i) out[n++] = char(entry.extension[i]);
    }
    out[n] = 0;
    return n;
}

void FormatName12(const uint8_t* name11, char* out) {
    std::memcpy(out, name11, 8);
    // Only the first byte is swapped. A 05h elsewhere in the name is copied as it is.
    if (name11[0] == kEntryE5Escape) out[0] = char(0xE5);
    out[8] = '.';
    std::memcpy(out + 9, name11 + 8, 3);
}

}  // namespace quenbrix
