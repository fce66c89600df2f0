#include "disk/LongNames.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "disk/FatTable.h"
#include "disk/SectorIo.h"
#include "platform/DosRecords.h"

namespace quenbrix {

namespace {

constexpr uint32_t kSlotBytes = sizeof(DirEntry);
constexpr uint8_t kLastSlot = 0x40;  // the flag of the slot farthest from the entry
constexpr uint32_t kMostSlots = 20;  // 255 characters, 13 to a slot
constexpr uint32_t kNameOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// A slot of the right kind for `checksum`: attribute 0Fh, no cluster,
// type 0.
bool SlotFor(const uint8_t* e, uint8_t checksum) {
    return e[11] == uint8_t(platform::kLongNameSlot) && e[12] == 0 && e[13] == checksum &&
           e[26] == 0 && e[27] == 0;
}

// Character i (0-12) of a slot's piece of the name.
uint16_t Character(const uint8_t* slot, int i) {
    return uint16_t(slot[kNameOffsets[i]] | slot[kNameOffsets[i] + 1] << 8);
}

// How a slot's 13 characters end: Full when none is the end mark or the
// fill after it, Ends when the name ends there (0000h, then only FFFFh),
// Broken otherwise.
enum class Piece : uint8_t { Full, Ends, Broken };
Piece PieceOf(const uint8_t* e) {
    int end = -1;
    for (int i = 0; i < 13; ++i) {
        const uint16_t c = Character(e, i);
        if (end < 0) {
            if (c == 0x0000) end = i;
            else if (c == 0xFFFF) return Piece::Broken;
        } else if (c != 0xFFFF) {
            return Piece::Broken;
        }
    }
    if (end == 0) return Piece::Broken;
    return end < 0 ? Piece::Full : Piece::Ends;
}

// Whether the extension of a long name (after its last dot) agrees with the
// short name's, as far as its characters are plain ASCII: the test that a
// deleted run whose farthest slot holds no end mark is the whole name and
// not what is left of a longer one (the end of a name, with its extension,
// lies in the farthest slot, the one a new entry takes first).
bool ExtensionAgrees(const std::u16string& name, const uint8_t* name11) {
    const size_t dot = name.rfind(u'.');
    const std::u16string extension = dot == std::u16string::npos ? u"" : name.substr(dot + 1);
    size_t shortLength = 3;
    while (shortLength > 0 && name11[8 + shortLength - 1] == ' ') --shortLength;
    if (extension.empty() != (shortLength == 0)) return false;
    for (size_t i = 0; i < extension.size() && i < shortLength; ++i) {
        const char16_t c = extension[i];
        if (c >= 0x80) continue;
        const char upper = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c);
        if (uint8_t(upper) != name11[8 + i] && name11[8 + i] != '_') return false;
    }
    return true;
}

// One sector of a directory at a time, in a sector of the WorkBuffer taken
// for the window's life.
class DirectoryWindow {
public:
    DirectoryWindow(uint8_t drive, uint16_t directory) : drive_(drive), directory_(directory) {
        const ProgramState& s = State();
        bps_ = s.driveInfo.boot.bytesPerSector;
        keep_ = s.freePointer;
        if (bps_ < kSlotBytes) return;
        std::optional<WorkView<uint8_t>> space = Reserve<uint8_t>(bps_);
        if (!space) RefuseForMemory();
        buffer_ = *space;
    }
    ~DirectoryWindow() { State().freePointer = keep_; }
    DirectoryWindow(const DirectoryWindow&) = delete;
    DirectoryWindow& operator=(const DirectoryWindow&) = delete;

    bool usable() const { return bps_ >= kSlotBytes; }
    uint32_t SectorIndex(uint32_t slot) const { return slot * kSlotBytes / bps_; }

    // The bytes of `slot`, its sector read when another is in the window;
    // nullptr where the directory has no such sector or it cannot be read.
    uint8_t* Slot(uint32_t slot) {
        if (!Load(SectorIndex(slot))) return nullptr;
        return buffer_.data() + slot * kSlotBytes % bps_;
    }
    bool Load(uint32_t index) {
        if (loaded_ && index_ == index) return true;
        loaded_ = false;
        const std::optional<uint32_t> sector = SectorAt(index);
        if (!sector || !ReadSectors(drive_, *sector, 1, buffer_.far())) return false;
        index_ = index;
        sector_ = *sector;
        loaded_ = true;
        return true;
    }
    uint8_t* Bytes() const { return buffer_.data(); }
    void Write() { WriteSectors(drive_, sector_, 1, buffer_.far()); }

private:
    std::optional<uint32_t> SectorAt(uint32_t index) const {
        const DriveInfo& info = State().driveInfo;
        if (directory_ == 0) {
            if (index >= info.rootSectors) return std::nullopt;
            return info.rootDirSector + index;
        }
        const uint32_t sector = ChainSector(directory_, index);
        if (sector == ChainEnd || sector == ChainBad) return std::nullopt;
        return sector;
    }

    uint8_t drive_;
    uint16_t directory_;
    uint32_t bps_ = 0, keep_ = 0;
    WorkView<uint8_t> buffer_;
    bool loaded_ = false;
    uint32_t index_ = 0, sector_ = 0;
};

// The first byte a slot of `run` has when live: its sequence number, the
// last one flagged.
uint8_t SequenceByte(const LongNameRun& run, uint32_t slot) {
    const uint32_t number = run.first + run.count - slot;
    return uint8_t(number == run.count ? number | kLastSlot : number);
}

// Marks the slots of `run` in the sector of `bytes` (sector `index` of the
// directory): deleted, or live again.
void MarkSlots(const LongNameRun& run, uint32_t index, uint32_t bps, uint8_t* bytes, bool restore) {
    for (uint32_t k = run.first; k < run.first + run.count; ++k) {
        if (k * kSlotBytes / bps != index) continue;
        bytes[k * kSlotBytes % bps] = restore ? SequenceByte(run, k) : platform::kEntryDeleted;
    }
}

}  // namespace

uint8_t ShortNameChecksum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

LongNameRun FindLongName(uint8_t drive, uint16_t directory, uint32_t slot, const uint8_t* name11) {
    DirectoryWindow window(drive, directory);
    if (!window.usable()) return {};
    const uint8_t* entry = window.Slot(slot);
    if (!entry || std::memcmp(entry, name11, 11) != 0) return {};
    const uint8_t checksum = ShortNameChecksum(name11);
    for (uint32_t number = 1; number <= kMostSlots && number <= slot; ++number) {
        const uint8_t* e = window.Slot(slot - number);
        if (!e || !SlotFor(e, checksum) || (e[0] & ~kLastSlot) != number) return {};
        if (e[0] & kLastSlot) return {slot - number, number};
    }
    return {};
}

LongNameRun FindDeletedLongName(uint8_t drive, uint16_t directory, uint32_t slot,
                                const uint8_t* name11) {
    DirectoryWindow window(drive, directory);
    if (!window.usable()) return {};
    const uint8_t* entry = window.Slot(slot);
    if (!entry || entry[0] != platform::kEntryDeleted ||
        std::memcmp(entry + 1, name11 + 1, 10) != 0)
        return {};
    const uint8_t checksum = ShortNameChecksum(name11);
    uint32_t count = 0;
    for (uint32_t number = 1; number <= kMostSlots && number <= slot; ++number) {
        const uint8_t* e = window.Slot(slot - number);
        if (!e || e[0] != platform::kEntryDeleted || !SlotFor(e, checksum)) break;
        const Piece piece = PieceOf(e);
        if (piece == Piece::Broken) break;
        count = number;
        if (piece == Piece::Ends) return {slot - count, count};
    }
    // Pieces of 13 characters each up to a slot that is not of this run: a
    // name that fills its slots exactly, or what is left of a longer one
    // whose farthest slots were taken by new entries. Only a name whose
    // extension is the short name's is taken for whole.
    if (count == 0) return {};
    std::u16string name;
    for (uint32_t number = 1; number <= count; ++number) {
        const uint8_t* e = window.Slot(slot - number);
        if (!e) return {};
        for (int i = 0; i < 13; ++i) name.push_back(char16_t(Character(e, i)));
    }
    if (!ExtensionAgrees(name, name11)) return {};
    return {slot - count, count};
}

void DeleteLongName(uint8_t drive, uint16_t directory, uint32_t entrySlot, const LongNameRun& run,
                    std::span<uint8_t> entrySector) {
    if (run.count == 0) return;
    DirectoryWindow window(drive, directory);
    if (!window.usable()) return;
    const uint32_t bps = State().driveInfo.boot.bytesPerSector;
    const uint32_t last = window.SectorIndex(entrySlot);
    for (uint32_t index = window.SectorIndex(run.first); index <= last; ++index) {
        if (index == last && !entrySector.empty()) {
            MarkSlots(run, index, bps, entrySector.data(), false);
            break;
        }
        if (!window.Load(index)) return;
        MarkSlots(run, index, bps, window.Bytes(), false);
        window.Write();
    }
}

void DropLongName(uint8_t drive, uint16_t directory, uint32_t slot, const uint8_t* name11) {
    DeleteLongName(drive, directory, slot, FindLongName(drive, directory, slot, name11));
}

void RestoreLongNameInSector(uint32_t entrySlot, const LongNameRun& run,
                             std::span<uint8_t> entrySector) {
    if (run.count == 0) return;
    const uint32_t bps = State().driveInfo.boot.bytesPerSector;
    if (bps < kSlotBytes) return;
    MarkSlots(run, entrySlot * kSlotBytes / bps, bps, entrySector.data(), true);
}

void RestoreLongNameBefore(uint8_t drive, uint16_t directory, uint32_t entrySlot,
                           const LongNameRun& run) {
    if (run.count == 0) return;
    DirectoryWindow window(drive, directory);
    if (!window.usable()) return;
    const uint32_t bps = State().driveInfo.boot.bytesPerSector;
    const uint32_t first = window.SectorIndex(run.first);
    for (uint32_t index = window.SectorIndex(entrySlot); index-- > first;) {
        if (!window.Load(index)) return;
        MarkSlots(run, index, bps, window.Bytes(), true);
        window.Write();
    }
}

}  // namespace quenbrix
