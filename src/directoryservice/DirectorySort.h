#pragma once
// The sort of the listed directory (F7 of the directory service): the
// entries sorted in memory by a key the user chooses, and written back to
// the disk on request in an order that never takes an entry off it.
#include <cstdint>

namespace quenbrix {

enum class SortKey : uint8_t { Name, Extension, Size, DateTime };
enum class SortOrder : uint8_t { Ascending, Descending };

// What the sort screen asks of the listing it sits under.
class ListingRedraw {
public:
    // The listing of the current directory again from the top (rows 4-21).
    virtual void ShowFromTop() = 0;

protected:
    ~ListingRedraw() = default;
};

enum class SortResult : uint8_t {
    Written,  // the order was written to the disk with "U"
    Left,     // ESC: the sorted order exists only in memory
};
// The sort screen over the listing: F7-F10 choose the key, A or D the order,
// "U" writes the directory, ESC leaves.
SortResult SortDirectory(ListingRedraw& listing);

// The entries of the current directory that a sort reorders: [first, end)
// as entry numbers from dirStart. Two entries stay in front: "." and ".."
// in a sub-directory, and in the root the system files (a first entry
// IBMBIO.COM, or two first entries both hidden and system). The range ends
// at the first never-used entry.
struct SortRange {
    uint32_t first = 0, end = 0;
};
SortRange SortableRange();

// Shell sort of the range in memory: sub-directories first, then by the key
// in the order asked for.
void SortEntries(SortKey key, SortOrder order);

// Writes the current directory's sorted range to the disk. Only sectors
// whose contents change are written, one sector at a time in an order in
// which every entry stays on the disk and at most one is there twice, for
// one write (see the .cpp; a directory without a free slot is the
// exception). False, with nothing written, when the
// directory on the disk no longer holds the same entries as memory.
bool WriteSortedDirectory();

}  // namespace quenbrix
