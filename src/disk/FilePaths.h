#pragma once
// The paths by which DOS is asked for a file of a directory listing: the
// directory path of selectedPath or targetPath joined with an entry's
// 11-byte name, under the rules the services use; and the 12 characters of
// such a name on the screen.
#include <cstddef>
#include <cstdint>

#include "core/ProgramState.h"

namespace quenbrix {

// The path part of selectedPath ("Path=" before it) and of targetPath
// ("TO Path=" before it): drive letter, ":", "\" and the path, 73 bytes.
inline constexpr size_t kPathFieldBytes = 73;
inline constexpr size_t kSourcePathLabel = 5, kTargetPathLabel = 8;
static_assert(sizeof(ProgramState::selectedPath) == kSourcePathLabel + kPathFieldBytes);
static_assert(sizeof(ProgramState::targetPath) == kTargetPathLabel + kPathFieldBytes);

// A NUL-terminated path of a file, long enough for the longest directory
// path (73 bytes) and an 8.3 name.
struct FilePath {
    char text[96] = {};
};

// The path of the file `name11` in the directory `directory` (a field of
// `fieldBytes` bytes such as the path part of selectedPath or targetPath,
// ended by its first NUL or blank): the directory, "\" unless it already
// ends in one, the name bytes up to the first blank, ".", the extension
// bytes up to the first blank, NUL. The dot is always written.
FilePath MakeFilePath(const char* directory, size_t fieldBytes, const uint8_t* name11);
// The same in the source directory (selectedPath) and the TO directory
// (targetPath).
FilePath SourceFilePath(const uint8_t* name11);
FilePath TargetFilePath(const uint8_t* name11);

// The path of `name11` in the selected directory (selectedPath), with the
// name as the directory holds it: the directory up to its first NUL or
// blank, "\" unless it ends in one, the 8 name bytes (trailing blanks
// included), ".", the 3 extension bytes, NUL. DOS finds the file by it as
// by the name without blanks.
FilePath StoredFilePath(const uint8_t* name11);

// The DOS path of a file of the listed directory: the path part of
// State().selectedPath, "\" unless it ends in one, the name without its
// trailing blanks, "." and the extension when the extension is not blank.
// `out` holds `room` bytes; returns the length (0 when it does not fit).
size_t ListedFilePath(const DirEntry& entry, char* out, size_t room);

// The 12 characters "NNNNNNNN.EEE" of a screen template: the 8 name bytes,
// ".", the 3 extension bytes, blanks kept (a first byte 05h shown as the
// E5h it stands for, in the path rule too).
void FormatName12(const uint8_t* name11, char* out12);

}  // namespace quenbrix
