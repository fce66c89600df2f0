#include "directoryservice/DirectorySort.h"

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
