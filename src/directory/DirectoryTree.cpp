#include "directory/DirectoryTree.h"

#include <array>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "directory/DirectoryState.h"
#include "directory/EntryFilter.h"
#include "directory/Messages.h"
#include "disk/DiskArea.h"
#include "disk/FatTable.h"
#include "disk/Messages.h"
#include "disk/SectorIo.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// Remembers which clusters a chain walk has already produced, so that a
// directory whose chain runs back into itself ends where it loops. A
// volume the program accepts has fewer than 65,536 clusters.
class LoopGuard {
public:
    // False when the cluster holding `sector` (of a data area starting at
    // `firstDataSector`, in clusters of `perCluster` sectors) was met
    // before since the last Reset.
    bool FirstVisit(uint32_t sector, uint32_t firstDataSector, uint32_t perCluster) {
        if (sector < firstDataSector || perCluster == 0) return true;
        const uint32_t unit = (sector - firstDataSector) / perCluster;
        if (unit > 0xFFFF) return true;
        uint64_t& word = bits_[unit >> 6];
        uint64_t bit = uint64_t(1) << (unit & 63);
        if (word & bit) return false;
        word |= bit;
        if (unit < low_) low_ = unit;
        if (unit > high_) high_ = unit;
        return true;
    }
    void Reset() {
        if (low_ <= high_)
            std::memset(&bits_[low_ >> 6], 0, ((high_ >> 6) - (low_ >> 6) + 1) * sizeof(uint64_t));
        low_ = 0xFFFFFFFF;
        high_ = 0;
    }

private:
    std::array<uint64_t, 1024> bits_{};
    uint32_t low_ = 0xFFFFFFFF;
    uint32_t high_ = 0;
};

// A directory holds at most 65,536 entries: DOS sees no more, and an
// entry's number must fit its node.
constexpr uint32_t kMaxDirectoryBytes = 65536u * 32u;
// Root sectors read at once while the tree is built.
constexpr uint32_t kRootPieceSectors = 16;

// A read that failed under SilentErrors abandons the service as well.
void ReadOrLeave(uint8_t drive, uint32_t sector, uint16_t count, platform::FarPtr buffer) {
    if (!ReadSectors(drive, sector, count, buffer)) ReturnToMenu();
}

class TreeBuilder {
public:
    explicit TreeBuilder(const TreeBuild& build) : b_(build), end_(build.treeStart) {}

    uint32_t Run() {
        State().listFlags &= uint8_t(~kHasSubdirs);
        if (b_.collectMarks) State().listFlags |= kListMarksCollected;

        // The root: its fixed sectors, in pieces.
        lastInDirectory_ = kNoNode;
        const uint32_t rootPiece = b_.sectorsPerCluster > 1 ? kRootPieceSectors : 1;
        for (uint32_t s = b_.rootDirSector, n = 0; s < b_.firstDataSector;) {
            uint32_t count =
                b_.firstDataSector - s < rootPiece ? b_.firstDataSector - s : rootPiece;
            ReadAndScan(s, count, kNoNode, n);
            s += count;
            n += count;
        }
        // Then every directory found, in the order found, a cluster at a time.
        const uint32_t perCluster = b_.sectorsPerCluster > 1 ? b_.sectorsPerCluster : 1;
        const uint32_t maxSectors = kMaxDirectoryBytes / b_.bytesPerSector;
        for (uint32_t i = 0; i < Count(); ++i) {
            DirNode& node = Node(i);
            if (node.firstChild != kNotScanned) continue;
            node.firstChild = kNoNode;
            if (!Enterable(NodeRef(i))) continue;
            const uint16_t start = node.startCluster;
            lastInDirectory_ = kNoNode;
            guard_.Reset();
            for (uint32_t rel = 0; rel < maxSectors; rel += perCluster) {
                uint32_t at = b_.walk(start, rel);
                if (at == ChainEnd || at == ChainBad ||
                    !guard_.FirstVisit(at, b_.firstDataSector, perCluster))
                    break;
                uint32_t count = maxSectors - rel < perCluster ? maxSectors - rel : perCluster;
                ReadAndScan(at, count, NodeRef(i), rel);
            }
            guard_.Reset();
        }
        if (Count() > 0) {
            State().listFlags |= kHasSubdirs;
            LayoutTree(TreeArea{b_.treeStart, end_});
        }
        return end_;
    }

private:
    uint32_t Count() const { return (end_ - b_.treeStart) / sizeof(DirNode); }
    DirNode& Node(uint32_t i) { return Nodes(TreeArea{b_.treeStart, end_})[i]; }

    // A directory is read unless its start cluster cannot be a directory's
    // or is that of one of its ancestors (a damaged disk whose tree runs
    // back into itself would otherwise grow without end).
    bool Enterable(NodeRef ref) {
        const uint16_t start = Node(ref).startCluster;
        if (start < 2) return false;
        NodeRef up = Node(ref).parent;
        for (uint32_t depth = 0; up != kNoNode && up < Count() && depth < Count(); ++depth) {
            if (Node(up).startCluster == start) return false;
            up = Node(up).parent;
        }
        return true;
    }

    // Reads `count` consecutive sectors from `first` and scans them as the
    // sectors `sectorsRead`... of the directory. Several sectors go above
    // the tree, far enough that the nodes they may add cannot reach them;
    // without that room, one sector at a time through the scratch sector.
    void ReadAndScan(uint32_t first, uint32_t count, NodeRef parent, uint32_t sectorsRead) {
        const uint32_t bps = b_.bytesPerSector;
        const uint32_t entries = count * bps / sizeof(DirEntry);
        const uint32_t buffer = end_ + entries * sizeof(DirNode);
        if (count > 1 && buffer + count * bps <= b_.treeLimit) {
            const WorkView<uint8_t> sectors = ViewAt<uint8_t>(buffer, count * bps);
            ReadOrLeave(b_.drive, first, uint16_t(count), sectors.far());
            for (uint32_t k = 0; k < count; ++k)
                ScanSector(sectors.Part(k * bps, bps).data(), parent, sectorsRead + k);
            return;
        }
        const uint8_t* data = platform::Memory::Span(b_.scratch, bps).data();
        for (uint32_t k = 0; k < count; ++k) {
            ReadOrLeave(b_.drive, first + k, 1, b_.scratch);
            ScanSector(data, parent, sectorsRead + k);
        }
    }

    void ScanSector(const uint8_t* data, NodeRef parent, uint32_t sectorsRead) {
        const uint16_t bps = b_.bytesPerSector;
        for (uint32_t off = 0; off + sizeof(DirEntry) <= bps; off += sizeof(DirEntry)) {
            DirEntry entry;
            std::memcpy(&entry, data + off, sizeof entry);
            if (!IsPlausibleEntry(entry, b_.clusterLimit, b_.dataAreaBytes)) continue;
            const uint8_t first = entry.name[0];
            if (first == kEntryNeverUsed) break;
            if (first == kEntryDeleted || first == '.') continue;
            if (b_.collectMarks && entry.startCluster < kClusterMarkCount) {
                uint8_t mark = Has(entry.attributes, FileAttribute::Directory)  ? 'D'
                               : Has(entry.attributes, FileAttribute::Hidden)   ? 'h'
                               : Has(entry.attributes, FileAttribute::ReadOnly) ? 'r'
                                                                                : 0;
                if (mark) DirectoryShared().clusterMarks[entry.startCluster] = mark;
            }
            if (Has(entry.attributes, FileAttribute::Directory))
                Append(entry, parent, sectorsRead * bps + off);
        }
    }

    void Append(const DirEntry& entry, NodeRef parent, uint32_t offset) {
        // A tree that does not fit below the limit gets the memory message.
        if (end_ + sizeof(DirNode) > b_.treeLimit || Count() >= kMaxNodes) RefuseForMemory();
        const NodeRef ref = NodeRef(Count());
        end_ += sizeof(DirNode);
        DirNode& node = Node(ref);
        DisplayName(NameBytes(entry), node.name);
        node.column = 0;
        node.row = 0;
        node.entrySlot = uint16_t(offset / sizeof(DirEntry));
        node.parent = parent;
        node.prevSibling = lastInDirectory_;
        node.nextSibling = kNoNode;
        node.firstChild = kNotScanned;
        node.startCluster = entry.startCluster;
        if (lastInDirectory_ != kNoNode) Node(lastInDirectory_).nextSibling = ref;
        else if (parent != kNoNode) Node(parent).firstChild = ref;
        lastInDirectory_ = ref;
    }

    TreeBuild b_;
    uint32_t end_;
    NodeRef lastInDirectory_ = kNoNode;
    LoopGuard guard_;  // the clusters of the directory being read
};

void ReadRootDirectory() {
    ProgramState& s = State();
    const DriveInfo& info = s.driveInfo;
    s.currentDirCluster = 0;
    s.dirEnd = s.dirStart;
    if (info.rootSectors > 0)
        ReadOrLeave(s.selectedDrive, info.rootDirSector, info.rootSectors, WorkAt(s.dirStart));
    s.dirEnd = s.dirStart + uint32_t(info.rootSectors) * info.boot.bytesPerSector;
    s.freePointer = s.dirEnd;
}

// Moves every node reference at or after `from` by `delta` (+1 or -1): the
// tree's own and those held outside it.
void ShiftReferences(NodeRef from, int delta, OutsideRefs outside) {
    auto shift = [&](NodeRef& ref) {
        if (ref < kNotScanned && ref >= from) ref = NodeRef(ref + delta);
    };
    const TreeArea tree = LoadedTree();
    const WorkView<DirNode> nodes = Nodes(tree);
    for (uint32_t n = 0; n < tree.Count(); ++n) {
        shift(nodes[n].parent);
        shift(nodes[n].prevSibling);
        shift(nodes[n].nextSibling);
        shift(nodes[n].firstChild);
    }
    for (NodeRef* ref : outside) shift(*ref);
}

// The tree end, and with it the start of the current directory's area,
// moved by `delta` bytes. The area's entries are no longer in their place:
// it is left empty until the directory is read again.
void MoveTreeEnd(int32_t delta) {
    ProgramState& s = State();
    s.dirStart = uint32_t(int32_t(s.dirStart) + delta);
    s.dirEnd = s.dirStart;
    s.freePointer = s.dirEnd;
    ActiveTree() = LoadedTree();
}

}  // namespace

TreeArea LoadedTree() { return TreeArea{State().treeStart, State().dirStart}; }

TreeArea& ActiveTree() { return DirectoryShared().activeTree; }

WorkView<DirNode> Nodes(const TreeArea& tree) { return ViewAt<DirNode>(tree.start, tree.Count()); }

bool HasSubdirectories() { return State().listFlags & kHasSubdirs; }

void DisplayName(const uint8_t* name11, char* out) {
    std::memset(out, ' ', 12);
    size_t n = 8;
    while (n > 0 && name11[n - 1] == ' ') --n;
    std::memcpy(out, name11, n);
    // 0x05 stands for a name that really begins with the character 0xE5.
    if (n > 0 && name11[0] == kEntryE5Escape) out[0] = char(0xE5);
    if (name11[8] != ' ' || name11[9] != ' ' || name11[10] != ' ') {
        out[n] = '.';
        std::memcpy(out + n + 1, name11 + 8, 3);
    }
}

TreeBuild LoadedDriveBuild() {
    const ProgramState& s = State();
    const DriveInfo& info = s.driveInfo;
    TreeBuild b;
    b.drive = s.selectedDrive;
    b.treeStart = s.treeStart;
    b.treeLimit = WorkBufferBytes();
    b.rootDirSector = info.rootDirSector;
    b.firstDataSector = info.firstDataSector;
    b.bytesPerSector = info.boot.bytesPerSector;
    b.clusterLimit = info.clusterLimit;
    b.dataAreaBytes = info.dataAreaBytes;
    b.walk = &ChainSector;
    b.scratch = ScratchSector();
    b.sectorsPerCluster = info.boot.sectorsPerCluster;
    b.collectMarks = info.dosMediaByte >= 0xFC;
    return b;
}

uint32_t BuildTree(const TreeBuild& build) { return TreeBuilder(build).Run(); }

void LayoutTree() { LayoutTree(ActiveTree()); }

void LayoutTree(const TreeArea& tree) {
    const WorkView<DirNode> nodes = Nodes(tree);
    TreeWalk(tree, [&](NodeRef node, uint32_t column, uint32_t row) {
        nodes[node].column = uint8_t(column < 255 ? column : 255);
        nodes[node].row = uint8_t(row < 255 ? row : 255);
        return true;
    });
}

void LoadDirectory(uint16_t startCluster) {
    ProgramState& s = State();
    if (startCluster == 0) {
        ReadRootDirectory();
        CountEntries();
        RefreshFreeSpace();
        return;
    }
    const uint32_t bps = s.driveInfo.boot.bytesPerSector;
    const uint32_t perCluster =
        s.driveInfo.boot.sectorsPerCluster ? s.driveInfo.boot.sectorsPerCluster : 1;
    const uint32_t maxSectors = kMaxDirectoryBytes / bps;
    s.currentDirCluster = startCluster;
    s.dirEnd = s.dirStart;
    LoopGuard guard;
    // The sectors of one cluster follow each other: one read per cluster.
    for (uint32_t rel = 0; rel < maxSectors; rel += perCluster) {
        uint32_t at = ChainSector(startCluster, rel);
        if (at == ChainEnd || at == ChainBad ||
            !guard.FirstVisit(at, s.driveInfo.firstDataSector, perCluster))
            break;
        uint32_t count = maxSectors - rel < perCluster ? maxSectors - rel : perCluster;
        ReadOrLeave(s.selectedDrive, at, uint16_t(count), WorkAt(s.dirEnd));
        s.dirEnd += count * bps;
    }
    s.freePointer = s.dirEnd;
    CountEntries();
}

void CountEntries(const uint8_t* argument) {
    if (argument == nullptr) argument = State().selectionArgument;
    const uint8_t mode = FilterMode();
    DirectoryShared().totals.count = 0;
    DirectoryShared().totals.bytes = 0;
    for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit; ++e) {
        if (!PassesFilter(*e, argument, mode)) continue;
        ++DirectoryShared().totals.count;
        DirectoryShared().totals.bytes += e->size;
    }
}

void RefreshFreeSpace() {
    const ProgramState& s = State();
    platform::Dos::FreeSpace f = platform::Dos::GetFreeSpace(uint8_t(s.selectedDrive + 1));
    DirectoryShared().totals.freeBytes =
        f.sectorsPerCluster == 0xFFFF
            ? 0
            : uint32_t(f.freeClusters) * f.sectorsPerCluster * f.bytesPerSector;
}

const Totals& CurrentTotals() { return DirectoryShared().totals; }

uint8_t DecimalWidth(uint32_t value) {
    uint8_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits > 8 ? digits : 8;
}

void FormatTotalsLine(char* line) {
    std::memset(line, ' ', 80);
    // Three places for the count; a larger count takes the blanks before it.
    uint32_t count = DirectoryShared().totals.count;
    uint8_t width = count > 9999 ? 5 : count > 999 ? 4 : 3;
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(count, line + 8 - width, width);
    std::string_view listed = MessageText(Msg::DirEntriesListed);
    std::memcpy(line + 9, listed.data(), listed.size());
    // Eight places for each sum; a larger one (a FAT16 volume holds up to
    // 2 GB) widens its field and moves the rest of the line right, which
    // has room for ten digits in both.
    const uint8_t sumWidth = DecimalWidth(DirectoryShared().totals.bytes);
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(DirectoryShared().totals.bytes, line + 34, sumWidth);
    // "bytes. ", the free bytes in place of the X's (as wide as they need),
    // and " bytes available.".
    const std::string_view text = MessageText(Msg::DirBytesAvailable);
    const size_t field = text.find('X'), after = text.rfind('X') + 1;
    char* const available = line + 35 + sumWidth;
    const uint8_t freeWidth = DecimalWidth(DirectoryShared().totals.freeBytes);
    std::memcpy(available, text.data(), field);
    std::memset(available + field, ' ', freeWidth);
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(DirectoryShared().totals.freeBytes, available + field, freeWidth);
    std::memcpy(available + field + freeWidth, text.data() + after, text.size() - after);
}

std::span<uint8_t> ClusterMarkArea() { return DirectoryShared().clusterMarks; }

NodeRef NodeOfCluster(uint16_t cluster) {
    if (cluster == 0) return kNoNode;
    const TreeArea tree = LoadedTree();
    const WorkView<DirNode> nodes = Nodes(tree);
    for (uint32_t n = 0; n < tree.Count(); ++n)
        if (nodes[n].startCluster == cluster) return NodeRef(n);
    return kNoNode;
}

bool InsertNode(NodeRef parent, const uint8_t* name11, uint16_t entrySlot, uint16_t startCluster,
                OutsideRefs outside) {
    ProgramState& s = State();
    const TreeArea tree = LoadedTree();
    const uint32_t count = tree.Count();
    if (count >= kMaxNodes || uint64_t(s.dirStart) + sizeof(DirNode) > WorkBufferBytes())
        return false;
    // After the last node whose parent is the root or lies at or before
    // `parent` (the root's own children come first in the array).
    uint32_t position = 0;
    {
        const WorkView<DirNode> nodes = Nodes(tree);
        for (uint32_t n = 0; n < count; ++n) {
            const NodeRef p = nodes[n].parent;
            if (p == kNoNode || (parent != kNoNode && p <= parent)) position = n + 1;
        }
    }
    ShiftReferences(NodeRef(position), +1, outside);
    const WorkView<uint8_t> bytes = ViewAt<uint8_t>(tree.start, (count + 1) * sizeof(DirNode));
    std::memmove(bytes.data() + (position + 1) * sizeof(DirNode),
                 bytes.data() + position * sizeof(DirNode), (count - position) * sizeof(DirNode));
    MoveTreeEnd(int32_t(sizeof(DirNode)));

    const WorkView<DirNode> nodes = Nodes(LoadedTree());
    DirNode& added = nodes[position];
    std::memset(&added, 0, sizeof added);
    DisplayName(name11, added.name);
    added.entrySlot = entrySlot;
    added.startCluster = startCluster;
    added.parent = parent;
    added.firstChild = added.nextSibling = added.prevSibling = kNoNode;
    // The node before it is the parent's last child, when the parent has
    // children.
    const NodeRef before = position > 0 ? NodeRef(position - 1) : kNoNode;
    if (before != kNoNode && nodes[before].parent == parent) {
        nodes[before].nextSibling = NodeRef(position);
        added.prevSibling = before;
    } else if (parent != kNoNode) {
        nodes[parent].firstChild = NodeRef(position);
    }
    s.listFlags |= kHasSubdirs;
    return true;
}

NodeRef RemoveNode(NodeRef node, OutsideRefs outside) {
    ProgramState& s = State();
    const TreeArea tree = LoadedTree();
    const uint32_t count = tree.Count();
    if (node >= count) return kNoNode;
    const WorkView<DirNode> nodes = Nodes(tree);
    const DirNode gone = nodes[node];
    const bool wasCurrent = s.currentDirCluster != 0 && gone.startCluster == s.currentDirCluster;

    NodeRef selection = gone.nextSibling < count   ? gone.nextSibling
                        : gone.prevSibling < count ? gone.prevSibling
                        : gone.parent < count      ? gone.parent
                                                   : kNoNode;
    // Unlink it from its parent and siblings.
    if (gone.prevSibling < count) nodes[gone.prevSibling].nextSibling = gone.nextSibling;
    else if (gone.parent < count) nodes[gone.parent].firstChild = gone.nextSibling;
    if (gone.nextSibling < count) nodes[gone.nextSibling].prevSibling = gone.prevSibling;

    const WorkView<uint8_t> bytes = ViewAt<uint8_t>(tree.start, count * sizeof(DirNode));
    std::memmove(bytes.data() + node * sizeof(DirNode), bytes.data() + (node + 1) * sizeof(DirNode),
                 (count - node - 1) * sizeof(DirNode));
    MoveTreeEnd(-int32_t(sizeof(DirNode)));
    for (NodeRef* ref : outside)
        if (*ref == node) *ref = kNoNode;
    ShiftReferences(NodeRef(node + 1), -1, outside);
    if (selection != kNoNode && selection > node) --selection;

    if (wasCurrent)
        s.currentDirCluster =
            selection != kNoNode ? Nodes(LoadedTree())[selection].startCluster : uint16_t(0);
    if (LoadedTree().Count() == 0) s.listFlags &= uint8_t(~kHasSubdirs);
    return selection;
}

}  // namespace quenbrix
