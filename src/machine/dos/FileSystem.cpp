#include "machine/dos/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

namespace machine::dos {

namespace {

using Attr = FileAttribute;
using platform::kEntryDeleted;
using platform::kLongNameSlot;

[[noreturn]] void Fail(DosError code) { throw DosFailure{code}; }

void FillEntry(DirEntry& e, const Name11& name, FileAttribute attributes, uint32_t cluster,
               uint32_t size, Stamp stamp, bool fat32) {
    e = DirEntry{};
    std::memcpy(NameBytes(e), name.data(), 11);
    e.attributes = attributes;
    e.time = stamp.time;
    e.date = stamp.date;
    platform::SetStartCluster(e, cluster, fat32);
    e.size = size;
}

bool IsFree(const DirEntry& e) { return e.name[0] == platform::kEntryNeverUsed; }
bool IsDeleted(const DirEntry& e) { return e.name[0] == kEntryDeleted; }

// An entry that names a file or directory (not free, deleted, a label or a
// long-name slot).
bool IsFileEntry(const DirEntry& e) {
    if (IsFree(e) || IsDeleted(e)) return false;
    return e.attributes != kLongNameSlot && !Has(e.attributes, Attr::VolumeLabel);
}

Name11 DotName(bool twoDots) {
    Name11 n;
    n.fill(' ');
    n[0] = '.';
    if (twoDots) n[1] = '.';
    return n;
}

Stamp HostNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    Stamp s;
    s.date = uint16_t((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    s.time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2);
    return s;
}

}  // namespace

// What one call knows of one drive: its sectors and its FAT.
struct FileSystem::Mount {
    // In place rather than each on the heap: every call mounts afresh.
    std::optional<SectorCache> cache;
    Bpb g;
    bool fromBootSector = true;  // else the standard layout its media byte names
    std::optional<Fat> fat;
    int drive = 0;
    uint32_t generation = 0;
    std::optional<uint64_t> identity;
    bool fat32() const { return g.fat32; }
    uint32_t StartOf(const DirEntry& e) const { return platform::StartClusterOf(e, g.fat32); }
};

FileSystem::FileSystem(DriveCount count, DriveAt drive, CriticalHandler handler)
    : count_(std::move(count)),
      driveAt_(std::move(drive)),
      handler_(std::move(handler)),
      clock_(HostNow),
      states_(26) {}

FileSystem::~FileSystem() = default;

Stamp FileSystem::Now() const { return clock_(); }

// ---------------------------------------------------------------------------
// Calls

FileSystem::Call::Call(FileSystem& fs) : fs_(fs) { ++fs_.depth_; }
FileSystem::Call::~Call() {
    if (!done_) fs_.Leave(false);
}
void FileSystem::Call::Commit() {
    done_ = true;
    fs_.Leave(true);
}

void FileSystem::Leave(bool commit) {
    if (--depth_ > 0) return;
    auto mounts = std::move(mounts_);
    mounts_.clear();
    const uint64_t before = writes_ ? writes_() : 0;
    // Written in the order data, FAT, directories: when a write fails, what
    // follows it is not written, so no directory entry points at a chain
    // that did not reach the disk.
    if (commit)
        for (auto& [drive, m] : mounts) {
            UpdateInfoSector(*m);
            m->cache->Flush();
        }
    if (writes_) KeepAfterCall(mounts, before);
    // A call that failed or was abandoned (the critical-error handler went
    // back to the program's menu) leaves the disks as they were before it.
}

void FileSystem::KeepAfterCall(const Mounts& mounts, uint64_t before) {
    const uint64_t after = writes_();
    // The kept sectors of a call on one drive followed its own writes, so
    // they still agree with the disk. A call on two drives (which may be one
    // diskette seen as A: and B:) leaves both to be read again.
    for (auto& [drive, m] : mounts) {
        KeptSectors& kept = State(drive).kept;
        if (mounts.size() == 1 && kept.writes == before) kept.writes = after;
        else kept.Clear();
    }
    if (mounts.size() != 1 || after == before) return;
    // Those writes went to one drive's medium only. Another drive shares
    // that medium only when both are diskette drives (A: and B: of one
    // physical drive): what is kept of any other stays good.
    LogicalDrive* written = driveAt_(mounts.begin()->first);
    for (int drive = 0; drive < int(states_.size()); ++drive) {
        KeptSectors& kept = states_[size_t(drive)].kept;
        if (mounts.count(drive) || kept.writes != before) continue;
        LogicalDrive* other = DriveExists(drive) ? driveAt_(drive) : nullptr;
        if (written && other && !(written->isDiskette() && other->isDiskette()))
            kept.writes = after;
        else kept.Clear();
    }
}

int FileSystem::driveCount() const { return std::min(count_(), 26); }

bool FileSystem::DriveExists(int drive) const {
    if (drive < 0 || drive >= driveCount()) return false;
    // A drive holding another system's volume has its letter, but to DOS
    // it is no drive: every call on it fails with "invalid drive", and
    // nothing is ever written to it.
    const LogicalDrive* d = driveAt_(drive);
    return d != nullptr && d->foreign() == platform::ForeignVolume::None;
}

FileSystem::DriveState& FileSystem::State(int drive) { return states_[size_t(drive)]; }

void FileSystem::ForgetDrives() {
    for (DriveState& state : states_) {
        // The kept sectors' buffers stay for the next media (KeptSectors::spare).
        KeptSectors kept = std::move(state.kept);
        kept.Clear();
        kept.generation = 0;
        state = DriveState{};
        state.kept = std::move(kept);
    }
    mounts_.clear();
    depth_ = 0;
}

FileSystem::Mount& FileSystem::Mounted(int drive) {
    auto found = mounts_.find(drive);
    if (found != mounts_.end()) return *found->second;
    if (!DriveExists(drive)) Fail(DosError::InvalidDrive);
    LogicalDrive& ld = *driveAt_(drive);

    // A new medium: forget what was known of the old one.
    DriveState& state = State(drive);
    if (!state.seen || state.generation != ld.mediaGeneration()) {
        state.seen = true;
        state.generation = ld.mediaGeneration();
        state.cwd.clear();
        state.hint = 0;
    }

    // Sectors are kept from call to call only on drives whose every change
    // the machine counts, and what was kept is good only if no one else
    // wrote to a drive since and the medium is the same.
    KeptSectors* kept = nullptr;
    if (writes_ && ld.countsWrites()) {
        kept = &state.kept;
        const uint64_t writes = writes_();
        if (kept->writes != writes || kept->generation != ld.mediaGeneration()) {
            kept->Clear();
            kept->writes = writes;
            kept->generation = ld.mediaGeneration();
        }
    }

    auto m = std::make_unique<Mount>();
    m->drive = drive;
    m->generation = ld.mediaGeneration();
    m->cache.emplace(ld, drive, handler_, runBuffer_, kept, &callMemory_);
    for (;;) {
        std::optional<Bpb> g = ParseBpb(m->cache->Get(0, Area::System), BootJump::Ignored);
        if (g && (g->bytesPerSector != m->cache->bytesPerSector() || !g->Mountable())) g.reset();
        // FAT32 came with DOS 7.10: to an earlier version it is no volume.
        if (g && g->fat32 && !platform::KnowsFat32(version_)) g.reset();
        m->fromBootSector = g.has_value();
        if (!g && ld.isDiskette()) {
            uint8_t media = m->cache->Get(1, Area::Fat)[0];
            g = BpbFromMediaByte(media, ld.sectorCount());
        }
        if (g) {
            m->g = *g;
            break;
        }
        Answer answer =
            handler_(CriticalError{drive, false, Area::System, DeviceError::UnknownMedia});
        if (answer != Answer::Retry) Fail(DosError::FailedOnCriticalError);
        if (kept) kept->Clear();
        m->cache.emplace(ld, drive, handler_, runBuffer_, kept, &callMemory_);
    }
    // Changes go to every copy, or on a FAT32 volume without mirroring to
    // the active one alone.
    const Bpb& g = m->g;
    m->cache->SetFatCopies(g.reservedSectors + uint32_t(g.activeFat()) * g.sectorsPerFat,
                           g.sectorsPerFat, g.mirrored() ? g.fatCount : 1);
    m->fat.emplace(*m->cache, m->g);
    if (state.hint == 0) {
        // Where to look for the next free cluster: after the one a FAT32
        // volume's information sector names, else from the start.
        state.hint = 2;
        if (g.fat32 && g.infoSector != 0) {
            const auto& info = platform::RecordAt<platform::FsInfoSector>(
                m->cache->Get(g.infoSector, Area::System).data());
            if (info.leadSignature == platform::kFsInfoLeadSignature &&
                info.structSignature == platform::kFsInfoStructSignature &&
                m->fat->IsCluster(info.nextFree))
                state.hint = info.nextFree;
        }
    }
    return *mounts_.emplace(drive, std::move(m)).first->second;
}

namespace {

// The information sector of a FAT32 volume when its signatures are there.
platform::FsInfoSector* InfoSector(SectorCache& cache, const Bpb& g) {
    if (!g.fat32 || g.infoSector == 0 || g.bytesPerSector < 512) return nullptr;
    auto& info =
        platform::RecordAt<platform::FsInfoSector>(cache.Get(g.infoSector, Area::System).data());
    if (info.leadSignature != platform::kFsInfoLeadSignature ||
        info.structSignature != platform::kFsInfoStructSignature)
        return nullptr;
    return &info;
}

}  // namespace

void FileSystem::UpdateInfoSector(Mount& m) {
    if (!m.fat32() || (m.fat->freeChange() == 0 && m.fat->lastAllocated() == 0)) return;
    platform::FsInfoSector* info = InfoSector(*m.cache, m.g);
    if (!info) return;
    // A count that cannot be right stays unknown; a known one follows the
    // clusters taken and given back.
    if (info->freeClusters <= m.g.clusters()) {
        const int64_t count = int64_t(info->freeClusters) + m.fat->freeChange();
        info->freeClusters = count >= 0 && count <= int64_t(m.g.clusters())
                                 ? uint32_t(count)
                                 : platform::kFsInfoUnknown;
    } else {
        info->freeClusters = platform::kFsInfoUnknown;
    }
    if (m.fat->lastAllocated() != 0) info->nextFree = m.fat->lastAllocated();
    m.cache->MarkDirty(m.g.infoSector);
}

Bpb FileSystem::Layout(int drive) {
    Call call(*this);
    Bpb g = Mounted(drive).g;
    call.Commit();
    return g;
}

FileSystem::Facts FileSystem::DriveFacts(int drive) {
    Call call(*this);
    Mount& m = Mounted(drive);
    Facts facts;
    facts.layout = m.g;
    if (platform::FsInfoSector* info = InfoSector(*m.cache, m.g);
        info && info->freeClusters <= m.g.clusters())
        facts.freeClusters = info->freeClusters;
    facts.nextFree = State(drive).hint;
    call.Commit();
    return facts;
}

uint32_t FileSystem::FreeClusters(int drive) {
    Call call(*this);
    Mount& m = Mounted(drive);
    platform::FsInfoSector* info = InfoSector(*m.cache, m.g);
    uint32_t free = 0;
    if (info && info->freeClusters <= m.g.clusters()) {
        free = info->freeClusters;
    } else {
        free = m.fat->FreeClusters();
        // Counted once: the information sector keeps it for the next time.
        if (info && driveAt_(drive)->writable()) {
            info->freeClusters = free;
            m.cache->MarkDirty(m.g.infoSector);
        }
    }
    call.Commit();
    return free;
}

// ---------------------------------------------------------------------------
// Directories

template <class Visit>
void FileSystem::ForEachSlot(Mount& m, uint32_t directory, uint32_t from, Visit visit) {
    const Bpb& g = m.g;
    uint32_t perSector = g.bytesPerSector / 32u;
    // The root of a FAT32 volume is a chain like any directory.
    if (directory == 0 && g.fat32) directory = g.rootCluster;
    if (directory == 0) {
        for (uint32_t index = from; index < g.rootEntries; ++index) {
            Slot slot{g.rootDirSector() + index / perSector, uint16_t(index % perSector * 32),
                      index};
            if (!visit(slot, EntryAt(m, slot))) return;
        }
        return;
    }
    if (!m.fat->IsCluster(directory)) return;
    uint32_t perCluster = perSector * g.sectorsPerCluster;
    bool go = true;
    m.fat->Walk(directory, [&](uint32_t cluster, uint32_t clusterIndex) {
        uint32_t first = clusterIndex * perCluster;
        if (first + perCluster <= from) return true;
        for (uint32_t i = std::max(from, first) - first; i < perCluster && go; ++i) {
            Slot slot{m.fat->FirstSector(cluster) + i / perSector, uint16_t(i % perSector * 32),
                      first + i};
            go = visit(slot, EntryAt(m, slot));
        }
        return go;
    });
}

DirEntry& FileSystem::EntryAt(Mount& m, const Slot& slot) {
    return platform::RecordAt<DirEntry>(m.cache->Get(slot.sector, Area::Directory).data() +
                                        slot.offset);
}

void FileSystem::Touch(Mount& m, const Slot& slot) { m.cache->MarkDirty(slot.sector); }

bool FileSystem::Find(Mount& m, uint32_t directory, const Name11& name, Slot& slot) {
    bool found = false;
    ForEachSlot(m, directory, 0, [&](const Slot& s, DirEntry& e) {
        if (IsFree(e)) return false;
        if (IsFileEntry(e) && std::memcmp(NameBytes(e), name.data(), 11) == 0) {
            slot = s;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

FileSystem::Slot FileSystem::FindExisting(Mount& m, const Resolved& r, DosError missing) {
    Slot slot;
    if (!Find(m, r.parent, r.name, slot)) Fail(missing);
    return slot;
}

FileSystem::Slot FileSystem::FreeSlot(Mount& m, uint32_t directory) {
    Slot free;
    bool found = false;
    ForEachSlot(m, directory, 0, [&](const Slot& s, DirEntry& e) {
        if (IsFree(e) || IsDeleted(e)) {
            free = s;
            found = true;
            return false;
        }
        return true;
    });
    if (found) return free;
    // A fixed root cannot grow; a sub-directory, and the root of a FAT32
    // volume, gets one more cluster.
    if (directory == 0 && m.fat32()) directory = m.g.rootCluster;
    if (directory == 0) Fail(DosError::AccessDenied);
    Fat& fat = *m.fat;
    uint32_t last = fat.LastCluster(directory);
    if (last == 0) Fail(DosError::AccessDenied);
    uint32_t slots = 0;
    fat.Walk(directory, [&](uint32_t, uint32_t) {
        ++slots;
        return true;
    });
    // A directory holds at most 65,536 entries (their numbers are 16-bit).
    if (uint64_t(slots + 1) * m.g.bytesPerSector / 32u * m.g.sectorsPerCluster > 65536)
        Fail(DosError::AccessDenied);
    DriveState& state = State(m.drive);
    uint32_t added = fat.Allocate(state.hint);
    if (added == 0) Fail(DosError::AccessDenied);
    state.hint = added;
    fat.SetEntry(last, added);
    for (uint32_t i = 0; i < m.g.sectorsPerCluster; ++i) {
        m.cache->Overwrite(fat.FirstSector(added) + i, Area::Directory);
        m.cache->MarkDirty(fat.FirstSector(added) + i);
    }
    uint32_t perCluster = m.g.bytesPerSector / 32u * m.g.sectorsPerCluster;
    return Slot{fat.FirstSector(added), 0, slots * perCluster};
}

// ---------------------------------------------------------------------------
// Paths

uint32_t FileSystem::WalkDirectories(Mount& m, const std::vector<std::string>& dirs) {
    uint32_t directory = 0;
    for (const std::string& part : dirs) {
        Name11 name;
        if (!PackName(part, name) || HasWildcards(name)) Fail(DosError::PathNotFound);
        Slot slot;
        if (!Find(m, directory, name, slot)) Fail(DosError::PathNotFound);
        const DirEntry& e = EntryAt(m, slot);
        if (!Has(e.attributes, Attr::Directory)) Fail(DosError::PathNotFound);
        directory = m.StartOf(e);
        // A directory entry that points nowhere cannot be entered.
        if (directory != 0 && !m.fat->IsCluster(directory)) Fail(DosError::PathNotFound);
        if (directory == 0) Fail(DosError::PathNotFound);
    }
    return directory;
}

FileSystem::Resolved FileSystem::Resolve(std::string_view path) {
    SplitPath split;
    if (!Split(path, split)) Fail(DosError::PathNotFound);
    Resolved r;
    r.drive = split.drive >= 0 ? split.drive : defaultDrive_;
    if (!DriveExists(r.drive)) Fail(DosError::PathNotFound);
    Mount& m = Mounted(r.drive);
    std::vector<std::string> parts =
        split.absolute ? std::vector<std::string>{} : State(r.drive).cwd;
    for (const std::string& part : split.parts) {
        if (part == ".") continue;
        if (part == "..") {
            if (parts.empty()) Fail(DosError::PathNotFound);
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) {
        r.parent = 0;
        return r;
    }
    r.hasName = true;
    r.nameText = parts.back();
    parts.pop_back();
    // Directory components are kept in their packed, upper-case form.
    for (std::string& part : parts) {
        Name11 name;
        if (!PackName(part, name) || HasWildcards(name)) Fail(DosError::PathNotFound);
        part = ShowName(name.data());
    }
    r.dirs = parts;
    r.validName = PackName(r.nameText, r.name);
    r.parent = WalkDirectories(m, r.dirs);
    return r;
}

FileSystem::Resolved FileSystem::ResolveName(std::string_view path, DosError root,
                                             DosError badName) {
    Resolved r = Resolve(path);
    if (!r.hasName) Fail(root);
    if (!r.validName || HasWildcards(r.name)) Fail(badName);
    return r;
}

// ---------------------------------------------------------------------------
// Directory calls

void FileSystem::MakeDirectory(std::string_view path) {
    Call call(*this);
    Resolved r = ResolveName(path, DosError::AccessDenied, DosError::PathNotFound);
    if (DeviceNamed(r.name) != Device::None) Fail(DosError::AccessDenied);
    Mount& m = Mounted(r.drive);
    Slot slot;
    if (Find(m, r.parent, r.name, slot)) Fail(DosError::AccessDenied);
    Fat& fat = *m.fat;
    DriveState& state = State(r.drive);
    uint32_t cluster = fat.Allocate(state.hint);
    if (cluster == 0) Fail(DosError::AccessDenied);
    state.hint = cluster;
    try {
        slot = FreeSlot(m, r.parent);
    } catch (const DosFailure&) {
        fat.SetEntry(cluster, 0);
        throw;
    }
    Stamp now = Now();
    for (uint32_t i = 0; i < m.g.sectorsPerCluster; ++i) {
        uint32_t sector = fat.FirstSector(cluster) + i;
        std::vector<uint8_t>& data = m.cache->Overwrite(sector, Area::Directory);
        if (i == 0) {
            DirEntry* dots = &platform::RecordAt<DirEntry>(data.data());
            FillEntry(dots[0], DotName(false), Attr::Directory, cluster, 0, now, m.fat32());
            FillEntry(dots[1], DotName(true), Attr::Directory, r.parent, 0, now, m.fat32());
        }
        m.cache->MarkDirty(sector);
    }
    FillEntry(EntryAt(m, slot), r.name, Attr::Directory, cluster, 0, now, m.fat32());
    Touch(m, slot);
    call.Commit();
}

void FileSystem::RemoveDirectory(std::string_view path) {
    Call call(*this);
    Resolved r = ResolveName(path, DosError::AccessDenied, DosError::PathNotFound);
    Mount& m = Mounted(r.drive);
    Slot slot = FindExisting(m, r, DosError::PathNotFound);
    DirEntry* e = &EntryAt(m, slot);
    if (!Has(e->attributes, Attr::Directory)) Fail(DosError::PathNotFound);
    std::vector<std::string> full = r.dirs;
    full.push_back(ShowName(r.name.data()));
    if (full == State(r.drive).cwd) Fail(DosError::CurrentDirectory);
    uint32_t cluster = m.StartOf(*e);
    bool empty = true;
    // A directory entry that points nowhere has nothing in it to keep.
    if (m.fat->IsCluster(cluster))
        ForEachSlot(m, cluster, 0, [&](const Slot&, DirEntry& entry) {
            if (IsFree(entry)) return false;
            if (IsDeleted(entry) || entry.name[0] == '.') return true;
            if (entry.attributes == kLongNameSlot) return true;
            empty = false;
            return false;
        });
    if (!empty) Fail(DosError::AccessDenied);
    e = &EntryAt(m, slot);
    e->name[0] = kEntryDeleted;
    Touch(m, slot);
    m.fat->FreeChain(cluster);
    call.Commit();
}

void FileSystem::ChangeDirectory(std::string_view path) {
    Call call(*this);
    Resolved r = Resolve(path);
    std::vector<std::string> full = r.dirs;
    if (r.hasName) {
        if (!r.validName || HasWildcards(r.name)) Fail(DosError::PathNotFound);
        full.push_back(ShowName(r.name.data()));
        WalkDirectories(Mounted(r.drive), full);
    }
    std::string text;
    for (const std::string& part : full) text += (text.empty() ? "" : "\\") + part;
    if (text.size() > 63) Fail(DosError::PathNotFound);
    State(r.drive).cwd = full;
    call.Commit();
}

std::string FileSystem::CurrentDirectory(int drive) {
    Call call(*this);
    if (!DriveExists(drive)) Fail(DosError::InvalidDrive);
    Mounted(drive);  // a changed medium starts at its root
    std::string text;
    for (const std::string& part : State(drive).cwd) text += (text.empty() ? "" : "\\") + part;
    call.Commit();
    return text;
}

// ---------------------------------------------------------------------------
// Files

std::shared_ptr<OpenFile> FileSystem::FileFor(Mount& m, int drive, const Slot& slot,
                                              uint8_t access) {
    const DirEntry& e = EntryAt(m, slot);
    auto file = std::make_shared<OpenFile>();
    file->drive = drive;
    file->generation = m.generation;
    file->medium = Identity(m);
    file->entrySector = slot.sector;
    file->entryOffset = slot.offset;
    std::memcpy(file->name.data(), NameBytes(e), 11);
    file->attributes = e.attributes;
    file->firstCluster = m.StartOf(e);
    file->size = e.size;
    file->access = access;
    file->stamp = Stamp{e.date, e.time};
    return file;
}

// A device named without directories ("PRN", "A:NUL") needs no disk.
std::shared_ptr<OpenFile> FileSystem::DeviceFile(std::string_view path, uint8_t access) {
    SplitPath split;
    if (!Split(path, split) || split.absolute || split.parts.size() != 1) return nullptr;
    Name11 name;
    if (!PackName(split.parts[0], name) || HasWildcards(name)) return nullptr;
    Device d = DeviceNamed(name);
    if (d == Device::None) return nullptr;
    auto file = std::make_shared<OpenFile>();
    file->device = d;
    file->access = access;
    return file;
}

std::shared_ptr<OpenFile> FileSystem::Create(std::string_view path, FileAttribute attributes) {
    if (auto device = DeviceFile(path, 2)) return device;
    Call call(*this);
    Resolved r = ResolveName(path, DosError::PathNotFound, DosError::PathNotFound);
    if (Device d = DeviceNamed(r.name); d != Device::None) {
        auto file = std::make_shared<OpenFile>();
        file->device = d;
        file->access = 2;
        call.Commit();
        return file;
    }
    if (Has(attributes, Attr::Directory)) Fail(DosError::AccessDenied);
    attributes &= Attr::ReadOnly | Attr::Hidden | Attr::System | Attr::VolumeLabel | Attr::Archive;
    Mount& m = Mounted(r.drive);
    Stamp now = Now();
    Slot slot;
    if (Has(attributes, Attr::VolumeLabel)) {
        // One volume label per disk.
        bool labelled = false;
        ForEachSlot(m, r.parent, 0, [&](const Slot&, DirEntry& e) {
            if (IsFree(e)) return false;
            if (!IsDeleted(e) && e.attributes != kLongNameSlot &&
                Has(e.attributes, Attr::VolumeLabel))
                labelled = true;
            return !labelled;
        });
        if (labelled) Fail(DosError::AccessDenied);
        slot = FreeSlot(m, r.parent);
        FillEntry(EntryAt(m, slot), r.name, attributes, 0, 0, now, m.fat32());
        // A boot sector with an extended parameter block repeats the label.
        // (on FAT32 at 47h, after the FAT32 block; its backup is left alone).
        std::vector<uint8_t>& bootSector = m.cache->Get(0, Area::System);
        auto& boot = platform::RecordAt<platform::BootSector>(bootSector.data());
        auto& big = platform::RecordAt<platform::Fat32BootSector>(bootSector.data());
        const bool extended = m.fat32()
                                  ? big.extendedSignature == platform::kExtendedBootSignature
                                  : boot.extendedSignature == platform::kExtendedBootSignature;
        if (r.parent == 0 && m.fromBootSector && extended) {
            std::memcpy(m.fat32() ? big.volumeLabel : boot.volumeLabel, r.name.data(), 11);
            m.cache->MarkDirty(0);
        }
    } else if (Find(m, r.parent, r.name, slot)) {
        DirEntry& e = EntryAt(m, slot);
        if (Has(e.attributes, Attr::Directory | Attr::ReadOnly)) Fail(DosError::AccessDenied);
        uint32_t old = m.StartOf(e);
        FillEntry(e, r.name, attributes, 0, 0, now, m.fat32());
        m.fat->FreeChain(old);
    } else {
        slot = FreeSlot(m, r.parent);
        FillEntry(EntryAt(m, slot), r.name, attributes, 0, 0, now, m.fat32());
    }
    Touch(m, slot);
    auto file = FileFor(m, r.drive, slot, 2);
    call.Commit();
    return file;
}

std::shared_ptr<OpenFile> FileSystem::Open(std::string_view path, uint8_t access) {
    if (auto device = DeviceFile(path, access)) return device;
    Call call(*this);
    Resolved r = ResolveName(path, DosError::AccessDenied, DosError::FileNotFound);
    if (Device d = DeviceNamed(r.name); d != Device::None) {
        auto file = std::make_shared<OpenFile>();
        file->device = d;
        file->access = access;
        call.Commit();
        return file;
    }
    Mount& m = Mounted(r.drive);
    Slot slot = FindExisting(m, r, DosError::FileNotFound);
    const DirEntry& e = EntryAt(m, slot);
    if (Has(e.attributes, Attr::Directory)) Fail(DosError::AccessDenied);
    if (Has(e.attributes, Attr::ReadOnly) && access != 0) Fail(DosError::AccessDenied);
    auto file = FileFor(m, r.drive, slot, access);
    call.Commit();
    return file;
}

// A medium is known by its boot sector and its volume label, as DOS 3
// knew a diskette again after a change.
uint64_t FileSystem::Identity(Mount& m) {
    if (m.identity) return *m.identity;
    // FNV-1a over 8 bytes at a time (every open takes it: a byte at a time
    // was a noticeable part of opening a file).
    uint64_t hash = 1469598103934665603ull;
    auto add = [&](const uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            hash = (hash ^ word) * 1099511628211ull;
        }
        for (; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    add(m.cache->Get(0, Area::System).data(), m.cache->bytesPerSector());
    ForEachSlot(m, 0, 0, [&](const Slot&, DirEntry& e) {
        if (IsFree(e)) return false;
        if (IsDeleted(e) || e.attributes == kLongNameSlot || !Has(e.attributes, Attr::VolumeLabel))
            return true;
        add(NameBytes(e), 11);
        return false;
    });
    m.identity = hash;
    return hash;
}

FileSystem::Mount& FileSystem::MountFor(OpenFile& file) {
    Mount& m = Mounted(file.drive);
    if (m.generation != file.generation) {
        // The diskette was changed: go on only if it is the same one again.
        if (Identity(m) != file.medium) Fail(DosError::AccessDenied);
        file.generation = m.generation;
    }
    return m;
}

uint32_t FileSystem::Read(OpenFile& file, uint8_t* out, uint32_t count) {
    Call call(*this);
    if (file.access == 1) Fail(DosError::AccessDenied);
    Mount& m = MountFor(file);
    uint32_t done = 0;
    if (file.position < file.size) {
        Fat& fat = *m.fat;
        uint32_t wanted = std::min(count, file.size - file.position);
        uint32_t clusterBytes = m.g.clusterBytes();
        uint32_t bps = m.g.bytesPerSector;
        uint32_t at = file.position;
        uint32_t cluster = fat.ClusterAt(file.firstCluster, at / clusterBytes);
        while (done < wanted && fat.IsCluster(cluster)) {
            uint32_t within = at % clusterBytes;
            uint32_t sector = fat.FirstSector(cluster) + within / bps;
            uint32_t offset = within % bps;
            if (offset == 0 && wanted - done >= bps) {
                // Whole sectors to the end of this cluster and of the
                // clusters that follow it on the disk: one request.
                constexpr uint32_t kLongestRun = 128;
                const uint32_t limit = std::min((wanted - done) / bps, kLongestRun);
                uint32_t sectors = (clusterBytes - within) / bps;
                for (uint32_t last = cluster; sectors < limit;) {
                    const uint32_t next = fat.Entry(last);
                    if (next != last + 1 || !fat.IsCluster(next)) break;
                    last = next;
                    sectors += m.g.sectorsPerCluster;
                }
                sectors = std::min(sectors, limit);
                if (m.cache->ReadRun(sector, sectors, out + done)) {
                    const uint32_t bytes = sectors * bps;
                    const uint32_t end = cluster + (within + bytes - 1) / clusterBytes;
                    done += bytes;
                    at += bytes;
                    cluster = at % clusterBytes == 0 ? fat.Entry(end)
                                                     : cluster + (within + bytes) / clusterBytes;
                    continue;
                }
            }
            uint32_t chunk = std::min(bps - offset, wanted - done);
            const std::vector<uint8_t>& data = m.cache->Get(sector, Area::Data);
            std::memcpy(out + done, data.data() + offset, chunk);
            done += chunk;
            at += chunk;
            if (at % clusterBytes == 0) cluster = fat.Entry(cluster);
        }
        file.position += done;
    }
    call.Commit();
    return done;
}

uint32_t FileSystem::EnsureClusters(Mount& m, OpenFile& file, uint32_t needed) {
    Fat& fat = *m.fat;
    uint32_t have = 0;
    uint32_t last = 0;
    if (needed == 0) return 0;
    fat.Walk(file.firstCluster, [&](uint32_t cluster, uint32_t index) {
        have = index + 1;
        last = cluster;
        return have < needed;
    });
    if (have >= needed) return have;
    uint32_t next = last != 0 ? fat.Entry(last) : 0;
    if (last != 0 && !fat.EndsChain(next)) {
        // A chain that ended short of a proper end mark: end it here before
        // anything is added, so the lost link cannot be handed out again.
        fat.SetEntry(last, fat.EndMark());
    }
    DriveState& state = State(m.drive);
    while (have < needed) {
        uint32_t added = fat.Allocate(state.hint);
        if (added == 0) break;
        state.hint = added;
        if (last == 0) file.firstCluster = added;
        else fat.SetEntry(last, added);
        last = added;
        ++have;
    }
    return have;
}

void FileSystem::WriteBytes(Mount& m, OpenFile& file, uint32_t at, const uint8_t* data,
                            uint32_t count) {
    Fat& fat = *m.fat;
    uint32_t clusterBytes = m.g.clusterBytes();
    uint32_t bps = m.g.bytesPerSector;
    uint32_t cluster = fat.ClusterAt(file.firstCluster, at / clusterBytes);
    uint32_t done = 0;
    while (done < count && fat.IsCluster(cluster)) {
        uint32_t within = at % clusterBytes;
        uint32_t sector = fat.FirstSector(cluster) + within / bps;
        uint32_t offset = within % bps;
        if (data && offset == 0 && (count - done >= bps || at >= file.size)) {
            // Whole sectors to the end of this cluster, with a last part
            // sector when it starts at or beyond the end of the file (its
            // old bytes are no part of it): held as one run.
            uint32_t bytes = std::min(clusterBytes - within, count - done);
            if (at + bytes < file.size) bytes -= bytes % bps;
            if (m.cache->OverwriteRun(sector, bytes, data + done)) {
                done += bytes;
                at += bytes;
                if (at % clusterBytes == 0) cluster = fat.Entry(cluster);
                continue;
            }
        }
        uint32_t chunk = std::min(bps - offset, count - done);
        // A sector written whole, or one that starts at or beyond the end of
        // the file (its old bytes are no part of it), is not read first.
        const bool fresh = chunk == bps || (offset == 0 && at >= file.size);
        std::vector<uint8_t>& buffer =
            fresh ? m.cache->Overwrite(sector, Area::Data) : m.cache->Get(sector, Area::Data);
        if (data) std::memcpy(buffer.data() + offset, data + done, chunk);
        else std::memset(buffer.data() + offset, 0, chunk);
        m.cache->MarkDirty(sector);
        done += chunk;
        at += chunk;
        if (at % clusterBytes == 0) cluster = fat.Entry(cluster);
    }
}

void FileSystem::SetLength(Mount& m, OpenFile& file, uint32_t length) {
    Fat& fat = *m.fat;
    uint32_t clusterBytes = m.g.clusterBytes();
    if (length < file.size) {
        uint32_t keep = uint32_t((uint64_t(length) + clusterBytes - 1) / clusterBytes);
        if (keep == 0) {
            fat.FreeChain(file.firstCluster);
            file.firstCluster = 0;
        } else if (uint32_t last = fat.ClusterAt(file.firstCluster, keep - 1); last != 0) {
            uint32_t next = fat.Entry(last);
            fat.SetEntry(last, fat.EndMark());
            if (fat.IsCluster(next)) fat.FreeChain(next);
        }
        file.size = length;
    } else if (length > file.size) {
        uint32_t needed = uint32_t((uint64_t(length) + clusterBytes - 1) / clusterBytes);
        uint32_t have = EnsureClusters(m, file, needed);
        length = uint32_t(std::min<uint64_t>(length, uint64_t(have) * clusterBytes));
        if (length > file.size) WriteBytes(m, file, file.size, nullptr, length - file.size);
        file.size = std::max(file.size, length);
    }
}

uint32_t FileSystem::Write(OpenFile& file, const uint8_t* data, uint32_t count) {
    Call call(*this);
    if (file.access == 0) Fail(DosError::AccessDenied);
    Mount& m = MountFor(file);
    uint32_t written = 0;
    const uint32_t sizeBefore = file.size;
    if (count == 0) {
        // A write of nothing sets the length of the file to the position.
        SetLength(m, file, file.position);
    } else {
        uint32_t clusterBytes = m.g.clusterBytes();
        uint64_t end = std::min<uint64_t>(uint64_t(file.position) + count, 0xFFFFFFFFu);
        uint32_t needed = uint32_t((end + clusterBytes - 1) / clusterBytes);
        uint64_t room = uint64_t(EnsureClusters(m, file, needed)) * clusterBytes;
        if (room > file.position) {
            written = uint32_t(std::min<uint64_t>(end, room) - file.position);
            // A gap left by a seek beyond the end reads back as zeros.
            if (file.position > file.size)
                WriteBytes(m, file, file.size, nullptr, file.position - file.size);
            WriteBytes(m, file, file.position, data, written);
            file.position += written;
            file.size = std::max(file.size, file.position);
        }
    }
    file.written = true;
    // The directory entry takes the new length and first cluster at close,
    // as in DOS: until then an interruption leaves the new clusters lost,
    // or the file shorter than its chain, and no entry pointing at a free
    // cluster. A write that gave clusters back changes the entry now, and
    // the call writes it before the FAT that frees them.
    if (file.size < sizeBefore) UpdateEntry(m, file, false);
    call.Commit();
    return written;
}

void FileSystem::UpdateEntry(Mount& m, OpenFile& file, bool stamp) {
    DirEntry& e = platform::RecordAt<DirEntry>(
        m.cache->Get(file.entrySector, Area::Directory).data() + file.entryOffset);
    // The entry may have been deleted or reused since the file was opened.
    if (std::memcmp(NameBytes(e), file.name.data(), 11) != 0) return;
    platform::SetStartCluster(e, file.firstCluster, m.fat32());
    e.size = Has(e.attributes, Attr::Directory) ? 0 : file.size;
    if (stamp) {
        Stamp s = file.stampSet ? file.stamp : Now();
        e.time = s.time;
        e.date = s.date;
    }
    m.cache->MarkDirty(file.entrySector);
}

void FileSystem::Close(OpenFile& file) {
    if (file.device != Device::None) return;
    if (!file.written && !file.stampSet) return;
    Call call(*this);
    if (!DriveExists(file.drive)) Fail(DosError::AccessDenied);
    // Never write an entry of one diskette onto another.
    Mount& m = Mounted(file.drive);
    if (m.generation == file.generation || Identity(m) == file.medium) UpdateEntry(m, file, true);
    file.written = false;
    file.stampSet = false;
    call.Commit();
}

void FileSystem::Delete(std::string_view path) {
    Call call(*this);
    Resolved r = ResolveName(path, DosError::AccessDenied, DosError::FileNotFound);
    if (DeviceNamed(r.name) != Device::None) Fail(DosError::AccessDenied);
    Mount& m = Mounted(r.drive);
    Slot slot = FindExisting(m, r, DosError::FileNotFound);
    DirEntry& e = EntryAt(m, slot);
    if (Has(e.attributes, Attr::Directory | Attr::ReadOnly)) Fail(DosError::AccessDenied);
    // Deleting leaves the data and the rest of the entry where they were.
    uint32_t cluster = m.StartOf(e);
    e.name[0] = kEntryDeleted;
    Touch(m, slot);
    // The entry reaches the disk before the chain is freed: a stop between
    // the two leaves lost clusters, never an entry whose chain is free and
    // may be given to another file.
    m.cache->Flush();
    m.fat->FreeChain(cluster);
    call.Commit();
}

void FileSystem::Rename(std::string_view from, std::string_view to) {
    Call call(*this);
    Resolved a = Resolve(from);
    Resolved b = Resolve(to);
    if (!a.hasName || !a.validName || HasWildcards(a.name)) Fail(DosError::FileNotFound);
    if (a.drive != b.drive) Fail(DosError::NotSameDevice);
    if (!b.hasName || !b.validName || HasWildcards(b.name)) Fail(DosError::AccessDenied);
    if (DeviceNamed(a.name) != Device::None || DeviceNamed(b.name) != Device::None)
        Fail(DosError::AccessDenied);
    Mount& m = Mounted(a.drive);
    Slot source = FindExisting(m, a, DosError::FileNotFound);
    Slot existing;
    if (Find(m, b.parent, b.name, existing)) Fail(DosError::AccessDenied);
    DirEntry* e = &EntryAt(m, source);
    if (a.parent == b.parent) {
        std::memcpy(NameBytes(*e), b.name.data(), 11);
        Touch(m, source);
    } else {
        // Moving to another directory: files only.
        if (Has(e->attributes, Attr::Directory)) Fail(DosError::AccessDenied);
        const DirEntry copy = *e;
        Slot target = FreeSlot(m, b.parent);
        DirEntry& t = EntryAt(m, target);
        t = copy;
        std::memcpy(NameBytes(t), b.name.data(), 11);
        Touch(m, target);
        e = &EntryAt(m, source);
        e->name[0] = kEntryDeleted;
        Touch(m, source);
    }
    call.Commit();
}

void FileSystem::Replace(std::string_view source, std::string_view target) {
    DirEntry taken;
    uint32_t oldChain = 0;
    {
        Call call(*this);
        Resolved a = ResolveName(source, DosError::FileNotFound, DosError::FileNotFound);
        Resolved b = ResolveName(target, DosError::FileNotFound, DosError::FileNotFound);
        if (a.drive != b.drive || a.parent != b.parent) Fail(DosError::NotSameDevice);
        Mount& m = Mounted(a.drive);
        Slot from = FindExisting(m, a, DosError::FileNotFound);
        Slot to = FindExisting(m, b, DosError::FileNotFound);
        if (from.sector == to.sector && from.offset == to.offset) Fail(DosError::AccessDenied);
        const DirEntry& t = EntryAt(m, to);
        if (Has(t.attributes, Attr::Directory | Attr::ReadOnly)) Fail(DosError::AccessDenied);
        oldChain = m.StartOf(t);
        DirEntry& e = EntryAt(m, from);
        if (Has(e.attributes, Attr::Directory)) Fail(DosError::AccessDenied);
        taken = e;
        e.name[0] = kEntryDeleted;
        Touch(m, from);
        call.Commit();
    }
    {
        Call call(*this);
        Resolved b = ResolveName(target, DosError::FileNotFound, DosError::FileNotFound);
        Mount& m = Mounted(b.drive);
        Slot to = FindExisting(m, b, DosError::FileNotFound);
        DirEntry& t = EntryAt(m, to);
        // Everything but the name: attributes, time, date, chain and size.
        std::memcpy(NameBytes(taken), NameBytes(t), 11);
        t = taken;
        Touch(m, to);
        call.Commit();
    }
    Call call(*this);
    Resolved b = ResolveName(target, DosError::FileNotFound, DosError::FileNotFound);
    Mounted(b.drive).fat->FreeChain(oldChain);
    call.Commit();
}

FileAttribute FileSystem::GetAttributes(std::string_view path) {
    Call call(*this);
    Resolved r = ResolveName(path, DosError::PathNotFound, DosError::FileNotFound);
    Mount& m = Mounted(r.drive);
    Slot slot = FindExisting(m, r, DosError::FileNotFound);
    FileAttribute attributes = EntryAt(m, slot).attributes;
    call.Commit();
    return attributes;
}

DosError FileSystem::SetAttributes(std::string_view path, FileAttribute attributes) {
    Call call(*this);
    if (Has(attributes, Attr::VolumeLabel | Attr::Directory)) Fail(DosError::AccessDenied);
    Resolved r = ResolveName(path, DosError::PathNotFound, DosError::FileNotFound);
    Mount& m = Mounted(r.drive);
    Slot slot;
    if (!Find(m, r.parent, r.name, slot)) {
        call.Commit();
        return DosError::FileNotFound;
    }
    DirEntry& e = EntryAt(m, slot);
    FileAttribute changed =
        (e.attributes & Attr::Directory) |
        (attributes & (Attr::ReadOnly | Attr::Hidden | Attr::System | Attr::Archive));
    if (changed != e.attributes) {
        e.attributes = changed;
        Touch(m, slot);
    }
    call.Commit();
    return DosError::None;
}

// ---------------------------------------------------------------------------
// Searches

bool FileSystem::Search(Mount& m, FindState& state, DirEntry& found) {
    bool labelsOnly = state.attributes == Attr::VolumeLabel && (version_ & 0xFF) >= 3;
    bool hit = false;
    ForEachSlot(m, state.directory, state.nextIndex, [&](const Slot& slot, DirEntry& e) {
        if (IsFree(e)) {
            state.nextIndex = uint16_t(std::min<uint32_t>(slot.index, 0xFFFF));
            return false;
        }
        state.nextIndex = uint16_t(std::min<uint32_t>(slot.index + 1, 0xFFFF));
        if (IsDeleted(e) || e.attributes == kLongNameSlot) return true;
        const FileAttribute a = e.attributes;
        bool wanted;
        if (labelsOnly) wanted = Has(a, Attr::VolumeLabel);
        else if (Has(a, Attr::VolumeLabel)) wanted = Has(state.attributes, Attr::VolumeLabel);
        else wanted = !Has(a & (Attr::Hidden | Attr::System | Attr::Directory), ~state.attributes);
        if (!wanted || !NameMatches(state.pattern, NameBytes(e))) return true;
        found = e;
        hit = true;
        return false;
    });
    return hit;
}

void FileSystem::FindFirst(std::string_view pattern, FileAttribute attributes, FindState& state,
                           DirEntry& found) {
    Call call(*this);
    Resolved r = Resolve(pattern);
    if (!r.hasName) Fail(DosError::PathNotFound);
    if (!r.validName) Fail(DosError::FileNotFound);
    Mount& m = Mounted(r.drive);
    state = FindState{};
    state.drive = r.drive;
    state.pattern = r.name;
    state.attributes = attributes;
    state.directory = r.parent;
    state.nextIndex = 0;
    if (!Search(m, state, found)) Fail(DosError::NoMoreFiles);
    call.Commit();
}

void FileSystem::FindNext(FindState& state, DirEntry& found) {
    Call call(*this);
    if (!DriveExists(state.drive)) Fail(DosError::NoMoreFiles);
    Mount& m = Mounted(state.drive);
    if (state.directory != 0 && !m.fat->IsCluster(state.directory)) Fail(DosError::NoMoreFiles);
    if (!Search(m, state, found)) Fail(DosError::NoMoreFiles);
    call.Commit();
}

}  // namespace machine::dos
