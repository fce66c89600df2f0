/*
 * Brings a deleted file back in one of two ways. The automatic way links the start cluster to the
 * free clusters that follow it. The manual way has the user add or skip each free cluster offered,
 * while looking at a dump of its first sector. Both ways fix the FAT in memory first, and then
 * WriteRecovery writes every FAT copy and then the one directory sector. The manual list is taken
 * from the WorkBuffer, and RecoverManually puts back the free pointer when the screen is done.
 */
#include "undelete/FileUndelete.h"

#include <cstddef>
#include <cstring>
#include <span>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "directory/Messages.h"
#include "directory/SelectionArgument.h"
#include "disk/DiskArea.h"
#include "disk/FatTable.h"
#include "disk/LongNames.h"
#include "disk/Messages.h"
#include "disk/SectorIo.h"
#include "platform/Machine.h"
#include "screen/DumpLines.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"
#include "undelete/Messages.h"

namespace quenbrix {

namespace {

// F2 and F3 are taken as the scan codes one and two above F1.
constexpr uint8_t kF2 = Keys::kF1 + 1, kF3 = Keys::kF1 + 2;

// A function key arrives with ASCII 0, so a printable key that happens to have the same scan code
// does not match.
bool IsFunctionKey(const Key& key, uint8_t scan) { return key.ascii == 0 && key.scan == scan; }

// Writes `value` right-aligned in `width` places (blanks before it); a
// value with more digits takes one more place, so that no digit is lost.
// Returns the places used.
uint8_t PutNumber(uint32_t value, char* at, uint8_t width) {
    // Example: 12345 asked for in 4 places gets 5, so the caller's buffer must have room for 5
    // digits.
    if (value > 9999 && width < 5) width = 5;
    std::memset(at, ' ', width);
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(value, at, width);
    return width;
}

void ShowChainInUse() {
    const Attributes& a = State().attr;
    ClearWorkRows();
    ShowMessage(Msg::UndeleteChainInUse, Pos(12, 20), a.normal);
    ShowMessage(Msg::PressAnyKeyToReturn, Pos(13, 20), a.normal);
    ReadKey();
}

// Free clusters of the volume in the FAT in memory.
uint32_t FreeClusters() {
    // Counting starts at 2 because FAT entries 0 and 1 stand for no data cluster; clusterLimit is
    // one past the last cluster.
    uint32_t count = 0;
    const uint32_t limit = State().driveInfo.clusterLimit;
    for (uint32_t c = 2; c < limit; ++c)
        if (FatEntry(uint16_t(c)) == 0) ++count;
    return count;
}

// Rows 9 to 19 of the manual screen: the sector dump's heading and the
// first 160 bytes of a cluster's first sector as ten of its lines.
void ShowClusterDump(platform::FarPtr sector) {
    ShowDumpHeading(9);
    ShowDumpLines(platform::Memory::Span(sector, kDumpSectorBytes).data(), 0, 10, 10);
}

// The cluster-by-cluster screen.
class ManualScreen {
public:
    // `list_` holds the room that RecoverManually reserved, which can be smaller than `needed_`
    // when fewer clusters are free.
    ManualScreen(DirEntry& entry, uint32_t needed, WorkView<ListedCluster> list)
        : entry_(entry), needed_(needed), list_(list) {}

    // Each round offers the next free cluster above `current` that is not yet chosen. F1 adds it,
    // F2 skips it, F3 saves what has been chosen so far, and ESC leaves with nothing written.
    Recovery Run() {
        DrawFrame();
        uint32_t current = entry_.startCluster;
        for (;;) {
            const uint16_t offered = NextOfferedCluster(current, Chosen());
            ShowCluster(offered);
            ShowCount();
            for (bool next = false; !next;) {
                const Key key = ReadKey();
                if (key.ascii == Keys::kEsc) return Recovery::NotDone;
                const bool add = IsFunctionKey(key, Keys::kF1);
                if (add || IsFunctionKey(key, kF2)) {
                    // Offered 0 means no free cluster is left, so adding and skipping both beep;
                    // adding also beeps once the list is full.
                    if (offered == 0 || (add && count_ >= list_.size())) {
                        Beep();
                        continue;
                    }
                    if (add) list_[count_++] = ListedCluster{offered};
                    // Only an F1 press can make this true: saving happens at once when the chain
                    // reaches its full length.
                    if (count_ >= needed_) return Save();
                    // The search goes on after the cluster just handled; example: adding 100 makes
                    // the next offer start at 101.
                    current = uint32_t(offered) + 1;
                    next = true;
                } else if (IsFunctionKey(key, kF3)) {
                    // F3 saves a chain shorter than the file, and ManualSize then cuts the size to
                    // fit it.
                    if (count_ > 0) return Save();
                    NeedOneCluster();
                } else {
                    Beep();
                }
            }
        }
    }

private:
    std::span<const ListedCluster> Chosen() const { return list_.span().first(count_); }

    void DrawFrame() {
        const Attributes& a = State().attr;
        ClearRows(5, 24);
        ShowMessage(Msg::UndeleteBoxTop, Pos(5, 0), a.normal);
        ShowMessage(Msg::UndeleteBoxCluster, Pos(6, 0), a.normal);
        ShowMessage(Msg::UndeleteDataArea, Pos(6, 21), a.normal);
        ShowMessage(Msg::UndeleteBoxSide, Pos(6, 79), a.normal);
        ShowMessage(Msg::UndeleteBoxNumber, Pos(7, 0), a.normal);
        ShowMessage(Msg::UndeleteBoxSide, Pos(7, 79), a.normal);
        ShowMessage(Msg::UndeleteManualKeys1, Pos(23, 5), a.bright);
        ShowMessage(Msg::UndeleteManualKeys2, Pos(24, 5), a.bright);
    }

    // Row 8 and the dump of the cluster offered, or the message that none
    // is left.
    void ShowCluster(uint16_t cluster) {
        const ProgramState& s = State();
        ClearRows(8, 19);
        if (cluster == 0) {
            ShowMessage(Msg::UndeleteNoFreeCluster, Pos(12, 20), s.attr.normal);
            return;
        }
        char number[5];
        // A 16-bit cluster number has at most 5 digits, which fills `number` when PutNumber widens
        // the field past 9999.
        const uint8_t width = PutNumber(cluster, number, 4);
        WriteText(Pos(8, 2), s.attr.normal, number, width);
        const uint32_t sector = ChainSector(cluster, 0);
        // When no sector can be found, only the number is shown and no dump.
        if (sector == ChainEnd || sector == ChainBad) return;
        ReadSectors(s.driveInfo.loadedDrive, sector, 1, ScratchSector());
        ShowClusterDump(ScratchSector());
    }

    // Row 21: "nnnn out of nnnn cluster(s) added to the file".
    void ShowCount() {
        // The message is laid out as "xxxx out of xxxx …". Its placeholders are replaced by the
        // two counts, and its " out of " and the rest of the text are copied around them. Example:
        // 2 of 12 gives "   2 out of   12" and then the rest.
        const std::string_view text = MessageText(Msg::UndeleteClustersAdded);
        constexpr size_t kPlace = 4;  // "xxxx"
        constexpr size_t kBetween = sizeof(" out of ") - 1;
        char line[80];
        size_t n = PutNumber(count_, line, kPlace);
        std::memcpy(line + n, text.data() + kPlace, kBetween);
        n += kBetween;
        n += PutNumber(needed_, line + n, kPlace);
        const std::string_view rest = text.substr(kPlace + kBetween + kPlace);
        std::memcpy(line + n, rest.data(), rest.size());
        n += rest.size();
        ClearRows(21, 21);
        WriteText(Pos(21, 5), State().attr.normal, line, uint16_t(n));
    }

    // F3 with no cluster chosen would save an empty chain, so it is refused, and the count line is
    // shown again afterwards.
    void NeedOneCluster() {
        const Attributes& a = State().attr;
        Beep();
        ClearRows(21, 22);
        ShowMessage(Msg::UndeleteNeedOneCluster, Pos(21, 5), a.normal);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(22, 5), a.normal);
        ReadKey();
        ClearRows(21, 22);
        ShowCount();
    }

    // The first chosen cluster becomes the start. The chain is linked in the FAT in memory before
    // WriteRecovery writes the FAT to disk.
    Recovery Save() {
        entry_.name[0] = State().newName[0];
        entry_.startCluster = list_[0].number;
        entry_.size = ManualSize(entry_.size, count_);
        LinkChain(Chosen());
        WriteRecovery(entry_);
        return Recovery::Done;
    }

    DirEntry& entry_;
    uint32_t needed_;
    WorkView<ListedCluster> list_;
    uint32_t count_ = 0;
};

}  // namespace

void ClearWorkRows() { ClearRows(5, 24); }

bool AutomaticRecoveryPossible(const DirEntry& entry) {
    // The range check comes before FatEntry, so no entry outside the volume is read.
    return entry.startCluster >= 2 && entry.startCluster < State().driveInfo.clusterLimit &&
           FatEntry(entry.startCluster) == 0;
}

uint32_t ClustersNeeded(uint32_t size) {
    const uint32_t clusters = ClustersUsed(size);
    // A file of 0 bytes still gets one cluster.
    return clusters > 0 ? clusters : 1;
}

bool AutomaticChainFits(uint16_t start, uint32_t needed) {
    // A blank entry that carries only `start` lets this function reuse the start-cluster check.
    const DirEntry probe = [&] {
        DirEntry e{};
        e.startCluster = start;
        return e;
    }();
    if (!AutomaticRecoveryPossible(probe)) return false;
    const uint32_t limit = State().driveInfo.clusterLimit;
    uint32_t cluster = start;
    for (uint32_t have = 1; have < needed; ++have) {
        // Example: start 50, needed 3; the next free cluster from 51 might be 53, and then the
        // next one from 54. The guard ends the search at the last cluster.
        cluster = cluster + 1 < limit ? NextFreeCluster(uint16_t(cluster + 1)) : 0;
        if (cluster == 0) return false;
    }
    return true;
}

uint16_t NextOfferedCluster(uint32_t current, std::span<const ListedCluster> chosen) {
    const uint32_t limit = State().driveInfo.clusterLimit;
    auto taken = [&](uint32_t c) {
        for (const ListedCluster& k : chosen)
            if (k.number == c) return true;
        return false;
    };
    // From `current` to the end of the volume, then once more from the start.
    const uint32_t starts[2] = {current < 2 ? 2 : current, 2};
    for (uint32_t from : starts) {
        for (uint32_t c = from; c < limit; ++c) {
            // The loop jumps straight to the free cluster that was found, so a chosen one is
            // passed over and the search goes on from the cluster after it.
            c = NextFreeCluster(uint16_t(c));
            if (c == 0) break;
            if (!taken(c)) return uint16_t(c);
        }
    }
    return 0;
}

void LinkChain(std::span<const ListedCluster> clusters) {
    // Example: clusters [7, 9, 12] make 7 point to 9 and 9 point to 12, and 12 gets the
    // end-of-chain value.
    for (size_t i = 0; i + 1 < clusters.size(); ++i)
        SetFatEntry(clusters[i].number, clusters[i + 1].number);
    if (!clusters.empty()) SetFatEntry(clusters.back().number, EndOfChainValue());
}

uint32_t ManualSize(uint32_t oldSize, uint32_t clusterCount) {
    const DriveParameters& b = State().driveInfo.boot;
    // The product is taken in 64 bits so it cannot overflow. Example: 3 clusters of 4 × 512 bytes
    // is 6144; an old size of 10000 becomes 6144, while an old size of 5000 stays.
    const uint64_t bytes = uint64_t(clusterCount) * b.sectorsPerCluster * b.bytesPerSector;
    return bytes < oldSize ? uint32_t(bytes) : oldSize;
}

void WriteRecovery(const DirEntry& entry) {
    ProgramState& s = State();
    const DriveInfo& info = s.driveInfo;
    // The flag is set before any write, because a write can be abandoned part-way through.
    s.runFlags |= kTreeStale;
    WriteFat();
    const uint32_t bps = info.boot.bytesPerSector;
    // `offset` is the entry's place in the directory held in memory; example: with 512-byte
    // sectors, offset 1056 gives sector index 2 at byte 32.
    const uint32_t offset = uint32_t(reinterpret_cast<const uint8_t*>(&entry) -
                                     reinterpret_cast<const uint8_t*>(DirFirst()));
    const uint32_t index = offset / bps;
    // The root directory lies in sectors that follow one another; a sub-directory's sector is
    // found along the current directory's cluster chain.
    const uint32_t sector = s.currentDirCluster == 0 ? info.rootDirSector + index
                                                     : ChainSector(s.currentDirCluster, index);
    // The directory was read along this chain, so the sector is there.
    if (sector == ChainEnd || sector == ChainBad) return;
    const platform::FarPtr memory = WorkAt(s.dirStart + index * bps);
    const platform::FarPtr scratch = ScratchSector();
    // When the sector cannot be read into the scratch buffer, the copy in memory is written as it
    // stands.
    if (bps > kScratchSectorBytes || !ReadSectors(info.loadedDrive, sector, 1, scratch)) {
        WriteSectors(info.loadedDrive, sector, 1, memory);
        return;
    }
    // The sector as the disk holds it, with the entry as recovered. The
    // bytes at 0Ch and 0Dh stay the disk's: memory kept the list's mark
    // number there, and later systems keep the lower-case flag of the name
    // at 0Ch. A long name still whole in front of the entry, whose checksum
    // is that of the recovered name, comes back too: its slots in this
    // sector in the same write, those before it after.
    const std::span<uint8_t> bytes = platform::Memory::Span(scratch, bps);
    // `slot` is the entry's index in the whole directory, which the long-name search starts from.
    const uint32_t at = offset % bps, slot = offset / sizeof(DirEntry);
    DirEntry recovered = entry;
    std::memcpy(recovered.reserved, bytes.data() + at + offsetof(DirEntry, reserved), 2);
    const LongNameRun run =
        FindDeletedLongName(info.loadedDrive, s.currentDirCluster, slot, NameBytes(recovered));
    std::memcpy(bytes.data() + at, &recovered, sizeof recovered);
    RestoreLongNameInSector(slot, run, bytes);
    WriteSectors(info.loadedDrive, sector, 1, scratch);
    RestoreLongNameBefore(info.loadedDrive, s.currentDirCluster, slot, run);
}

Recovery RecoverAutomatically(DirEntry& entry, uint32_t clustersNeeded) {
    // Checking before any FAT entry is set means a chain that does not fit leaves nothing changed.
    if (!AutomaticChainFits(entry.startCluster, clustersNeeded)) {
        ShowChainInUse();
        return Recovery::NotDone;
    }
    uint16_t cluster = entry.startCluster;
    for (uint32_t have = 1; have < clustersNeeded; ++have) {
        // This follows the same steps that AutomaticChainFits has just checked, so `next` is a
        // free cluster here.
        const uint16_t next = NextFreeCluster(uint16_t(cluster + 1));
        SetFatEntry(cluster, next);
        cluster = next;
    }
    SetFatEntry(cluster, EndOfChainValue());
    entry.name[0] = State().newName[0];
    WriteRecovery(entry);
    return Recovery::Done;
}

Recovery RecoverManually(DirEntry& entry) {
    ProgramState& s = State();
    const uint32_t needed = ClustersNeeded(entry.size);
    // The list never holds more clusters than are free.
    const uint32_t free = FreeClusters();
    // Example: 10 clusters needed but 4 free gives room for 4; with none free, room stays 1 so
    // that something is still reserved.
    const uint32_t room = needed < free ? needed : free > 0 ? free : 1;
    // The free pointer is put back after the screen, which gives up the list's space whether the
    // file was saved or not.
    const uint32_t keep = s.freePointer;
    std::optional<WorkView<ListedCluster>> list = Reserve<ListedCluster>(room);
    if (!list) {
        ClearWorkRows();
        ShowMessage(Msg::NotEnoughMemoryForDisk, Pos(12, 20), s.attr.normal);
        ShowMessage(Msg::PressAnyKeyToReturn, Pos(13, 20), s.attr.normal);
        ReadKey();
        return Recovery::NotDone;
    }
    ManualScreen screen(entry, needed, *list);
    const Recovery result = screen.Run();
    s.freePointer = keep;
    return result;
}

}  // namespace quenbrix
