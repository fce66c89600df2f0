#pragma once
// Directories changed in place: the listed directory sorted in memory and
// written back on request, and the maintenance of sub-directories from the
// chooser (rename, create, remove, change DOS's current directory), each
// keeping the directory tree in step without a rescan.
#include <cstdint>

#include "directory/DirectoryTree.h"

namespace quenbrix {

// ---- Sorting (F7 of the directory service) ----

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
// whose contents change are written, in an order in which no entry is ever
// on the disk twice (see the .cpp). False, with nothing written, when the
// directory on the disk no longer holds the same entries as memory.
bool WriteSortedDirectory();

// ---- Maintenance (the chooser in maintenance mode) ----

// What the chooser does after a maintenance operation.
enum class Maintenance : uint8_t {
    Continue,       // stay in maintenance mode
    Leave,          // leave maintenance mode (ESC in the name entry)
    RootRemaining,  // the last sub-directory is gone: the root is chosen
};

// F1 in the chooser when maintenance is allowed: shows the maintenance keys.
void EnterMaintenance();
// The maintenance key lines on rows 22 to 24.
void ShowMaintenanceKeys();

Maintenance RenameSubdirectory();  // F1 in maintenance mode
Maintenance CreateDirectory();     // F2
Maintenance RemoveDirectory();     // F3
Maintenance ChangeDosDirectory();  // F4

// F2 of the directory service: a sub-directory made in the listed directory
// (the listed directory is read again when one was made).
void AddSubdirectoryHere();

// ---- Tree edits ----

// Adds a node for a sub-directory of `parent` (kNoNode: the root) whose
// entry is entry number `entrySlot` of the parent's directory. The node goes
// after the parent's last child, so that the children of every node stay
// contiguous and in parent order; later nodes, every reference to them and
// the chooser's nodes move up by one place, the current directory's area
// moves up by one node (its entries must be read again). False when the
// tree has no room left.
bool InsertNode(NodeRef parent, const uint8_t* name11, uint16_t entrySlot, uint16_t startCluster);

// Takes a node without children out of the tree and returns the node that
// takes its place as the selection: its next sibling, else its previous
// sibling, else its parent (kNoNode: the root). The references move down
// with the nodes, the current directory's area down by one node (its
// entries must be read again); when `node` was the current directory the
// new selection becomes it.
NodeRef RemoveNode(NodeRef node);

// The node of the loaded tree whose directory starts at `cluster`
// (kNoNode for 0, the root, or when none does).
NodeRef NodeOfCluster(uint16_t cluster);

}  // namespace quenbrix
