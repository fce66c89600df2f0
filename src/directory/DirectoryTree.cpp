#include "directory/DirectoryTree.h"

#include <array>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "directory/Chooser.h"
#include "directory/Messages.h"
#include "directory/SelectionArgument.h"
#include "disk/DiskArea.h"
#include "disk/DriveLayout.h"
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

// Characters below 0x80 that a name on the disk may not hold.
constexpr std::array<bool, 128> kForbiddenNameBytes = [] {
    std::array<bool, 128> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table[0x7F] = true;
    for (const char* p = "\"*+,./:;<=>?[\\]|"; *p; ++p) table[uint8_t(*p)] = true;
    return table;
}();

bool ForbiddenNameByte(uint8_t c) { return c < 0x80 && kForbiddenNameBytes[c]; }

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

LoopGuard& Guard() {
    static LoopGuard guard;
    return guard;
}

// A directory holds at most 65,536 entries: DOS sees no more, and an
// entry's number must fit its node.
constexpr uint32_t kMaxDirectoryBytes = 65536u * 32u;
// Root sectors read at once while the tree is built.
constexpr uint32_t kRootPieceSectors = 16;

// The memory message of a disk read that does not fit, for a tree that
// does not fit below the limit; then back to the main menu.
[[noreturn]] void RefuseTreeForMemory() {
    ProgramState& s = State();
    ClearRows(2, 24);
    ShowMessage(Msg::NotEnoughMemoryForDisk, Pos(12, 10), s.attr.normal);
    if (s.screenFlags & kResident) ShowMessage(Msg::ResidentIncreaseR, Pos(13, 10), s.attr.normal);
    ShowMessage(Msg::PressAnyKeyToReturn, Pos(14, 10), s.attr.normal);
    ReadKey();
    ReturnToMenu();
}

[[noreturn]] void ReportDamagedFat() {
    ProgramState& s = State();
    s.runFlags |= kTreeStale;
    ShowMessage(Msg::DirFatDamaged, Pos(8, 24), s.attr.bright);
    ShowMessage(Msg::PressAnyKeyToReturn, Pos(10, 24), s.attr.bright);
    ReadKey();
    ReturnToMenu();
}

// A read that failed under silentErrors abandons the service as well.
void ReadOrLeave(uint8_t drive, uint32_t sector, uint16_t count, platform::FarPtr buffer) {
    if (!ReadSectors(drive, sector, count, buffer)) ReturnToMenu();
}

Totals gTotals;
uint8_t gClusterMarks[kClusterMarkAreaBytes];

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
            Guard().Reset();
            for (uint32_t rel = 0; rel < maxSectors; rel += perCluster) {
                uint32_t at = b_.walk(start, rel);
                if (at == ChainEnd || at == ChainBad ||
                    !Guard().FirstVisit(at, b_.firstDataSector, perCluster))
                    break;
                uint32_t count = maxSectors - rel < perCluster ? maxSectors - rel : perCluster;
                ReadAndScan(at, count, NodeRef(i), rel);
            }
            Guard().Reset();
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
                if (mark) gClusterMarks[entry.startCluster] = mark;
            }
            if (Has(entry.attributes, FileAttribute::Directory))
                Append(entry, parent, sectorsRead * bps + off);
        }
    }

    void Append(const DirEntry& entry, NodeRef parent, uint32_t offset) {
        if (end_ + sizeof(DirNode) > b_.treeLimit || Count() >= kMaxNodes) RefuseTreeForMemory();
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

}  // namespace

TreeArea LoadedTree() { return TreeArea{State().treeStart, State().dirStart}; }

TreeArea& ActiveTree() {
    static TreeArea tree;
    return tree;
}

WorkView<DirNode> Nodes(const TreeArea& tree) { return ViewAt<DirNode>(tree.start, tree.Count()); }

bool HasSubdirectories() { return State().listFlags & kHasSubdirs; }

bool IsPlausibleEntry(const DirEntry& entry) {
    const DriveInfo& info = State().driveInfo;
    return IsPlausibleEntry(entry, info.clusterLimit, info.dataAreaBytes);
}

bool IsPlausibleEntry(const DirEntry& entry, uint16_t clusterLimit, uint32_t dataAreaBytes) {
    // The name and extension as the 11 bytes they are on the disk.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&entry);
    const uint8_t first = raw[0];
    if (first == kEntryNeverUsed) return true;
    if (entry.attributes == FileAttribute::VolumeLabel ||
        entry.attributes == (FileAttribute::VolumeLabel | FileAttribute::Archive)) {
        // A label owns no clusters and has no size. The reserved bytes 0Ch
        // to 13h are not looked at: later systems and formatters keep the
        // label's creation and access dates there; 14h and 15h stay zero.
        return entry.reserved[8] == 0 && entry.reserved[9] == 0 && entry.startCluster == 0 &&
               entry.size == 0;
    }
    if (first != '.') {
        const bool highAllowed = (State().dosVersion & 0xFF) >= 3;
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
    return entry.startCluster <= clusterLimit && entry.size <= dataAreaBytes;
}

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

void LoadDrive() {
    ProgramState& s = State();
    const Attributes& a = s.attr;
    if (FatUnchanged()) {
        s.freePointer = s.dirEnd;
        if (s.currentDirCluster != 0) {
            LoadDirectory(0);
        } else {
            CountEntries();
            RefreshFreeSpace();
        }
        ActiveTree() = LoadedTree();
        return;
    }

    // Until the load is complete nothing in memory may be reused.
    s.runFlags |= kTreeStale;
    const bool paramsOnly = s.runFlags & kParamsOnly;
    if (!paramsOnly) ShowMessage(Msg::DirReadingRoot, Pos(8, 24), a.normal);
    s.currentDirCluster = 0;
    s.listFlags &= uint8_t(~kHasSubdirs);
    s.fatStart = s.treeStart = s.dirStart = s.dirEnd = s.freePointer = 0;
    ActiveTree() = TreeArea{};
    ResetChooser();
    if (!DeriveDriveInfo()) ReportDamagedFat();

    if (paramsOnly) {
        s.freePointer = 0;
        ClearCells(8, 24, 28);
        s.runFlags &= uint8_t(~kTreeStale);
        return;
    }

    if (LoadFat() == FatLoad::Damaged) ReportDamagedFat();
    s.freePointer = s.treeStart;

    uint32_t treeEnd = s.treeStart;
    if (!(s.runFlags & kRootOnly)) {
        ShowMessage(Msg::DirScanning, Pos(8, 24), a.normal);
        treeEnd = BuildTree(LoadedDriveBuild());
        s.freePointer = treeEnd;
    }
    ClearCells(8, 24, 28);

    s.dirStart = treeEnd;
    ActiveTree() = LoadedTree();
    ReadRootDirectory();
    CountEntries();
    RefreshFreeSpace();
    // A load without the tree leaves nothing that a later service may
    // take for the whole drive.
    if (!(s.runFlags & kRootOnly)) s.runFlags &= uint8_t(~kTreeStale);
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
    Guard().Reset();
    // The sectors of one cluster follow each other: one read per cluster.
    for (uint32_t rel = 0; rel < maxSectors; rel += perCluster) {
        uint32_t at = ChainSector(startCluster, rel);
        if (at == ChainEnd || at == ChainBad ||
            !Guard().FirstVisit(at, s.driveInfo.firstDataSector, perCluster))
            break;
        uint32_t count = maxSectors - rel < perCluster ? maxSectors - rel : perCluster;
        ReadOrLeave(s.selectedDrive, at, uint16_t(count), WorkAt(s.dirEnd));
        s.dirEnd += count * bps;
    }
    Guard().Reset();
    s.freePointer = s.dirEnd;
    CountEntries();
}

void CountEntries(const uint8_t* argument) {
    if (argument == nullptr) argument = State().selectionArgument;
    const uint8_t mode = FilterMode();
    gTotals.count = 0;
    gTotals.bytes = 0;
    for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit; ++e) {
        if (!PassesFilter(*e, argument, mode)) continue;
        ++gTotals.count;
        gTotals.bytes += e->size;
    }
}

void RefreshFreeSpace() {
    const ProgramState& s = State();
    platform::Dos::FreeSpace f = platform::Dos::GetFreeSpace(uint8_t(s.selectedDrive + 1));
    gTotals.freeBytes = f.sectorsPerCluster == 0xFFFF
                            ? 0
                            : uint32_t(f.freeClusters) * f.sectorsPerCluster * f.bytesPerSector;
}

const Totals& CurrentTotals() { return gTotals; }

void ResetTotals() {
    gTotals = Totals{};
    std::memset(gClusterMarks, 0, sizeof gClusterMarks);
}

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
    uint32_t count = gTotals.count;
    uint8_t width = count > 9999 ? 5 : count > 999 ? 4 : 3;
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(count, line + 8 - width, width);
    std::string_view listed = MessageText(Msg::DirEntriesListed);
    std::memcpy(line + 9, listed.data(), listed.size());
    // Eight places for each sum; a larger one (a FAT16 volume holds up to
    // 2 GB) widens its field and moves the rest of the line right, which
    // has room for ten digits in both.
    const uint8_t sumWidth = DecimalWidth(gTotals.bytes);
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(gTotals.bytes, line + 34, sumWidth);
    // A template whose placeholder is filled in, so not a catalog message.
    static constexpr char kAvailable[] = "bytes. XXXXXXXX bytes available.";
    char* const available = line + 35 + sumWidth;
    const uint8_t freeWidth = DecimalWidth(gTotals.freeBytes);
    std::memcpy(available, kAvailable, 7);  // "bytes. "
    std::memset(available + 7, ' ', freeWidth);
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(gTotals.freeBytes, available + 7, freeWidth);
    std::memcpy(available + 7 + freeWidth, kAvailable + 15, sizeof kAvailable - 16);
}

std::span<uint8_t> ClusterMarkArea() { return gClusterMarks; }

}  // namespace quenbrix
