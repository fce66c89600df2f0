#pragma once
// Name-and-extension patterns with the wildcards "?" and "*", the
// plausibility test of a directory entry, and the entry filter that every
// listing uses to walk the current directory.
#include <cstdint>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"

namespace quenbrix {

// The directory-entry plausibility test. The one-argument form takes the
// limits of the loaded drive.
bool IsPlausibleEntry(const DirEntry& entry);
bool IsPlausibleEntry(const DirEntry& entry, uint16_t clusterLimit, uint32_t dataAreaBytes);

// The entry filter's mode, held in the low bits of State().iteratorFlags
// (bit 7 of that byte belongs to the number formatter). The main loop
// clears the byte, so every service starts listing files.
enum EntryFilter : uint8_t {
    kFilterFiles = 0x00,
    kFilterSubdirectories = 0x01,
    kFilterDeletedFiles = 0x02,
    kFilterDeletedSubdirectories = 0x03,
    kFilterVolumeLabel = 0x04,
    kFilterModeMask = 0x07,
    kFilterExact = 0x08,  // combined with a mode: plain 11-byte comparison
};

// The mark a listing may set in an entry in memory: a bit of the attribute
// byte that no DOS attribute uses.
inline constexpr FileAttribute kEntryMarked = FileAttribute(0x80);

// A pattern in the 11-byte directory form: 8 name bytes, 3 extension bytes,
// blank-padded, upper case.
using Pattern = uint8_t[11];

// The mode currently in force (State().iteratorFlags).
uint8_t FilterMode();
void SetFilterMode(uint8_t mode);
bool IsDeletedMode(uint8_t mode);

// The matching rule. `name` is the entry's 11 name and extension bytes.
bool MatchesArgument(const uint8_t* name, const uint8_t* argument, uint8_t mode);

// Whether one entry passes the filter `mode` with `argument`
// (plausibility and never-used slots included).
bool PassesFilter(const DirEntry& entry, const uint8_t* argument, uint8_t mode);

// The current directory's entries (State().dirStart up to dirEnd), and
// the same as the pointers [DirFirst(), DirLimit()).
WorkView<DirEntry> CurrentDirectory();
DirEntry* DirFirst();
DirEntry* DirLimit();

enum class Direction : uint8_t { Forward, Backward };

// The entry filter over the current directory with the Directory List
// argument and the mode in force. Forward: the first passing entry at or
// after `position`. Backward: the first passing entry before `position`,
// toward the start. nullptr when the end (or the start) is reached.
DirEntry* NextEntry(DirEntry* position, Direction direction = Direction::Forward);

// Fills an argument with name "*" and extension "*".
void SetMatchAll(uint8_t* argument);

}  // namespace quenbrix
