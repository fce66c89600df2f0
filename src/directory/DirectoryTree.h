#pragma once
// The loaded drive in memory: its FAT, the tree of every sub-directory and
// the current directory's entries, one after another in the WorkBuffer; the
// counts and totals that the listing screens show.
#include <cstdint>
#include <functional>
#include <span>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "platform/Registers.h"

namespace quenbrix {

// A node reference: a position in the tree's array.
using NodeRef = uint16_t;
inline constexpr NodeRef kNoNode = 0xFFFF;
inline constexpr NodeRef kNotScanned = 0xFFFE;  // firstChild while the tree is built
inline constexpr uint32_t kMaxNodes = 0xFFFD;   // references stay below the reserved values

#pragma pack(push, 1)
// One sub-directory of the disk (the root has no node).
struct DirNode {
    char name[12];       // "NAME.EXT", blank-padded
    uint8_t column;      // depth: 0 below the root
    uint8_t row;         // line of the tree layout (255 for every row beyond)
    uint16_t entrySlot;  // entry number of its own DirEntry in the parent
    NodeRef parent;
    NodeRef prevSibling;
    NodeRef nextSibling;
    NodeRef firstChild;
    uint16_t startCluster;
};
static_assert(sizeof(DirNode) == 26);
#pragma pack(pop)

// Byte offset of the node's own DirEntry within its parent directory's data
// (sectors counted from the start of the parent directory). Kept as an entry
// number in the node so that it also fits for directories beyond 2,048
// entries.
inline uint32_t EntryOffset(const DirNode& node) { return uint32_t(node.entrySlot) * 32; }

// A tree's place in the WorkBuffer: [start, end) in bytes from its start.
struct TreeArea {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t Count() const { return (end - start) / sizeof(DirNode); }
};

// The loaded drive's tree: State().treeStart up to State().dirStart.
TreeArea LoadedTree();
// The tree that the chooser and the tree operations work on (the loaded
// drive's tree unless a caller set another, such as a second drive's).
TreeArea& ActiveTree();
// The nodes of a tree: a view of the WorkBuffer.
WorkView<DirNode> Nodes(const TreeArea& tree);

// The node's display name from the entry's 11 name bytes.
void DisplayName(const uint8_t* name11, char* out12);

// How BuildTree follows a directory's chain: the logical sector of sector
// `relativeSector` of the chain from `startCluster`, or ChainBad / ChainEnd.
using ChainWalk = std::function<uint32_t(uint16_t startCluster, uint32_t relativeSector)>;

struct TreeBuild {
    uint8_t drive = 0;
    uint32_t treeStart = 0;  // offset in the WorkBuffer
    uint32_t treeLimit = 0;  // nodes must end at or below this offset
    uint32_t rootDirSector = 0;
    uint32_t firstDataSector = 0;  // the root ends here
    uint16_t bytesPerSector = 512;
    uint16_t clusterLimit = 0;  // plausibility limits of the drive
    uint32_t dataAreaBytes = 0;
    ChainWalk walk = nullptr;
    platform::FarPtr scratch;  // one sector
    // Sectors of a cluster: with more than one, whole clusters (and pieces
    // of the root) are read at once into free memory above the growing
    // tree when it has room, else a sector at a time into `scratch`.
    uint8_t sectorsPerCluster = 1;
    bool collectMarks = false;
};
// The parameters for the loaded (selected) drive: its layout, ChainSector,
// the scratch sector, the tree right after the FAT.
TreeBuild LoadedDriveBuild();

// Builds the tree of every sub-directory; returns the tree end and sets or
// clears hasSubdirectories (bit 7 of listFlags). A tree that does not fit
// below treeLimit gets the memory message (ReturnToMenu).
uint32_t BuildTree(const TreeBuild& build);

// Recomputes column and row of every node of the active tree. Column and
// row are 8-bit; a node deeper than 255 levels or beyond row 255 keeps 255
// there (the chooser computes the full positions itself, see TreeWalk).
void LayoutTree();
void LayoutTree(const TreeArea& tree);

// The pre-order walk that lays the tree out, with full-width positions:
// calls visit(node, column, row) for every node reachable from the first.
// The visitor returns false to stop the walk.
template <typename Visit>
void TreeWalk(const TreeArea& tree, Visit visit);

// Reads the directory with that start cluster (0 = root) as the current
// directory and recomputes the totals.
void LoadDirectory(uint16_t startCluster);

// Counts the entries of the current directory that pass the filter (with
// `argument`, or the Directory List argument) and sums their sizes; the
// totals texts are refreshed.
void CountEntries(const uint8_t* argument = nullptr);
// Asks DOS for the free space of the selected drive and refreshes its text.
void RefreshFreeSpace();

struct Totals {
    uint32_t count = 0;
    uint32_t bytes = 0;
    uint32_t freeBytes = 0;
};
const Totals& CurrentTotals();
// Row 21 of the listings: count, "entries listed totaling ", the sum and
// "bytes. XXXXXXXX bytes available." in an 80-character line. Each sum has
// eight places (DecimalWidth); one of nine or ten digits widens its place
// and moves what follows it right.
void FormatTotalsLine(char* line80);
// The places a sum of the totals line takes: its digits, at least 8.
uint8_t DecimalWidth(uint32_t value);

// The cluster mark table: "D", "h" or "r" per cluster 0..360 of a diskette,
// filled while its tree is built. The area is 1,005 bytes long (the disk
// mapping service shares it).
inline constexpr uint16_t kClusterMarkCount = 361;
inline constexpr uint16_t kClusterMarkAreaBytes = 1005;
std::span<uint8_t> ClusterMarkArea();

// listFlags bits of the listing services (bit 7 is hasSubdirectories).
enum ListFlag : uint8_t {
    kListNumbered = 0x01,
    kListSingle = 0x02,
    kListGoWithoutMarks = 0x04,
    kListMarksCollected = 0x08,  // the cluster mark table was filled
};

bool HasSubdirectories();

// ---- Edits of the loaded tree ----

// References to nodes held outside the tree (the chooser's selection and
// DOS-current mark) that an edit keeps on the same nodes.
using OutsideRefs = std::span<NodeRef* const>;

// Adds a node for a sub-directory of `parent` (kNoNode: the root) whose
// entry is entry number `entrySlot` of the parent's directory. The node goes
// after the parent's last child, so that the children of every node stay
// contiguous and in parent order; later nodes and every reference to them,
// `outside` included, move up by one place, the current directory's area
// moves up by one node (its entries must be read again). False when the
// tree has no room left.
bool InsertNode(NodeRef parent, const uint8_t* name11, uint16_t entrySlot, uint16_t startCluster,
                OutsideRefs outside);

// Takes a node without children out of the tree and returns the node that
// takes its place as the selection: its next sibling, else its previous
// sibling, else its parent (kNoNode: the root). The references move down
// with the nodes (an outside reference to `node` becomes kNoNode), the
// current directory's area down by one node (its entries must be read
// again); when `node` was the current directory the new selection becomes
// it.
NodeRef RemoveNode(NodeRef node, OutsideRefs outside);

// The node of the loaded tree whose directory starts at `cluster`
// (kNoNode for 0, the root, or when none does).
NodeRef NodeOfCluster(uint16_t cluster);

// ---- implementation of the template ----
template <typename Visit>
void TreeWalk(const TreeArea& tree, Visit visit) {
    uint32_t count = tree.Count();
    if (count == 0) return;
    const WorkView<DirNode> nodes = Nodes(tree);
    auto valid = [&](NodeRef ref) { return ref < count; };
    uint32_t column = 0, row = 0;
    NodeRef node = 0;
    // Bounded by the node count: a damaged link cannot make it loop.
    for (uint32_t steps = 0; steps <= 2 * count + 2; ++steps) {
        if (!visit(node, column, row)) return;
        if (valid(nodes[node].firstChild)) {
            node = nodes[node].firstChild;
            ++column;
            continue;
        }
        for (;;) {
            if (valid(nodes[node].nextSibling)) {
                node = nodes[node].nextSibling;
                ++row;
                break;
            }
            if (!valid(nodes[node].parent) || column == 0) return;
            node = nodes[node].parent;
            --column;
        }
    }
}

}  // namespace quenbrix
