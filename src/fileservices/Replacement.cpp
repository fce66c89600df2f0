#include "fileservices/Replacement.h"

#include <cstdio>
#include <cstring>

#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "disk/DiskArea.h"
#include "disk/DriveLayout.h"
#include "disk/FatTable.h"
#include "disk/SectorIo.h"
#include "platform/Dos.h"
#include "platform/Machine.h"

namespace quenbrix {

namespace {

namespace Dos = platform::Dos;

constexpr uint8_t kFiles =
    uint8_t(FileAttribute::ReadOnly | FileAttribute::Hidden | FileAttribute::System);
constexpr uint32_t kNoSector = 0xFFFFFFFF;

// `name` ("NAME.EXT") in the directory of the file path `file`.
FilePath InDirectoryOf(const FilePath& file, const char* name) {
    FilePath path;
    size_t n = 0;
    for (size_t i = 0; i < sizeof file.text && file.text[i] != 0; ++i)
        if (file.text[i] == '\\') n = i + 1;
    std::memcpy(path.text, file.text, n);
    for (size_t i = 0; name[i] != 0 && n + 1 < sizeof path.text; ++i) path.text[n++] = name[i];
    path.text[n] = 0;
    return path;
}

// The record find-first and find-next leave in the program's transfer area.
platform::FindRecord FoundRecord() {
    auto bytes = platform::Memory::Span(State().dosTransferArea, sizeof(platform::FindRecord));
    return RecordAt<platform::FindRecord>(bytes.data());
}

// Find-first of `path` in the program's transfer area; the record DOS
// left there, or nothing when it found no such file.
std::optional<platform::FindRecord> FindFile(const char* path, uint8_t attributes) {
    const ProgramState& s = State();
    Dos::SetTransferAddress(s.dosTransferArea);
    if (!Dos::FindFirst(path, attributes)) return std::nullopt;
    return FoundRecord();
}

// The 11-byte directory form of a name as find-first gives it ("A.B").
void PackFoundName(const char* found, uint8_t* name11) {
    std::memset(name11, ' ', 11);
    size_t i = 0, at = 0;
    for (; found[i] != 0 && found[i] != '.' && at < 8; ++i) name11[at++] = uint8_t(found[i]);
    while (found[i] != 0 && found[i] != '.') ++i;
    if (found[i] == '.') ++i;
    for (at = 8; found[i] != 0 && at < 11; ++i) name11[at++] = uint8_t(found[i]);
}

// The layout of `drive` from its boot sector, when DOS's allocation facts
// agree with it.
bool ReadLayout(uint8_t drive, DriveInfo& out) {
    const Dos::AllocationInfo a = Dos::GetAllocationInfo(uint8_t(drive + 1));
    if (a.sectorsPerCluster == 0xFF || a.bytesPerSector == 0 ||
        a.bytesPerSector > kScratchSectorBytes)
        return false;
    const DosDriveFacts dos{a.bytesPerSector, a.sectorsPerCluster, a.mediaByte};
    if (!ReadSectors(drive, 0, 1, ScratchSector())) return false;
    auto boot = platform::Memory::Span(ScratchSector(), kScratchSectorBytes);
    if (!BootSectorAcceptable(boot.data(), dos)) return false;
    out = DriveInfo{};
    out.boot = ParametersOfBootSector(boot.data());
    if (out.boot.bytesPerSector != a.bytesPerSector || !ComputeDerivedValues(out)) return false;
    out.fat16 = IsFat16(out.clusterLimit);
    out.loadedDrive = drive;
    return true;
}

// The switch of the entries of one replacement, in four sectors of the
// WorkBuffer: the temporary's directory sector, the target's, and a window
// of two FAT sectors (a 12-bit entry may straddle two).
class EntrySwitch {
public:
    EntrySwitch(const Replacement& r, const WorkView<uint8_t>& space)
        : r_(r), l_(r.layout), bps_(r.layout.boot.bytesPerSector), space_(space) {}

    bool Run(uint8_t attributes) {
        const std::optional<Place> temporary = Locate(r_.temporary, 0);
        const std::optional<Place> target = Locate(r_.target, 1);
        if (!temporary || !target) return false;
        const bool oneSector = temporary->sector == target->sector;
        DirEntry& from = EntryIn(temporary->buffer, temporary->offset);
        DirEntry& to = EntryIn(oneSector ? temporary->buffer : target->buffer, target->offset);
        const uint16_t oldChain = to.startCluster;
        DirEntry fresh = from;
        std::memcpy(NameBytes(fresh), NameBytes(to), 11);
        // The name stays, and so do its long name (its checksum is of the
        // short name) and the flag of a name shown in lower case.
        fresh.reserved[0] = to.reserved[0];
        fresh.attributes =
            FileAttribute(attributes) & (FileAttribute::ReadOnly | FileAttribute::Hidden |
                                         FileAttribute::System | FileAttribute::Archive);
        from.name[0] = kEntryDeleted;
        if (!oneSector) WriteSectors(r_.drive, temporary->sector, 1, Buffer(temporary->buffer));
        to = fresh;
        WriteSectors(r_.drive, target->sector, 1, Buffer(oneSector ? temporary->buffer : 1));
        FreeChain(oldChain);
        return true;
    }

private:
    struct Place {
        uint32_t sector;
        uint32_t offset;
        uint32_t buffer;  // which of the two directory buffers holds it
    };

    platform::FarPtr Buffer(uint32_t index) const { return space_.far(index * bps_); }
    DirEntry& EntryIn(uint32_t buffer, uint32_t offset) const {
        return RecordAt<DirEntry>(space_.data() + buffer * bps_ + offset);
    }

    // Where DOS finds `path`: its directory sector, read into `buffer`,
    // and the entry's offset there; checked against what DOS reported.
    std::optional<Place> Locate(const FilePath& path, uint32_t buffer) {
        const std::optional<platform::FindRecord> found = FindFile(path.text, kFiles);
        if (!found || found->nextEntry == 0) return std::nullopt;
        const uint32_t at = (uint32_t(found->nextEntry) - 1) * sizeof(DirEntry);
        const uint32_t sector = DirectorySector(found->directoryCluster, at / bps_);
        if (sector == kNoSector) return std::nullopt;
        if (!ReadSectors(r_.drive, sector, 1, Buffer(buffer))) return std::nullopt;
        const Place place{sector, at % bps_, buffer};
        uint8_t name[11];
        PackFoundName(found->name, name);
        const DirEntry& e = EntryIn(buffer, place.offset);
        if (std::memcmp(NameBytes(e), name, 11) != 0 || e.size != found->size ||
            e.date != found->date || e.time != found->time)
            return std::nullopt;
        return place;
    }

    // The logical sector of sector `relative` of the directory that starts
    // at `cluster` (0: the root).
    uint32_t DirectorySector(uint16_t cluster, uint32_t relative) {
        const uint32_t perCluster = l_.boot.sectorsPerCluster;
        if (cluster == 0)
            return relative < l_.rootSectors ? l_.rootDirSector + relative : kNoSector;
        for (uint32_t k = relative / perCluster;; --k) {
            if (cluster < 2 || cluster >= l_.clusterLimit) return kNoSector;
            if (k == 0) break;
            cluster = FatGet(cluster);
        }
        return l_.firstDataSector + (cluster - 2u) * perCluster + relative % perCluster;
    }

    // The FAT through the window: sectors window_ and window_ + 1 of FAT
    // copy 1, written back to every copy before the window moves.
    uint32_t FatOffset(uint16_t cluster) const {
        return l_.fat16 ? cluster * 2u : cluster + cluster / 2u;
    }
    uint8_t* FatBytesOf(uint16_t cluster) {
        const uint32_t offset = FatOffset(cluster);
        const uint32_t fatSectors = l_.boot.sectorsPerFat;
        if (window_ == kNoSector || offset < window_ * bps_ ||
            offset + 1 >= (window_ + windowSectors_) * bps_) {
            FatFlush();
            window_ = offset / bps_;
            windowSectors_ = window_ + 1 < fatSectors ? 2 : 1;
            if (!ReadSectors(r_.drive, l_.boot.reservedSectors + window_, uint16_t(windowSectors_),
                             Buffer(2)))
                ReturnToMenu();
        }
        return space_.data() + 2 * bps_ + (offset - window_ * bps_);
    }
    uint16_t FatGet(uint16_t cluster) {
        const uint8_t* at = FatBytesOf(cluster);
        const uint16_t word = uint16_t(at[0] | at[1] << 8);
        if (l_.fat16) return word;
        return cluster & 1 ? uint16_t(word >> 4) : uint16_t(word & 0x0FFF);
    }
    void FatSet(uint16_t cluster, uint16_t value) {
        uint8_t* at = FatBytesOf(cluster);
        uint16_t word = uint16_t(at[0] | at[1] << 8);
        if (l_.fat16) word = value;
        else if (cluster & 1) word = uint16_t((word & 0x000F) | value << 4);
        else word = uint16_t((word & 0xF000) | (value & 0x0FFF));
        at[0] = uint8_t(word);
        at[1] = uint8_t(word >> 8);
        const uint32_t first = FatOffset(cluster) / bps_ - window_;
        dirty_[first] = true;
        const uint32_t last = (FatOffset(cluster) + 1) / bps_ - window_;
        if (last != first && last < windowSectors_) dirty_[last] = true;
    }
    // The window's changed sectors, copy after copy.
    void FatFlush() {
        for (uint32_t copy = 0; copy < l_.boot.fatCount; ++copy)
            for (uint32_t i = 0; i < 2; ++i)
                if (dirty_[i])
                    WriteSectors(
                        r_.drive,
                        l_.boot.reservedSectors + copy * l_.boot.sectorsPerFat + window_ + i, 1,
                        Buffer(2 + i));
        dirty_[0] = dirty_[1] = false;
    }
    void FreeChain(uint16_t cluster) {
        for (uint32_t guard = l_.clusterLimit; guard > 0; --guard) {
            if (cluster < 2 || cluster >= l_.clusterLimit) break;
            const uint16_t next = FatGet(cluster);
            FatSet(cluster, 0);
            cluster = next;
        }
        FatFlush();
    }

    const Replacement& r_;
    const DriveInfo& l_;
    const uint32_t bps_;
    WorkView<uint8_t> space_;
    uint32_t window_ = kNoSector;
    uint32_t windowSectors_ = 0;
    bool dirty_[2] = {false, false};
};

}  // namespace

void RemoveLeftoverTemporaries(const FilePath& target) {
    const FilePath pattern = InDirectoryOf(target, "QBCOPY??.$$$");
    Dos::SetTransferAddress(State().dosTransferArea);
    for (Dos::Result r = Dos::FindFirst(pattern.text, kFiles); r; r = Dos::FindNext()) {
        const platform::FindRecord found = FoundRecord();
        // A visible file of that name is the user's own.
        if (!Has(found.attributes, FileAttribute::Hidden)) continue;
        const FilePath leftover = InDirectoryOf(target, found.name);
        Dos::SetAttributes(leftover.text, 0);
        Dos::Delete(leftover.text);
    }
}

std::optional<Replacement> PlanReplacement(const FilePath& target, uint8_t drive, uint32_t size) {
    const std::optional<platform::FindRecord> old = FindFile(target.text, kFiles);
    if (!old) return std::nullopt;
    Replacement r;
    r.target = target;
    r.drive = drive;
    const Dos::FreeSpace f = Dos::GetFreeSpace(uint8_t(drive + 1));
    if (f.sectorsPerCluster == 0xFFFF || f.sectorsPerCluster == 0 || f.bytesPerSector == 0)
        return std::nullopt;
    const uint64_t clusterBytes = uint64_t(f.sectorsPerCluster) * f.bytesPerSector;
    if ((size + clusterBytes - 1) / clusterBytes + 1 > f.freeClusters) return std::nullopt;
    if (!ReadLayout(drive, r.layout)) return std::nullopt;
    if (FreeWorkBytes() < 4u * r.layout.boot.bytesPerSector) return std::nullopt;
    for (int n = 0; n < 100; ++n) {
        char name[24];  // room for any int, so that no compiler sees a cut
        std::snprintf(name, sizeof name, "QBCOPY%02d.$$$", n);
        r.temporary = InDirectoryOf(target, name);
        const uint8_t any = uint8_t(kFiles | uint8_t(FileAttribute::Directory));
        if (std::strcmp(old->name, name) != 0 && !FindFile(r.temporary.text, any)) return r;
    }
    return std::nullopt;
}

uint16_t CreateTemporary(const Replacement& r) {
    const Dos::Result made = Dos::Create(r.temporary.text, uint8_t(FileAttribute::Hidden));
    return made ? made.value : 0;
}

bool SwitchToReplacement(const Replacement& r, uint8_t attributes) {
    ProgramState& s = State();
    Dos::FlushBuffers();
    const uint32_t keep = s.freePointer;
    const std::optional<WorkView<uint8_t>> space =
        Reserve<uint8_t>(4u * r.layout.boot.bytesPerSector);
    bool done = false;
    if (space) done = EntrySwitch(r, *space).Run(attributes);
    s.freePointer = keep;
    Dos::FlushBuffers();
    return done;
}

}  // namespace quenbrix
