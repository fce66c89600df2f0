/*
 * Decides which directory entries a listing shows. IsPlausibleEntry rejects entries whose name
 * bytes, start cluster or size do not fit the drive. PassesFilter adds a per-mode test of the
 * deleted, label and directory bits and, for three modes, the wildcard match of MatchesArgument.
 * NextEntry walks the current directory between dirStart and dirEnd in either direction, with the
 * argument and mode taken from the program state. The mode sits in the low four bits of
 * iteratorFlags, and SetFilterMode rewrites only those.
 */
#include "directory/EntryFilter.h"

#include <array>
#include <cstring>

namespace quenbrix {

namespace {

// Characters below 0x80 that a name on the disk may not hold.
constexpr std::array<bool, 128> kForbiddenNameBytes = [] {
    // Forbidden are the control bytes 00h to 1Fh, 7Fh and the listed punctuation. The blank is
    // allowed because names are blank-padded. Bytes 80h and above are left to the version test in
    // IsPlausibleEntry.
    std::array<bool, 128> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table[0x7F] = true;
    for (const char* p = "\"*+,./:;<=>?[\\]|"; *p; ++p) table[uint8_t(*p)] = true;
    return table;
}();

// The c < 0x80 test keeps the index inside the 128-entry table.
bool ForbiddenNameByte(uint8_t c) { return c < 0x80 && kForbiddenNameBytes[c]; }

}  // namespace

bool IsPlausibleEntry(const DirEntry& entry) {
    const DriveInfo& info = State().driveInfo;
    return IsPlausibleEntry(entry, info.clusterLimit, info.dataAreaBytes);
}

bool IsPlausibleEntry(const DirEntry& entry, uint16_t clusterLimit, uint32_t dataAreaBytes) {
    // The name and extension as the 11 bytes they are on the disk.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&entry);
    const uint8_t first = raw[0];
    // A never-used slot is always plausible; none of its other bytes are checked.
    if (first == kEntryNeverUsed) return true;
    if (entry.attributes == FileAttribute::VolumeLabel ||
        entry.attributes == (FileAttribute::VolumeLabel | FileAttribute::Archive)) {
        // A label owns no clusters and has no size. The reserved bytes 0Ch
        // to 13h are not looked at: later systems and formatters keep the
        // label's creation and access dates there; 14h and 15h stay zero.
        return entry.reserved[8] == 0 && entry.reserved[9] == 0 && entry.startCluster == 0 &&
               entry.size == 0;
    }
    // Dot entries skip the name scan, since '.' is in the forbidden table and "." or ".." would
    // fail it.
    if (first != '.') {
        // Bytes of 80h and above pass only when the low byte of dosVersion is at least 3.
        const bool highAllowed = (State().dosVersion & 0xFF) >= 3;
        // For a deleted or escaped entry the first byte is a marker, not a name character, so the
        // scan starts at index 1.
        int i = (first == kEntryDeleted || first == kEntryE5Escape) ? 1 : 0;
        for (; i < 11; ++i) {
            uint8_t c = raw[i];
            if (c >= 0x80) {
                if (!highAllowed) return false;
            } else if (ForbiddenNameByte(c)) {
                return false;
            }
        }
    }
    // The limits are inclusive: a start cluster equal to clusterLimit passes, one more fails.
    return entry.startCluster <= clusterLimit && entry.size <= dataAreaBytes;
}

// Bits outside the mode and kFilterExact, such as bit 7 of the formatter, are masked off.
uint8_t FilterMode() { return State().iteratorFlags & (kFilterModeMask | kFilterExact); }

void SetFilterMode(uint8_t mode) {
    State().iteratorFlags = uint8_t((State().iteratorFlags & ~(kFilterModeMask | kFilterExact)) |
                                    (mode & (kFilterModeMask | kFilterExact)));
}

bool IsDeletedMode(uint8_t mode) {
    uint8_t kind = mode & kFilterModeMask;
    return kind == kFilterDeletedFiles || kind == kFilterDeletedSubdirectories;
}

// Blanks are compared like any other byte. Example: argument "A*" with extension "T?T" compares
// 'A' at 0; the '*' at 1 jumps to 8; 'T' at 8 is compared, '?' at 9 is skipped and 'T' at 10 is
// compared. A '*' at index 8 or later matches the rest at once.
bool MatchesArgument(const uint8_t* name, const uint8_t* argument, uint8_t mode) {
    if (mode & kFilterExact) return std::memcmp(name, argument, 11) == 0;
    int i = 0;
    if (IsDeletedMode(mode)) {
        // The first byte on disk is 0xE5: it is never compared.
        i = argument[0] == '*' ? 8 : 1;
    }
    while (i < 11) {
        uint8_t a = argument[i];
        if (a == '?') {
            ++i;
        } else if (a == '*') {
            if (i >= 8) return true;
            i = 8;
        } else {
            if (a != name[i]) return false;
            ++i;
        }
    }
    return true;
}

bool PassesFilter(const DirEntry& entry, const uint8_t* argument, uint8_t mode) {
    uint8_t first = entry.name[0];
    // Never-used slots and implausible entries fail in every mode.
    if (first == kEntryNeverUsed || !IsPlausibleEntry(entry)) return false;
    bool deleted = first == kEntryDeleted;
    bool volume = Has(entry.attributes, FileAttribute::VolumeLabel);
    bool directory = Has(entry.attributes, FileAttribute::Directory);
    bool nameTest = false;
    switch (mode & kFilterModeMask) {
        case kFilterFiles:
            if (deleted || volume || directory) return false;
            nameTest = true;
            break;
        case kFilterSubdirectories:
            if (deleted || first == '.' || !directory) return false;
            break;
        case kFilterDeletedFiles:
            // Deleted files are rejected when the second name byte is kFormatterFill or the size
            // is 0.
            if (!deleted || entry.name[1] == kFormatterFill || volume || directory ||
                entry.size == 0)
                return false;
            nameTest = true;
            break;
        case kFilterDeletedSubdirectories:
            if (!deleted || entry.name[1] == kFormatterFill || volume || !directory) return false;
            nameTest = true;
            break;
        // The label mode has no name test, so any argument finds the label.
        case kFilterVolumeLabel:
            if (deleted || !volume) return false;
            break;
        default: return false;
    }
    return !nameTest || MatchesArgument(NameBytes(entry), argument, mode);
}

WorkView<DirEntry> CurrentDirectory() {
    const ProgramState& s = State();
    // When dirEnd is not above dirStart the view is empty. A partial entry at the end is dropped
    // by the division.
    uint32_t entries = s.dirEnd > s.dirStart ? (s.dirEnd - s.dirStart) / sizeof(DirEntry) : 0;
    return ViewAt<DirEntry>(s.dirStart, entries);
}

DirEntry* DirFirst() { return CurrentDirectory().begin(); }
DirEntry* DirLimit() { return CurrentDirectory().end(); }

// Forward includes `position`, Backward starts just before it. A null or out-of-range position is
// clamped to the start (forward) or to the limit (backward).
DirEntry* NextEntry(DirEntry* position, Direction direction) {
    DirEntry* first = DirFirst();
    DirEntry* limit = DirLimit();
    const uint8_t* argument = State().selectionArgument;
    uint8_t mode = FilterMode();
    if (direction == Direction::Forward) {
        if (position == nullptr || position < first) position = first;
        for (DirEntry* e = position; e < limit; ++e)
            if (PassesFilter(*e, argument, mode)) return e;
        return nullptr;
    }
    if (position == nullptr || position > limit) position = limit;
    for (DirEntry* e = position; e > first;) {
        --e;
        if (PassesFilter(*e, argument, mode)) return e;
    }
    return nullptr;
}

// With '*' at indices 0 and 8, MatchesArgument returns true as soon as it reaches index 8, for any
// name.
void SetMatchAll(uint8_t* argument) {
    std::memset(argument, ' ', 11);
    argument[0] = '*';
    argument[8] = '*';
}

}  // namespace quenbrix
