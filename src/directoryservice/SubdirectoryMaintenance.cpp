#include "directoryservice/SubdirectoryMaintenance.h"

#include <cstring>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "directory/Chooser.h"
#include "directory/Messages.h"
#include "directory/SelectionArgument.h"
#include "disk/DiskArea.h"
#include "disk/FatTable.h"
#include "disk/SectorIo.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

constexpr uint8_t kF7 = Keys::kF1 + 6, kF8 = Keys::kF1 + 7, kF9 = Keys::kF1 + 8;
constexpr uint32_t kEntryBytes = sizeof(DirEntry);

// A DOS path: drive, ":\", up to 64 characters below the root (what DOS
// 2 and 3 accept), a name of 12 and the terminator, with room to spare.
constexpr size_t kPathRoom = 100;
constexpr size_t kDosPathLimit = 64;

bool IsDirectory(const DirEntry& e) { return Has(e.attributes, FileAttribute::Directory); }

uint16_t SectorBytes() { return State().driveInfo.boot.bytesPerSector; }

// ---------------------------------------------------------------------------
// Sorting

int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) { return std::memcmp(a, b, n); }

template <typename T>
int CompareNumbers(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

int CompareKeys(const DirEntry& x, const DirEntry& y, SortKey key) {
    switch (key) {
        case SortKey::Name: return CompareBytes(NameBytes(x), NameBytes(y), 11);
        case SortKey::Extension:
            if (int c = CompareBytes(x.extension, y.extension, 3)) return c;
            return CompareBytes(x.name, y.name, 8);
        case SortKey::Size: return CompareNumbers(x.size, y.size);
        case SortKey::DateTime:
            return CompareNumbers(uint32_t(x.date) << 16 | x.time, uint32_t(y.date) << 16 | y.time);
    }
    return 0;
}

// Whether `y` must come after `aside`, the entry taken aside by the
// insertion pass. Sub-directories come first whatever the order. Equal keys
// move in ascending size and date order and in descending name and
// extension order, and stay otherwise.
bool ComesAfter(const DirEntry& y, const DirEntry& aside, SortKey key, SortOrder order) {
    const bool yDirectory = IsDirectory(y), asideDirectory = IsDirectory(aside);
    if (yDirectory != asideDirectory) return asideDirectory;
    const int c = CompareKeys(y, aside, key);
    const bool ascending = order == SortOrder::Ascending;
    if (c == 0) return (key == SortKey::Size || key == SortKey::DateTime) == ascending;
    return ascending ? c > 0 : c < 0;
}

// Long names, which later systems keep in slots (attribute 0Fh) right in
// front of the entry they name, each with a checksum of its 11-byte name.
// A sort that moved the slots apart from their entry would leave the names
// detached: an entry and the slots in front of it move as one unit.
bool LongNameSlot(const DirEntry& e) {
    const uint8_t first = e.name[0];
    return (e.attributes & ~kEntryMarked) == platform::kLongNameSlot && first != kEntryDeleted &&
           first != kEntryNeverUsed;
}

uint8_t ShortNameChecksum(const DirEntry& e) {
    const uint8_t* name = NameBytes(e);
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// The Shell sort of the range by units: an entry with the run of long-name
// slots in front of it that carry its checksum, or a lone entry. The order
// of the units is the order the entries alone would get. False, with
// nothing done, when the range holds no long name.
bool SortWithLongNames(const WorkView<DirEntry>& e, SortKey key, SortOrder order) {
#pragma pack(push, 1)
    struct Unit {
        uint32_t first, last;  // the unit's slots; `last` is its entry
    };
#pragma pack(pop)
    const uint32_t n = e.size();
    bool any = false;
    for (uint32_t i = 0; i < n && !any; ++i) any = LongNameSlot(e[i]);
    if (!any) return false;
    const uint64_t room = uint64_t(n) * (sizeof(Unit) + sizeof(DirEntry));
    if (room > FreeWorkBytes()) RefuseForMemory();
    const WorkView<Unit> units = ViewAt<Unit>(State().freePointer, n);
    const WorkView<DirEntry> copy = ViewAt<DirEntry>(units.endOffset(), n);

    uint32_t m = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i;
        while (j < n && LongNameSlot(e[j])) ++j;
        bool named =
            j > i && j < n && e[j].name[0] != kEntryDeleted && e[j].name[0] != kEntryNeverUsed;
        const uint8_t sum = named ? ShortNameChecksum(e[j]) : 0;
        for (uint32_t k = i; named && k < j; ++k) named = e[k].reserved[1] == sum;
        if (!named) j = i;  // slots that name nothing here stay single
        units[m++] = Unit{i, j};
        i = j + 1;
    }
    for (uint32_t gap = m / 2; gap > 0; gap /= 2) {
        for (uint32_t i = gap; i < m; ++i) {
            const Unit aside = units[i];
            uint32_t j = i;
            while (j >= gap && ComesAfter(e[units[j - gap].last], e[aside.last], key, order)) {
                units[j] = units[j - gap];
                j -= gap;
            }
            units[j] = aside;
        }
    }
    uint32_t at = 0;
    for (uint32_t u = 0; u < m; ++u)
        for (uint32_t k = units[u].first; k <= units[u].last; ++k) copy[at++] = e[k];
    for (uint32_t k = 0; k < n; ++k) e[k] = copy[k];
    return true;
}

// The sort screen's key lines on rows 22 to 24.
void ShowSortKeys() {
    const Attributes& a = State().attr;
    ClearRows(22, 24);
    ShowMessage(Msg::DirSortHelp1, Pos(22, 0), a.bright);
    ShowMessage(Msg::DirSortHelp2, Pos(23, 5), a.bright);
    ShowMessage(Msg::DirSortKeys, Pos(24, 0), a.bright);
}

// Asks for ascending or descending; false on ESC.
bool AskOrder(SortOrder* order) {
    const Attributes& a = State().attr;
    ClearRows(22, 24);
    ShowMessage(Msg::DirSortOrder, Pos(23, 21), a.bright);
    ShowMessage(Msg::DirPressEscToExit, Pos(24, 27), a.bright);
    ShowCursor();
    bool answered = false;
    for (;;) {
        SetCursor(Pos(23, 51));
        const Key key = ReadKey();
        const uint8_t c = key.ascii;
        if (c == Keys::kEnter || c == 'A' || c == 'a') {
            *order = SortOrder::Ascending;
            answered = true;
            break;
        }
        if (c == 'D' || c == 'd') {
            *order = SortOrder::Descending;
            answered = true;
            break;
        }
        if (c == Keys::kEsc) break;
        Beep();
    }
    HideCursor();
    return answered;
}

// Two entries are the same entry of the disk when everything but the
// program's own marks agrees: the mark bit of the attribute byte and the
// sequence number in the reserved bytes live only in memory.
bool SameEntry(const DirEntry& a, const DirEntry& b) {
    if (std::memcmp(NameBytes(a), NameBytes(b), 11) != 0) return false;
    if ((a.attributes & ~kEntryMarked) != (b.attributes & ~kEntryMarked)) return false;
    return a.time == b.time && a.date == b.date && a.startCluster == b.startCluster &&
           a.size == b.size;
}

// The write of a sorted directory. Sorting moves entries between sectors,
// and a sector is the unit the disk writes at once: between two writes an
// entry that changes sector is either in both sectors or in neither. Two
// copies of an entry are two files on one chain (cross-linked; deleting one
// frees the other's clusters), so the writes are ordered such that an entry
// is never in two places: a sector is written in its sorted form only once
// every sector that loses an entry to it has been written; where the moves
// run in a circle, one sector of it is first written with the entries that
// leave it marked deleted. A stop between writes can then leave an entry
// only marked deleted (its clusters lost, its name recoverable by undelete),
// never duplicated; sectors whose contents do not change are not written.
class SortWriter {
public:
    bool Run() {
        ProgramState& s = State();
        bps_ = SectorBytes();
        if (bps_ == 0 || bps_ > kScratchSectorBytes) return false;
        perSector_ = bps_ / kEntryBytes;
        const WorkView<DirEntry> memory = CurrentDirectory();
        sectors_ = memory.bytes() / bps_;
        range_ = SortableRange();
        if (sectors_ == 0 || range_.end <= range_.first) return true;

        // Work space from freePointer: where the directory's sectors lie and
        // how far each has been written, what the disk holds there, where
        // each entry comes from and which entries of the disk are placed.
        const uint32_t entries = sectors_ * perSector_;
        const uint64_t room = uint64_t(sectors_) * (sizeof(Index) + 1) +
                              uint64_t(entries) * (kEntryBytes + sizeof(Index) + 1);
        if (room > FreeWorkBytes()) RefuseForMemory();
        where_ = ViewAt<Index>(s.freePointer, sectors_);
        progress_ = ViewAt<uint8_t>(where_.endOffset(), sectors_);
        disk_ = ViewAt<DirEntry>(progress_.endOffset(), entries);
        from_ = ViewAt<Index>(disk_.endOffset(), entries);
        placed_ = ViewAt<uint8_t>(from_.endOffset(), entries);
        if (!Locate()) return false;
        ReadDisk();
        if (!Match(memory)) return false;

        platform::Dos::FlushBuffers();
        WriteInSafeOrder();
        FollowMovedNodes();
        s.runFlags |= kTreeStale;
        return true;
    }

private:
#pragma pack(push, 1)
    struct Index {
        uint32_t value;
    };
#pragma pack(pop)
    enum Progress : uint8_t {
        kWritten = 0x01,  // the sector holds its sorted form
        kCleared = 0x02,  // the sector holds no live entry bound for another
    };

    uint32_t From(uint32_t k) const { return from_[k].value; }
    uint32_t SectorOf(uint32_t entry) const { return entry / perSector_; }

    // The logical sector of each sector of the directory; false when its
    // chain is shorter than the area.
    bool Locate() {
        const ProgramState& s = State();
        for (uint32_t i = 0; i < sectors_; ++i) {
            uint32_t at = s.driveInfo.rootDirSector + i;
            if (s.currentDirCluster != 0) {
                at = ChainSector(s.currentDirCluster, i);
                if (at == ChainEnd || at == ChainBad) return false;
            }
            where_[i].value = at;
            progress_[i] = 0;
        }
        return true;
    }

    // The directory as the disk holds it now, sector by sector.
    void ReadDisk() {
        const ProgramState& s = State();
        for (uint32_t i = 0; i < sectors_; ++i)
            if (!ReadSectors(s.selectedDrive, where_[i].value, 1, disk_.far(i * perSector_)))
                ReturnToMenu();
    }

    // From(k): the entry of the disk that goes to place k. Outside the
    // sorted range every place keeps its entry; inside it each entry of
    // memory is found on the disk, at its own place when it did not move.
    // False when the disk does not hold the entries memory holds.
    bool Match(const WorkView<DirEntry>& memory) {
        const uint32_t entries = from_.size();
        auto inRange = [&](uint32_t k) { return k >= range_.first && k < range_.end; };
        for (uint32_t k = 0; k < entries; ++k) {
            placed_[k] = 0;
            from_[k].value = k;
            if (!inRange(k) && k < memory.size() && !SameEntry(memory[k], disk_[k])) return false;
        }
        for (uint32_t k = range_.first; k < range_.end; ++k) {
            if (!SameEntry(memory[k], disk_[k])) continue;
            placed_[k] = 2;  // 2: matched in place, from both sides
        }
        for (uint32_t k = range_.first; k < range_.end; ++k) {
            if (placed_[k] == 2) continue;
            uint32_t m = range_.first;
            while (m < range_.end && (placed_[m] != 0 || !SameEntry(memory[k], disk_[m]))) ++m;
            if (m == range_.end) return false;
            from_[k].value = m;
            placed_[m] = 1;
        }
        return true;
    }

    bool Live(uint32_t diskEntry) const {
        const uint8_t first = disk_[diskEntry].name[0];
        return first != kEntryNeverUsed && first != kEntryDeleted;
    }
    bool Changed(uint32_t t) const {
        for (uint32_t k = t * perSector_; k < (t + 1) * perSector_; ++k)
            if (From(k) != k) return true;
        return false;
    }
    // Whether every live entry that sector t receives from another sector
    // has left that sector's disk copy.
    bool SourcesCleared(uint32_t t) const {
        for (uint32_t k = t * perSector_; k < (t + 1) * perSector_; ++k) {
            const uint32_t source = SectorOf(From(k));
            if (source != t && Live(From(k)) && !(progress_[source] & kCleared)) return false;
        }
        return true;
    }
    // placed_ becomes, per entry of the disk, whether it is live and goes
    // to another sector.
    void FindLeavers() {
        for (uint32_t k = 0; k < from_.size(); ++k) placed_[k] = 0;
        for (uint32_t k = 0; k < from_.size(); ++k)
            if (SectorOf(From(k)) != SectorOf(k) && Live(From(k))) placed_[From(k)] = 1;
    }
    bool Leaves(uint32_t diskEntry) const { return placed_[diskEntry] != 0; }

    // Writes sector t: sorted, or its first form, the disk's own sector
    // with the live entries that leave it marked deleted.
    void WriteSector(uint32_t t, bool sorted) {
        const platform::FarPtr scratch = ScratchSector();
        auto bytes = platform::Memory::Span(scratch, bps_);
        for (uint32_t i = 0; i < perSector_; ++i) {
            const uint32_t k = t * perSector_ + i;
            DirEntry e = disk_[sorted ? From(k) : k];
            if (!sorted && Leaves(k)) e.name[0] = kEntryDeleted;
            std::memcpy(bytes.data() + i * kEntryBytes, &e, kEntryBytes);
        }
        WriteSectors(State().selectedDrive, where_[t].value, 1, scratch);
        progress_[t] = uint8_t(progress_[t] | kCleared | (sorted ? kWritten : 0));
    }

    void WriteInSafeOrder() {
        FindLeavers();
        for (uint32_t t = 0; t < sectors_; ++t) {
            bool loses = false;
            for (uint32_t k = t * perSector_; k < (t + 1) * perSector_ && !loses; ++k)
                loses = Leaves(k);
            progress_[t] = !Changed(t) ? kWritten | kCleared : loses ? 0 : kCleared;
        }
        // Each round writes a sector in its sorted form or clears one: at
        // most two rounds per sector.
        for (uint32_t round = 0; round <= 2 * sectors_; ++round) {
            bool left = false, wrote = false;
            for (uint32_t t = 0; t < sectors_; ++t) {
                if (progress_[t] & kWritten) continue;
                left = true;
                if (!SourcesCleared(t)) continue;
                WriteSector(t, true);
                wrote = true;
            }
            if (!left) return;
            if (wrote) continue;
            // The moves run in a circle: the first sector that still holds
            // entries bound elsewhere gives them up first.
            for (uint32_t t = 0; t < sectors_; ++t) {
                if (progress_[t] & (kWritten | kCleared)) continue;
                WriteSector(t, false);
                break;
            }
        }
    }

    // Sub-directories of the sorted directory keep the number of their own
    // entry in their nodes: it follows the entry to its new place.
    void FollowMovedNodes() {
        const ProgramState& s = State();
        if (!HasSubdirectories()) return;
        const NodeRef self = NodeOfCluster(s.currentDirCluster);
        if (s.currentDirCluster != 0 && self == kNoNode) return;
        const TreeArea tree = LoadedTree();
        const WorkView<DirNode> nodes = Nodes(tree);
        for (uint32_t n = 0; n < tree.Count(); ++n) {
            if (nodes[n].parent != self) continue;
            for (uint32_t k = 0; k < from_.size(); ++k) {
                if (From(k) != nodes[n].entrySlot) continue;
                nodes[n].entrySlot = uint16_t(k);
                break;
            }
        }
    }

    uint16_t bps_ = 0;
    uint32_t perSector_ = 0;
    uint32_t sectors_ = 0;
    SortRange range_;
    WorkView<Index> where_;
    WorkView<uint8_t> progress_;
    WorkView<DirEntry> disk_;
    WorkView<Index> from_;
    WorkView<uint8_t> placed_;
};

// ---------------------------------------------------------------------------
// Maintenance

// A message of maintenance: row 23 the text, row 24 "Press any key to
// continue" at the same column, in attrSelect with a beep; waits for a key.
void Tell(MessageId message, uint8_t column, bool keepEntryFields = false) {
    const Attributes& a = State().attr;
    if (keepEntryFields) {
        ClearCells(23, 0, 32);
        ClearCells(24, 0, 32);
    } else {
        ClearRows(23, 24);
    }
    ShowMessage(message, Pos(23, column), a.select);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(24, column), a.select);
    HideCursor();
    Beep();
    ReadKey();
}

constexpr uint8_t kMessageColumn = 0, kRemoveColumn = 27;

void ShowNameFields(const uint8_t* name11) {
    const Attributes& a = State().attr;
    char field[9];
    ShowMessage(Msg::DirArgumentName, Pos(23, 32), a.normal);
    std::memcpy(field, name11, 8);
    field[8] = ']';
    WriteText(Pos(23, 38), a.normal, field, 9);
    ShowMessage(Msg::DirArgumentExt, Pos(24, 32), a.normal);
    std::memcpy(field, name11 + 8, 3);
    field[3] = ']';
    WriteText(Pos(24, 38), a.normal, field, 4);
}

// The name entry of rename and create: the name and the extension edited
// in place in `name11`. False on ESC.
bool EnterName(uint8_t* name11) {
    ProgramState& s = State();
    ClearRows(22, 24);
    ShowMessage(Msg::DirNewNamePrompt, Pos(22, 13), s.attr.bright);
    ShowNameFields(name11);
    ShowCursor();
    int field = 0;
    bool accepted = false;
    for (;;) {
        uint8_t* part = field == 0 ? name11 : name11 + 8;
        const uint16_t length = field == 0 ? 8 : 3;
        std::memset(s.fieldBuffer, ' ', sizeof s.fieldBuffer);
        std::memcpy(s.fieldBuffer, part, length);
        s.fieldPosition = Pos(uint8_t(23 + field), 38);
        s.fieldLength = length;
        // Letters become capitals; "?" and "*" are refused, since a name
        // written into a directory entry must be a name, not a pattern.
        s.inputFilter = kNameField;
        const FieldEnd end = EditField(0);
        s.inputFilter = 0;
        if (end.result == kInputEsc) break;
        std::memcpy(part, s.fieldBuffer, length);
        if (end.result == kInputEnter) {
            if (field == 1) {
                accepted = true;
                break;
            }
            field = 1;
            continue;
        }
        if (field == 1 && end.key.ascii == 0 && end.key.scan == Keys::kUp) {
            field = 0;
            continue;
        }
        Beep();
    }
    HideCursor();
    return accepted;
}

// "X:\" and the path of a directory of the loaded drive (kNoNode: the
// root) into `out` (kPathRoom bytes); the length, or 0 when the path is
// longer than DOS accepts.
size_t DirectoryPath(NodeRef node, char* out) {
    const ProgramState& s = State();
    out[0] = char(s.selectedDriveLetter);
    out[1] = ':';
    out[2] = '\\';
    const size_t length = NodePath(node, out + 3, kDosPathLimit);
    if (length > kDosPathLimit) return 0;
    out[3 + length] = 0;
    return 3 + length;
}

// The path of the listed directory: from the tree when the directory is in
// it, else as the listing's path line holds it.
size_t ListedPath(char* out) {
    const ProgramState& s = State();
    const NodeRef node = NodeOfCluster(s.currentDirCluster);
    if (s.currentDirCluster == 0 || node != kNoNode) return DirectoryPath(node, out);
    size_t n = 0;
    for (const char* p = s.selectedPath + 5;
         n + 1 < kPathRoom && n < sizeof s.selectedPath - 5 && *p; ++p)
        out[n++] = *p;
    out[n] = 0;
    return n;
}

// Appends "\NAME.EXT" (blanks at the ends of both parts left out) to a
// directory path of `length` characters.
void AppendName(char* path, size_t length, const uint8_t* name11) {
    size_t at = length;
    if (at == 0 || path[at - 1] != '\\') path[at++] = '\\';
    int n = 8;
    while (n > 0 && name11[n - 1] == ' ') --n;
    for (int i = 0; i < n; ++i) path[at++] = char(name11[i]);
    int e = 3;
    while (e > 0 && name11[8 + e - 1] == ' ') --e;
    if (e > 0) {
        path[at++] = '.';
        for (int i = 0; i < e; ++i) path[at++] = char(name11[8 + i]);
    }
    path[at] = 0;
}

// The name as DOS keeps it in an entry: a first byte 0xE5 is stored as
// 0x05, since 0xE5 there marks a deleted entry.
void StoredForm(uint8_t* name11) {
    if (name11[0] == kEntryDeleted) name11[0] = kEntryE5Escape;
}

// The logical sector that holds entry `slot` of a directory (kNoNode:
// the root), and the entry's byte offset in it; false beyond its end.
bool EntrySector(NodeRef parent, uint32_t slot, uint32_t* sector, uint32_t* offset) {
    const ProgramState& s = State();
    const uint32_t bps = SectorBytes();
    const uint32_t at = slot * kEntryBytes;
    const uint32_t index = at / bps;
    *offset = at % bps;
    if (parent == kNoNode) {
        if (index >= s.driveInfo.rootSectors) return false;
        *sector = s.driveInfo.rootDirSector + index;
        return true;
    }
    const uint32_t found = ChainSector(Nodes(LoadedTree())[parent].startCluster, index);
    if (found == ChainEnd || found == ChainBad) return false;
    *sector = found;
    return true;
}

// Finds the sub-directory entry `name11` in the directory of `parent`
// (kNoNode: the root), reading it sector by sector. False when it is not
// there.
bool FindSubdirectoryEntry(NodeRef parent, const uint8_t* name11, uint16_t* slot,
                           uint16_t* startCluster) {
    const ProgramState& s = State();
    const uint32_t bps = SectorBytes();
    const uint32_t perSector = bps / kEntryBytes;
    const platform::FarPtr scratch = ScratchSector();
    const uint32_t sectors = parent == kNoNode ? s.driveInfo.rootSectors : 0x10000u * 32u / bps;
    for (uint32_t i = 0; i < sectors; ++i) {
        uint32_t sector = 0;
        if (parent == kNoNode) {
            sector = s.driveInfo.rootDirSector + i;
        } else {
            sector = ChainSector(Nodes(LoadedTree())[parent].startCluster, i);
            if (sector == ChainEnd || sector == ChainBad) return false;
        }
        if (!ReadSectors(s.selectedDrive, sector, 1, scratch)) ReturnToMenu();
        auto bytes = platform::Memory::Span(scratch, bps);
        for (uint32_t k = 0; k < perSector; ++k) {
            const DirEntry& e = RecordAt<DirEntry>(bytes.data() + k * kEntryBytes);
            if (e.name[0] == kEntryNeverUsed) return false;
            if (!IsDirectory(e) || std::memcmp(NameBytes(e), name11, 11) != 0) continue;
            *slot = uint16_t(i * perSector + k);
            *startCluster = e.startCluster;
            return true;
        }
    }
    return false;
}

// The listing's path (State().selectedPath) follows the tree after a
// rename or a removal that touched the listed directory or its ancestors.
void RefreshListedPath() {
    ProgramState& s = State();
    if (s.currentDirCluster == 0) {
        std::memset(s.selectedPath + 8, 0, sizeof s.selectedPath - 8);
        return;
    }
    const NodeRef node = NodeOfCluster(s.currentDirCluster);
    if (node == kNoNode) return;
    char field[sizeof s.selectedPath - 8];
    const size_t length = NodePath(node, field, sizeof field);
    std::memset(s.selectedPath + 8, 0, sizeof s.selectedPath - 8);
    std::memcpy(s.selectedPath + 8, field, length < sizeof field ? length : sizeof field);
}

bool IsAncestorOrSelf(NodeRef ancestor, NodeRef node) {
    const TreeArea tree = LoadedTree();
    const WorkView<DirNode> nodes = Nodes(tree);
    for (uint32_t guard = 0; node < tree.Count() && guard <= tree.Count(); ++guard) {
        if (node == ancestor) return true;
        node = nodes[node].parent;
    }
    return false;
}

// Adds the new sub-directory `name11` of `parent` to the tree after DOS
// made it. False (nothing added) when its entry is not found or the tree
// has no room.
bool AddMadeDirectory(NodeRef parent, const uint8_t* name11) {
    uint16_t slot = 0, cluster = 0;
    if (!FindSubdirectoryEntry(parent, name11, &slot, &cluster)) return false;
    if (!InsertNode(parent, name11, slot, cluster)) return false;
    LayoutTree();
    return true;
}

// Makes the directory through DOS and adds it to the tree. False when DOS
// refused or the new entry could not be added (the message is shown).
bool MakeSubdirectory(NodeRef parent, char* path, size_t length, const uint8_t* name11) {
    ProgramState& s = State();
    if (length == 0) {
        Tell(Msg::DirCannotAdd, kMessageColumn, true);
        return false;
    }
    AppendName(path, length, name11);
    if (!platform::Dos::MakeDirectory(path)) {
        Tell(Msg::DirCannotAdd, kMessageColumn, true);
        return false;
    }
    Chooser().treeChanged = true;
    uint8_t stored[11];
    std::memcpy(stored, name11, 11);
    StoredForm(stored);
    if (!AddMadeDirectory(parent, stored)) {
        // The directory exists but the tree could not take it: the next
        // service scans the disk again.
        s.runFlags |= kTreeStale;
        Tell(Msg::DirCannotAdd, kMessageColumn, true);
        return false;
    }
    s.runFlags |= kTreeStale;
    return true;
}

// Moves every node reference at or after `from` by `delta` (+1 or -1).
void ShiftReferences(NodeRef from, int delta) {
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
    ChooserState& c = Chooser();
    shift(c.selected);
    shift(c.dosCurrent);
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

// ---------------------------------------------------------------------------

SortRange SortableRange() {
    const ProgramState& s = State();
    const WorkView<DirEntry> dir = CurrentDirectory();
    const uint32_t count = dir.size();
    SortRange r;
    while (r.end < count && dir[r.end].name[0] != kEntryNeverUsed) ++r.end;
    if (s.currentDirCluster != 0) {
        r.first = 2;
    } else if (count >= 2) {
        static constexpr uint8_t kSystemFile[11] = {'I', 'B', 'M', 'B', 'I', 'O',
                                                    ' ', ' ', 'C', 'O', 'M'};
        const FileAttribute hs = FileAttribute::Hidden | FileAttribute::System;
        // Long-name slots carry the hidden and system bits too, but are no
        // system files.
        auto systemFile = [&](const DirEntry& e) {
            return (e.attributes & hs) == hs && !LongNameSlot(e);
        };
        if (std::memcmp(NameBytes(dir[0]), kSystemFile, 11) == 0 ||
            (systemFile(dir[0]) && systemFile(dir[1])))
            r.first = 2;
    }
    if (r.first > r.end) r.first = r.end;
    return r;
}

void SortEntries(SortKey key, SortOrder order) {
    const SortRange r = SortableRange();
    const uint32_t n = r.end - r.first;
    if (n < 2) return;
    const WorkView<DirEntry> e = CurrentDirectory().Part(r.first, n);
    if (SortWithLongNames(e, key, order)) return;
    for (uint32_t gap = n / 2; gap > 0; gap /= 2) {
        for (uint32_t i = gap; i < n; ++i) {
            const DirEntry aside = e[i];
            uint32_t j = i;
            while (j >= gap && ComesAfter(e[j - gap], aside, key, order)) {
                e[j] = e[j - gap];
                j -= gap;
            }
            e[j] = aside;
        }
    }
}

bool WriteSortedDirectory() {
    const uint32_t keep = State().freePointer;
    SortWriter writer;
    const bool ok = writer.Run();
    State().freePointer = keep;
    return ok;
}

SortResult SortDirectory(ListingRedraw& listing) {
    ShowSortKeys();
    for (;;) {
        const Key key = ReadKey();
        if (key.ascii == Keys::kEsc) return SortResult::Left;
        if (key.ascii == 'U' || key.ascii == 'u') {
            if (WriteSortedDirectory()) return SortResult::Written;
            // The disk no longer holds what is listed (another diskette,
            // or a change behind the program's back): nothing was written,
            // and the listing shows the disk as it is.
            Beep();
            LoadDirectory(State().currentDirCluster);
            listing.ShowFromTop();
            return SortResult::Left;
        }
        if (key.ascii != 0 || key.scan < kF7 || key.scan > Keys::kF10) continue;
        const SortKey sortKey = key.scan == kF7   ? SortKey::Name
                                : key.scan == kF8 ? SortKey::Extension
                                : key.scan == kF9 ? SortKey::Size
                                                  : SortKey::DateTime;
        SortOrder order = SortOrder::Ascending;
        const bool answered = AskOrder(&order);
        ShowSortKeys();
        if (!answered) continue;
        SortEntries(sortKey, order);
        listing.ShowFromTop();
    }
}

// ---------------------------------------------------------------------------

void ShowMaintenanceKeys() {
    const Attributes& a = State().attr;
    ClearRows(22, 24);
    ShowMessage(Msg::DirChooserHelp1, Pos(22, 5), a.bright);
    ShowMessage(Msg::DirMaintenanceMode, Pos(23, 7), a.bright);
    ShowMessage(Msg::DirMaintenanceKeys, Pos(24, 8), a.bright);
}

void EnterMaintenance() {
    Chooser().maintenanceMode = true;
    ShowMaintenanceKeys();
}

Maintenance RenameSubdirectory() {
    ChooserState& c = Chooser();
    const TreeArea tree = LoadedTree();
    if (c.selected >= tree.Count()) {
        Tell(Msg::DirNoRenameRoot, kMessageColumn);
        return Maintenance::Continue;
    }
    const NodeRef node = c.selected;
    DirNode& n = Nodes(tree)[node];
    uint8_t name11[11];
    std::memset(name11, ' ', 11);
    // The fields start with the node's name and extension (a name holds
    // no ".", so the first one starts the extension).
    {
        int dot = 0;
        while (dot < 12 && n.name[dot] != '.') ++dot;
        for (int i = 0; i < 8 && i < dot; ++i) name11[i] = uint8_t(n.name[i]);
        for (int k = 0; k < 3 && dot + 1 + k < 12; ++k)
            name11[8 + k] = uint8_t(n.name[dot + 1 + k]);
    }
    char path[kPathRoom];
    for (;;) {
        if (!EnterName(name11)) return Maintenance::Leave;
        // A name must begin with a character: a blank there is no name.
        if (name11[0] == ' ') {
            Beep();
            continue;
        }
        const size_t length = DirectoryPath(n.parent, path);
        if (length == 0) return Maintenance::Continue;
        AppendName(path, length, name11);
        const uint8_t kinds =
            uint8_t(FileAttribute::Hidden | FileAttribute::System | FileAttribute::Directory);
        if (!platform::Dos::FindFirst(path, kinds)) break;
        Tell(Msg::DirNameInUse, kMessageColumn, true);
        ClearCells(23, 0, 32);
        ClearCells(24, 0, 32);
    }

    // The node's own entry, read, renamed and written back.
    StoredForm(name11);
    uint32_t sector = 0, offset = 0;
    const ProgramState& s = State();
    const platform::FarPtr scratch = ScratchSector();
    if (!EntrySector(n.parent, n.entrySlot, &sector, &offset)) {
        Beep();
        return Maintenance::Continue;
    }
    if (!ReadSectors(s.selectedDrive, sector, 1, scratch)) ReturnToMenu();
    DirEntry& entry =
        RecordAt<DirEntry>(platform::Memory::Span(scratch, SectorBytes()).data() + offset);
    // The entry must still be this directory's (the disk may have been
    // changed under the program): a rename never writes over another entry.
    if (!IsDirectory(entry) || entry.startCluster != n.startCluster ||
        entry.name[0] == kEntryDeleted) {
        Beep();
        return Maintenance::Continue;
    }
    std::memcpy(NameBytes(entry), name11, 11);
    WriteSectors(s.selectedDrive, sector, 1, scratch);
    platform::Dos::FlushBuffers();
    State().runFlags |= kTreeStale;

    DisplayName(name11, n.name);
    RefreshListedPath();
    // DOS knows its current directory by its path: when the renamed
    // directory is on that path, DOS is told the path under the new name.
    if (c.dosCurrentKnown && c.dosCurrent < tree.Count() && IsAncestorOrSelf(node, c.dosCurrent)) {
        char dosPath[kPathRoom];
        if (DirectoryPath(c.dosCurrent, dosPath) > 0) platform::Dos::ChangeDirectory(dosPath);
    }
    DrawChooser();
    return Maintenance::Continue;
}

Maintenance CreateDirectory() {
    ChooserState& c = Chooser();
    uint8_t name11[11];
    std::memset(name11, ' ', 11);
    if (!EnterName(name11)) return Maintenance::Leave;
    const NodeRef parent = c.selected < LoadedTree().Count() ? c.selected : kNoNode;
    char path[kPathRoom];
    const size_t length = DirectoryPath(parent, path);
    if (!MakeSubdirectory(parent, path, length, name11)) return Maintenance::Continue;
    BringSelectionIntoView();
    DrawChooser();
    return Maintenance::Continue;
}

Maintenance RemoveDirectory() {
    ChooserState& c = Chooser();
    ProgramState& s = State();
    const TreeArea tree = LoadedTree();
    if (c.selected >= tree.Count()) {
        Tell(Msg::DirCannotDeleteRoot, kRemoveColumn);
        return Maintenance::Continue;
    }
    const DirNode& n = Nodes(tree)[c.selected];
    if (n.firstChild < tree.Count()) {
        Tell(Msg::DirNotEmpty, kRemoveColumn);
        return Maintenance::Continue;
    }
    if (c.dosCurrentKnown && c.dosCurrent == c.selected) {
        Tell(Msg::DirCannotDeleteCurrent, kRemoveColumn);
        return Maintenance::Continue;
    }
    ClearRows(22, 24);
    ShowMessage(Msg::DirConfirmDelete, Pos(23, 26), s.attr.bright);
    ShowMessage(Msg::DirPressEscToExit, Pos(24, 34), s.attr.bright);
    for (;;) {
        const uint8_t answer = ReadKey().ascii;
        if (answer == 'Y' || answer == 'y') break;
        if (answer == Keys::kEsc) return Maintenance::Continue;
        Beep();
    }
    c.treeChanged = true;
    char path[kPathRoom];
    if (DirectoryPath(c.selected, path) == 0 || !platform::Dos::RemoveDirectory(path)) {
        Tell(Msg::DirNotEmpty, kRemoveColumn);
        return Maintenance::Continue;
    }
    s.runFlags |= kTreeStale;
    c.selected = RemoveNode(c.selected);
    RefreshListedPath();
    if (LoadedTree().Count() == 0) {
        s.listFlags &= uint8_t(~kHasSubdirs);
        s.currentDirCluster = 0;
        RefreshListedPath();
        return Maintenance::RootRemaining;
    }
    LayoutTree();
    BringSelectionIntoView();
    DrawChooser();
    return Maintenance::Continue;
}

Maintenance ChangeDosDirectory() {
    ChooserState& c = Chooser();
    char path[kPathRoom];
    if (DirectoryPath(c.selected, path) == 0 || !platform::Dos::ChangeDirectory(path)) {
        Tell(Msg::DirCannotChange, kMessageColumn);
        return Maintenance::Continue;
    }
    c.dosCurrent = c.selected < LoadedTree().Count() ? c.selected : kNoNode;
    c.dosCurrentKnown = true;
    DrawChooser();
    return Maintenance::Continue;
}

void AddSubdirectoryHere() {
    const ProgramState& s = State();
    uint8_t name11[11];
    std::memset(name11, ' ', 11);
    if (!EnterName(name11)) return;
    const NodeRef parent = NodeOfCluster(s.currentDirCluster);
    if (s.currentDirCluster != 0 && parent == kNoNode) {
        // The listed directory is not in the tree (a damaged disk): DOS
        // makes the directory, and the next service scans the disk.
        char path[kPathRoom];
        const size_t length = ListedPath(path);
        if (length > 0) AppendName(path, length, name11);
        if (length == 0 || !platform::Dos::MakeDirectory(path))
            Tell(Msg::DirCannotAdd, kMessageColumn, true);
        State().runFlags |= kTreeStale;
    } else {
        char path[kPathRoom];
        const size_t length = DirectoryPath(parent, path);
        MakeSubdirectory(parent, path, length, name11);
    }
    LoadDirectory(s.currentDirCluster);
}

// ---------------------------------------------------------------------------

NodeRef NodeOfCluster(uint16_t cluster) {
    if (cluster == 0) return kNoNode;
    const TreeArea tree = LoadedTree();
    const WorkView<DirNode> nodes = Nodes(tree);
    for (uint32_t n = 0; n < tree.Count(); ++n)
        if (nodes[n].startCluster == cluster) return NodeRef(n);
    return kNoNode;
}

bool InsertNode(NodeRef parent, const uint8_t* name11, uint16_t entrySlot, uint16_t startCluster) {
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
    ShiftReferences(NodeRef(position), +1);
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

NodeRef RemoveNode(NodeRef node) {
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
    ChooserState& c = Chooser();
    if (c.selected == node) c.selected = kNoNode;
    if (c.dosCurrent == node) c.dosCurrent = kNoNode;
    ShiftReferences(NodeRef(node + 1), -1);
    if (selection != kNoNode && selection > node) --selection;

    if (wasCurrent)
        s.currentDirCluster =
            selection != kNoNode ? Nodes(LoadedTree())[selection].startCluster : uint16_t(0);
    if (LoadedTree().Count() == 0) s.listFlags &= uint8_t(~kHasSubdirs);
    return selection;
}

}  // namespace quenbrix
