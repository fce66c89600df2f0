#include "directoryservice/DirectorySort.h"

#include <cstddef>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "directory/DirectoryTree.h"
#include "directory/EntryFilter.h"
#include "directory/Messages.h"
#include "directoryservice/Messages.h"
#include "disk/DiskArea.h"
#include "disk/FatTable.h"
#include "disk/SectorIo.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

constexpr uint8_t kF7 = Keys::kF1 + 6, kF8 = Keys::kF1 + 7, kF9 = Keys::kF1 + 8;
constexpr uint32_t kEntryBytes = sizeof(DirEntry);

bool IsDirectory(const DirEntry& e) { return Has(e.attributes, FileAttribute::Directory); }

uint16_t SectorBytes() { return State().driveInfo.boot.bytesPerSector; }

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

// Two entries are the same entry of the disk when all their bytes but the
// program's own marks agree: the mark bit of the attribute byte, and the
// sequence number in the first two reserved bytes, live only in memory. A
// long-name slot keeps its checksum there, and slots of different names
// may agree in all else ("a long file n" begins many names): there those
// two bytes count too.
bool SameEntry(const DirEntry& a, const DirEntry& b) {
    if ((a.attributes & ~kEntryMarked) != (b.attributes & ~kEntryMarked)) return false;
    if (std::memcmp(NameBytes(a), NameBytes(b), 11) != 0) return false;
    const bool slot = (a.attributes & ~kEntryMarked) == platform::kLongNameSlot;
    const size_t from = offsetof(DirEntry, reserved) + (slot ? 0 : 2);
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    return std::memcmp(x + from, y + from, sizeof(DirEntry) - from) == 0;
}

// The write of a sorted directory. A sector is what the disk writes at
// once, and sorting moves entries between sectors: between the write that
// puts an entry into its new sector and the one that takes it out of its
// old sector, the entry is on the disk twice (two names on one chain), or
// not at all (a chain no name reaches, a file gone) when the order is the
// other way round. The writes are ordered so that no entry ever leaves the
// disk and at most one is on it twice, each time for one write:
//  - a write is of one sector. It may rearrange that sector's entries (the
//    sector reaches the disk whole), and brings in at most one entry from
//    another sector, into a slot that is free or holds the one entry that is
//    on the disk twice;
//  - the next write is of the sector that entry came from: it drops the
//    old copy and, when that sector still lacks entries, brings in the next
//    one. The moves run as a chain, each write settling the one before;
//  - a chain starts at a sector that lacks an entry and has a free slot (a
//    deleted entry of the sorted range, or the never-used entry right after
//    it). Where every sector that lacks an entry is full (the moves run in a
//    circle), an entry that must leave such a sector is first copied into a
//    free slot elsewhere, and fetched from there later like any other.
// A sector is written in its sorted form as soon as it holds the entries
// of that form; sectors whose contents do not change are not written. Each
// entry that changes sector costs one write, each chain one write more and
// each detour through a free slot two.
// A directory without a single free slot (a root whose every entry is in
// use) has no room for a second copy: there entries change sectors by
// exchanges of two, and between the two writes of an exchange one entry is
// off the disk (its clusters unclaimed) while the other is on it twice.
// Long-name slots move like entries, one per write: at a stop in the middle
// of a write a long name may be apart from its entry (the file is there by
// its short name, with its chain); the complete write puts every slot back
// in front of its entry.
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

        // Work space from freePointer: where the directory's sectors lie,
        // what the disk holds there, where each entry comes from and goes
        // to, what each slot holds now and where each entry is now.
        entries_ = sectors_ * perSector_;
        const uint64_t room = uint64_t(sectors_) * sizeof(Index) +
                              uint64_t(entries_) * (kEntryBytes + 4 * sizeof(Index) + 1);
        if (room > FreeWorkBytes()) RefuseForMemory();
        where_ = ViewAt<Index>(s.freePointer, sectors_);
        disk_ = ViewAt<DirEntry>(where_.endOffset(), entries_);
        from_ = ViewAt<Index>(disk_.endOffset(), entries_);
        to_ = ViewAt<Index>(from_.endOffset(), entries_);
        slot_ = ViewAt<Index>(to_.endOffset(), entries_);
        at_ = ViewAt<Index>(slot_.endOffset(), entries_);
        placed_ = ViewAt<uint8_t>(at_.endOffset(), entries_);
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
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    // What a slot holds besides a live entry of the disk (given by its
    // index in disk_): what it held when read, a deleted blank entry, or
    // the entry its sorted form has there.
    static constexpr uint32_t kOriginal = 0xFFFFFFFF;
    static constexpr uint32_t kBlank = 0xFFFFFFFE;
    static constexpr uint32_t kSorted = 0xFFFFFFFD;

    uint32_t From(uint32_t k) const { return from_[k].value; }
    uint32_t SectorOf(uint32_t entry) const { return entry / perSector_; }
    uint32_t First(uint32_t t) const { return t * perSector_; }
    uint32_t End(uint32_t t) const { return (t + 1) * perSector_; }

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
        auto inRange = [&](uint32_t k) { return k >= range_.first && k < range_.end; };
        for (uint32_t k = 0; k < entries_; ++k) {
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

    // A live entry of the disk: a file, a directory, a label or a long-name
    // slot; never-used and deleted entries are free room.
    bool Live(uint32_t diskEntry) const {
        const uint8_t first = disk_[diskEntry].name[0];
        return first != kEntryNeverUsed && first != kEntryDeleted;
    }
    // Where each live entry goes, what each slot holds, where each entry is.
    // The never-used entry right after the range is free room too, when the
    // one after it is never-used as well (so nothing beyond comes into view).
    void Prepare() {
        for (uint32_t k = 0; k < entries_; ++k) to_[k].value = kNone;
        for (uint32_t k = 0; k < entries_; ++k) {
            to_[From(k)].value = k;
            const bool live = Live(k);
            slot_[k].value = live ? k : kOriginal;
            at_[k].value = live ? k : kNone;
        }
        const uint32_t end = range_.end;
        spareAtEnd_ = end < entries_ && disk_[end].name[0] == kEntryNeverUsed &&
                      (end + 1 == entries_ || disk_[end + 1].name[0] == kEntryNeverUsed);
        dup_ = kNone;
    }

    bool Holds(uint32_t k) const { return slot_[k].value < entries_; }
    uint32_t Home(uint32_t entry) const { return SectorOf(to_[entry].value); }
    bool Usable(uint32_t k) const {
        return (k >= range_.first && k < range_.end) || (k == range_.end && spareAtEnd_);
    }
    bool Free(uint32_t k) const { return Usable(k) && !Holds(k); }
    // Whether place k holds what the sorted form has there.
    bool Settled(uint32_t k) const {
        const uint32_t j = From(k), held = slot_[k].value;
        if (Live(j)) return held == j;
        return held == kSorted || (held == kOriginal && j == k);
    }
    bool AllSettled(uint32_t t) const {
        for (uint32_t k = First(t); k < End(t); ++k)
            if (!Settled(k)) return false;
        return true;
    }
    // Whether sector t still lacks an entry of its sorted form.
    bool Lacks(uint32_t t) const {
        for (uint32_t k = First(t); k < End(t); ++k) {
            const uint32_t j = From(k);
            if (Live(j) && (at_[j].value == kNone || SectorOf(at_[j].value) != t)) return true;
        }
        return false;
    }
    // An entry that sector t lacks, kNone when it lacks none: the one off
    // the disk first, then one whose own sector lacks entries (so that the
    // chain goes on), then any.
    uint32_t Wanted(uint32_t t) const {
        uint32_t any = kNone;
        for (uint32_t k = First(t); k < End(t); ++k) {
            const uint32_t j = From(k), at = at_[j].value;
            if (!Live(j) || (at != kNone && SectorOf(at) == t)) continue;
            if (at == kNone || Lacks(SectorOf(at))) return j;
            if (any == kNone) any = j;
        }
        return any;
    }
    // An entry in sector t that belongs elsewhere: preferably in sector
    // `toward`, else preferably a long-name slot (no file of its own).
    uint32_t Leaver(uint32_t t, uint32_t toward) const {
        uint32_t any = kNone, slot = kNone;
        for (uint32_t k = First(t); k < End(t); ++k) {
            if (!Holds(k)) continue;
            const uint32_t j = slot_[k].value;
            if (Home(j) == t) continue;
            if (Home(j) == toward) return j;
            if (slot == kNone && LongNameSlot(disk_[j])) slot = j;
            if (any == kNone) any = j;
        }
        return slot != kNone ? slot : any;
    }
    // A free slot of sector t, `preferred` when it is one; kNone if none.
    uint32_t FreeIn(uint32_t t, uint32_t preferred) const {
        if (preferred != kNone && SectorOf(preferred) == t && Free(preferred)) return preferred;
        for (uint32_t k = First(t); k < End(t); ++k)
            if (Free(k)) return k;
        return kNone;
    }
    // Whether sector t holds exactly the live entries of its sorted form.
    bool HoldsSortedSet(uint32_t t) const {
        uint32_t held = 0, wanted = 0;
        for (uint32_t k = First(t); k < End(t); ++k) {
            if (Live(From(k))) ++wanted;
            if (!Holds(k)) continue;
            if (Home(slot_[k].value) != t) return false;
            ++held;
        }
        return held == wanted;
    }
    void Settle(uint32_t t) {
        for (uint32_t k = First(t); k < End(t); ++k) {
            const uint32_t j = From(k);
            slot_[k].value = Live(j) ? j : kSorted;
            if (Live(j)) at_[j].value = k;
        }
    }

    // One write of sector t: the old copy at `drop` (the entry on the disk
    // twice) goes, the entry `bring` comes in from wherever it is (or from
    // memory when it is off the disk) and becomes the one on the disk twice;
    // the sorted form when the sector then holds its entries.
    void Step(uint32_t t, uint32_t drop, uint32_t bring) {
        if (drop != kNone) slot_[drop].value = drop < range_.end ? kBlank : kOriginal;
        uint32_t left = kNone;
        if (bring != kNone) {
            const uint32_t k = FreeIn(t, to_[bring].value);
            if (k != kNone) {
                left = at_[bring].value;
                slot_[k].value = bring;
                at_[bring].value = k;
            }
        }
        if (HoldsSortedSet(t)) Settle(t);
        WriteSector(t);
        dup_ = left;
    }

    void WriteSector(uint32_t t) {
        const platform::FarPtr scratch = ScratchSector();
        auto bytes = platform::Memory::Span(scratch, bps_);
        for (uint32_t k = First(t); k < End(t); ++k) {
            const uint32_t held = slot_[k].value;
            DirEntry e{};
            if (held < entries_) e = disk_[held];
            else if (held == kOriginal) e = disk_[k];
            else if (held == kSorted) e = disk_[From(k)];
            else e.name[0] = kEntryDeleted;
            std::memcpy(bytes.data() + (k - First(t)) * kEntryBytes, &e, kEntryBytes);
        }
        WriteSectors(State().selectedDrive, where_[t].value, 1, scratch);
    }

    // Starts the next chain of moves; false when every entry is in its
    // sector.
    bool StartChain() {
        uint32_t lacking = kNone, roomy = kNone;
        for (uint32_t t = 0; t < sectors_; ++t) {
            const bool lacks = Lacks(t), room = FreeIn(t, kNone) != kNone;
            if (lacks && room) {
                Step(t, kNone, Wanted(t));
                return true;
            }
            if (lacks && lacking == kNone) lacking = t;
            if (room && roomy == kNone) roomy = t;
        }
        if (lacking == kNone) return false;
        // Every sector that lacks an entry is full: one entry leaving such
        // a sector takes a free slot elsewhere, and its sector then has room.
        if (roomy != kNone) Step(roomy, kNone, Leaver(lacking, kNone));
        else Exchange(lacking);
        return true;
    }

    // No free slot anywhere: sector t takes an entry it lacks in place of
    // one that leaves it (off the disk until the next write), and the
    // sector the first came from takes the second in its place.
    void Exchange(uint32_t t) {
        const uint32_t in = Wanted(t);
        const uint32_t from = SectorOf(at_[in].value);
        const uint32_t out = Leaver(t, from);
        const uint32_t outSlot = at_[out].value;
        at_[out].value = kNone;
        Step(t, outSlot, in);
        Step(from, dup_, out);
    }

    void WriteInSafeOrder() {
        Prepare();
        // Every step places an entry in its sector or is one of the few
        // extra writes of a chain; the bound only guards against a loop.
        const uint64_t bound = 4 * uint64_t(entries_) + 2 * sectors_;
        for (uint64_t step = 0; step < bound; ++step) {
            if (dup_ != kNone) {
                const uint32_t t = SectorOf(dup_);
                Step(t, dup_, Wanted(t));
            } else if (!StartChain()) {
                break;
            }
        }
        // The sectors whose entries only change places within them.
        for (uint32_t t = 0; t < sectors_; ++t)
            if (!AllSettled(t)) Step(t, kNone, kNone);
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
            const uint32_t slot = nodes[n].entrySlot;
            if (slot < entries_ && to_[slot].value != kNone)
                nodes[n].entrySlot = uint16_t(to_[slot].value);
        }
    }

    uint16_t bps_ = 0;
    uint32_t perSector_ = 0;
    uint32_t sectors_ = 0;
    uint32_t entries_ = 0;
    SortRange range_;
    bool spareAtEnd_ = false;
    uint32_t dup_ = kNone;  // the old copy of the entry on the disk twice
    WorkView<Index> where_;
    WorkView<DirEntry> disk_;
    WorkView<Index> from_;
    WorkView<Index> to_;
    WorkView<Index> slot_;
    WorkView<Index> at_;
    WorkView<uint8_t> placed_;
};

}  // namespace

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

}  // namespace quenbrix
