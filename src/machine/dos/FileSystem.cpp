#include "machine/dos/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

namespace machine::dos {

namespace {

constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kCurrentDirectory = 16;
constexpr uint16_t kNotSameDevice = 17;
constexpr uint16_t kNoMoreFiles = 18;

constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kLongName = 0x0F;

constexpr uint8_t kDeleted = 0xE5;

[[noreturn]] void Fail(uint16_t code) { throw DosFailure{code}; }

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void SetWord(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint32_t Dword(const uint8_t* p) { return uint32_t(Word(p)) | uint32_t(Word(p + 2)) << 16; }
void SetDword(uint8_t* p, uint32_t v) {
    SetWord(p, uint16_t(v));
    SetWord(p + 2, uint16_t(v >> 16));
}

uint8_t Attributes(const uint8_t* e) { return e[11]; }
uint16_t FirstCluster(const uint8_t* e) { return Word(e + 0x1A); }
uint32_t Size(const uint8_t* e) { return Dword(e + 0x1C); }

void FillEntry(uint8_t* e, const Name11& name, uint8_t attributes, uint16_t cluster,
               uint32_t size, Stamp stamp) {
    std::memset(e, 0, 32);
    std::memcpy(e, name.data(), 11);
    e[11] = attributes;
    SetWord(e + 0x16, stamp.time);
    SetWord(e + 0x18, stamp.date);
    SetWord(e + 0x1A, cluster);
    SetDword(e + 0x1C, size);
}

// An entry that names a file or directory (not free, deleted, a label or a
// long-name slot).
bool IsFileEntry(const uint8_t* e) {
    if (e[0] == 0 || e[0] == kDeleted) return false;
    uint8_t a = Attributes(e);
    return a != kLongName && !(a & kLabel);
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
    std::unique_ptr<SectorCache> cache;
    Geometry g;
    std::unique_ptr<Fat> fat;
    int drive = 0;
    uint32_t generation = 0;
    std::optional<uint64_t> identity;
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
    // Written in the order data, FAT, directories: when a write fails, what
    // follows it is not written, so no directory entry points at a chain
    // that did not reach the disk.
    if (commit)
        for (auto& [drive, m] : mounts) m->cache->Flush();
    // A call that failed or was abandoned (the critical-error handler went
    // back to the program's menu) leaves the disks as they were before it.
}

int FileSystem::driveCount() const { return std::min(count_(), 26); }

bool FileSystem::DriveExists(int drive) const {
    return drive >= 0 && drive < driveCount() && driveAt_(drive) != nullptr;
}

FileSystem::DriveState& FileSystem::State(int drive) { return states_[size_t(drive)]; }

FileSystem::Mount& FileSystem::Mounted(int drive) {
    auto found = mounts_.find(drive);
    if (found != mounts_.end()) return *found->second;
    if (!DriveExists(drive)) Fail(kInvalidDrive);
    LogicalDrive& ld = *driveAt_(drive);

    // A new medium: forget what was known of the old one.
    DriveState& state = State(drive);
    if (!state.seen || state.generation != ld.mediaGeneration()) {
        state.seen = true;
        state.generation = ld.mediaGeneration();
        state.cwd.clear();
        state.hint = 2;
    }

    auto m = std::make_unique<Mount>();
    m->drive = drive;
    m->generation = ld.mediaGeneration();
    m->cache = std::make_unique<SectorCache>(ld, drive, handler_);
    for (;;) {
        std::optional<Geometry> g =
            GeometryFromBootSector(m->cache->Get(0, Area::System).data(), m->cache->bytesPerSector());
        if (!g && ld.isDiskette()) {
            uint8_t media = m->cache->Get(1, Area::Fat)[0];
            g = GeometryFromMediaByte(media, ld.sectorCount());
        }
        if (g) {
            m->g = *g;
            break;
        }
        Answer answer = handler_(CriticalError{drive, false, Area::System, DeviceError::UnknownMedia});
        if (answer != Answer::Retry) Fail(kFailedOnCriticalError);
        m->cache = std::make_unique<SectorCache>(ld, drive, handler_);
    }
    m->cache->SetFatCopies(m->g.reservedSectors, m->g.sectorsPerFat, m->g.fatCount);
    m->fat = std::make_unique<Fat>(*m->cache, m->g);
    return *mounts_.emplace(drive, std::move(m)).first->second;
}

Geometry FileSystem::Layout(int drive) {
    Call call(*this);
    Geometry g = Mounted(drive).g;
    call.Commit();
    return g;
}

uint32_t FileSystem::FreeClusters(int drive) {
    Call call(*this);
    uint32_t free = Mounted(drive).fat->FreeClusters();
    call.Commit();
    return free;
}

// ---------------------------------------------------------------------------
// Directories

template <class Visit>
void FileSystem::ForEachSlot(Mount& m, uint16_t directory, uint32_t from, Visit visit) {
    const Geometry& g = m.g;
    uint32_t perSector = g.bytesPerSector / 32u;
    if (directory == 0) {
        for (uint32_t index = from; index < g.rootEntries; ++index) {
            Slot slot{g.rootDirSector + index / perSector, uint16_t(index % perSector * 32), index};
            if (!visit(slot, EntryAt(m, slot))) return;
        }
        return;
    }
    if (!m.fat->IsCluster(directory)) return;
    uint32_t perCluster = perSector * g.sectorsPerCluster;
    bool go = true;
    m.fat->Walk(directory, [&](uint16_t cluster, uint32_t clusterIndex) {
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

uint8_t* FileSystem::EntryAt(Mount& m, const Slot& slot) {
    return m.cache->Get(slot.sector, Area::Directory).data() + slot.offset;
}

void FileSystem::Touch(Mount& m, const Slot& slot) { m.cache->MarkDirty(slot.sector); }

bool FileSystem::Find(Mount& m, uint16_t directory, const Name11& name, Slot& slot) {
    bool found = false;
    ForEachSlot(m, directory, 0, [&](const Slot& s, uint8_t* e) {
        if (e[0] == 0) return false;
        if (IsFileEntry(e) && std::memcmp(e, name.data(), 11) == 0) {
            slot = s;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

FileSystem::Slot FileSystem::FindExisting(Mount& m, const Resolved& r, uint16_t missing) {
    Slot slot;
    if (!Find(m, r.parent, r.name, slot)) Fail(missing);
    return slot;
}

FileSystem::Slot FileSystem::FreeSlot(Mount& m, uint16_t directory) {
    Slot free;
    bool found = false;
    ForEachSlot(m, directory, 0, [&](const Slot& s, uint8_t* e) {
        if (e[0] == 0 || e[0] == kDeleted) {
            free = s;
            found = true;
            return false;
        }
        return true;
    });
    if (found) return free;
    // The root cannot grow; a sub-directory gets one more cluster.
    if (directory == 0) Fail(kAccessDenied);
    Fat& fat = *m.fat;
    uint16_t last = fat.LastCluster(directory);
    if (last == 0) Fail(kAccessDenied);
    uint32_t slots = 0;
    fat.Walk(directory, [&](uint16_t, uint32_t) {
        ++slots;
        return true;
    });
    DriveState& state = State(m.drive);
    uint16_t added = fat.Allocate(state.hint);
    if (added == 0) Fail(kAccessDenied);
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

uint16_t FileSystem::WalkDirectories(Mount& m, const std::vector<std::string>& dirs) {
    uint16_t directory = 0;
    for (const std::string& part : dirs) {
        Name11 name;
        if (!PackName(part, name) || HasWildcards(name)) Fail(kPathNotFound);
        Slot slot;
        if (!Find(m, directory, name, slot)) Fail(kPathNotFound);
        const uint8_t* e = EntryAt(m, slot);
        if (!(Attributes(e) & kDirectory)) Fail(kPathNotFound);
        directory = FirstCluster(e);
        // A directory entry that points nowhere cannot be entered.
        if (directory != 0 && !m.fat->IsCluster(directory)) Fail(kPathNotFound);
        if (directory == 0) Fail(kPathNotFound);
    }
    return directory;
}

FileSystem::Resolved FileSystem::Resolve(std::string_view path) {
    SplitPath split;
    if (!Split(path, split)) Fail(kPathNotFound);
    Resolved r;
    r.drive = split.drive >= 0 ? split.drive : defaultDrive_;
    if (!DriveExists(r.drive)) Fail(kPathNotFound);
    Mount& m = Mounted(r.drive);
    std::vector<std::string> parts = split.absolute ? std::vector<std::string>{} : State(r.drive).cwd;
    for (const std::string& part : split.parts) {
        if (part == ".") continue;
        if (part == "..") {
            if (parts.empty()) Fail(kPathNotFound);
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
        if (!PackName(part, name) || HasWildcards(name)) Fail(kPathNotFound);
        part = ShowName(name.data());
    }
    r.dirs = parts;
    r.validName = PackName(r.nameText, r.name);
    r.parent = WalkDirectories(m, r.dirs);
    return r;
}

FileSystem::Resolved FileSystem::ResolveName(std::string_view path, uint16_t root,
                                              uint16_t badName) {
    Resolved r = Resolve(path);
    if (!r.hasName) Fail(root);
    if (!r.validName || HasWildcards(r.name)) Fail(badName);
    return r;
}

// ---------------------------------------------------------------------------
// Directory calls

void FileSystem::MakeDirectory(std::string_view path) {
    Call call(*this);
    Resolved r = ResolveName(path, kAccessDenied, kPathNotFound);
    if (DeviceNamed(r.name) != Device::None) Fail(kAccessDenied);
    Mount& m = Mounted(r.drive);
    Slot slot;
    if (Find(m, r.parent, r.name, slot)) Fail(kAccessDenied);
    Fat& fat = *m.fat;
    DriveState& state = State(r.drive);
    uint16_t cluster = fat.Allocate(state.hint);
    if (cluster == 0) Fail(kAccessDenied);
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
            FillEntry(data.data(), DotName(false), kDirectory, cluster, 0, now);
            FillEntry(data.data() + 32, DotName(true), kDirectory, r.parent, 0, now);
        }
        m.cache->MarkDirty(sector);
    }
    FillEntry(EntryAt(m, slot), r.name, kDirectory, cluster, 0, now);
    Touch(m, slot);
    call.Commit();
}

void FileSystem::RemoveDirectory(std::string_view path) {
    Call call(*this);
    Resolved r = ResolveName(path, kAccessDenied, kPathNotFound);
    Mount& m = Mounted(r.drive);
    Slot slot = FindExisting(m, r, kPathNotFound);
    uint8_t* e = EntryAt(m, slot);
    if (!(Attributes(e) & kDirectory)) Fail(kPathNotFound);
    std::vector<std::string> full = r.dirs;
    full.push_back(ShowName(r.name.data()));
    if (full == State(r.drive).cwd) Fail(kCurrentDirectory);
    uint16_t cluster = FirstCluster(e);
    bool empty = true;
    // A directory entry that points nowhere has nothing in it to keep.
    if (m.fat->IsCluster(cluster)) ForEachSlot(m, cluster, 0, [&](const Slot&, uint8_t* entry) {
        if (entry[0] == 0) return false;
        if (entry[0] == kDeleted || entry[0] == '.') return true;
        if (Attributes(entry) == kLongName) return true;
        empty = false;
        return false;
    });
    if (!empty) Fail(kAccessDenied);
    e = EntryAt(m, slot);
    e[0] = kDeleted;
    Touch(m, slot);
    m.fat->FreeChain(cluster);
    call.Commit();
}

void FileSystem::ChangeDirectory(std::string_view path) {
    Call call(*this);
    Resolved r = Resolve(path);
    std::vector<std::string> full = r.dirs;
    if (r.hasName) {
        if (!r.validName || HasWildcards(r.name)) Fail(kPathNotFound);
        full.push_back(ShowName(r.name.data()));
        WalkDirectories(Mounted(r.drive), full);
    }
    std::string text;
    for (const std::string& part : full) text += (text.empty() ? "" : "\\") + part;
    if (text.size() > 63) Fail(kPathNotFound);
    State(r.drive).cwd = full;
    call.Commit();
}

std::string FileSystem::CurrentDirectory(int drive) {
    Call call(*this);
    if (!DriveExists(drive)) Fail(kInvalidDrive);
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
    const uint8_t* e = EntryAt(m, slot);
    auto file = std::make_shared<OpenFile>();
    file->drive = drive;
    file->generation = m.generation;
    file->medium = Identity(m);
    file->entrySector = slot.sector;
    file->entryOffset = slot.offset;
    std::memcpy(file->name.data(), e, 11);
    file->attributes = Attributes(e);
    file->firstCluster = FirstCluster(e);
    file->size = Size(e);
    file->access = access;
    file->stamp = Stamp{Word(e + 0x18), Word(e + 0x16)};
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

std::shared_ptr<OpenFile> FileSystem::Create(std::string_view path, uint8_t attributes) {
    if (auto device = DeviceFile(path, 2)) return device;
    Call call(*this);
    Resolved r = ResolveName(path, kPathNotFound, kPathNotFound);
    if (Device d = DeviceNamed(r.name); d != Device::None) {
        auto file = std::make_shared<OpenFile>();
        file->device = d;
        file->access = 2;
        call.Commit();
        return file;
    }
    if (attributes & kDirectory) Fail(kAccessDenied);
    attributes &= kReadOnly | kHidden | kSystem | kLabel | kArchive;
    Mount& m = Mounted(r.drive);
    Stamp now = Now();
    Slot slot;
    if (attributes & kLabel) {
        // One volume label per disk.
        bool labelled = false;
        ForEachSlot(m, r.parent, 0, [&](const Slot&, uint8_t* e) {
            if (e[0] == 0) return false;
            if (e[0] != kDeleted && Attributes(e) != kLongName && (Attributes(e) & kLabel))
                labelled = true;
            return !labelled;
        });
        if (labelled) Fail(kAccessDenied);
        slot = FreeSlot(m, r.parent);
        FillEntry(EntryAt(m, slot), r.name, attributes, 0, 0, now);
        // A boot sector with an extended parameter block repeats the label.
        std::vector<uint8_t>& boot = m.cache->Get(0, Area::System);
        if (r.parent == 0 && m.g.fromBootSector && boot[0x26] == 0x29) {
            std::memcpy(boot.data() + 0x2B, r.name.data(), 11);
            m.cache->MarkDirty(0);
        }
    } else if (Find(m, r.parent, r.name, slot)) {
        uint8_t* e = EntryAt(m, slot);
        if (Attributes(e) & (kDirectory | kReadOnly)) Fail(kAccessDenied);
        uint16_t old = FirstCluster(e);
        FillEntry(e, r.name, attributes, 0, 0, now);
        m.fat->FreeChain(old);
    } else {
        slot = FreeSlot(m, r.parent);
        FillEntry(EntryAt(m, slot), r.name, attributes, 0, 0, now);
    }
    Touch(m, slot);
    auto file = FileFor(m, r.drive, slot, 2);
    call.Commit();
    return file;
}

std::shared_ptr<OpenFile> FileSystem::Open(std::string_view path, uint8_t access) {
    if (auto device = DeviceFile(path, access)) return device;
    Call call(*this);
    Resolved r = ResolveName(path, kAccessDenied, kFileNotFound);
    if (Device d = DeviceNamed(r.name); d != Device::None) {
        auto file = std::make_shared<OpenFile>();
        file->device = d;
        file->access = access;
        call.Commit();
        return file;
    }
    Mount& m = Mounted(r.drive);
    Slot slot = FindExisting(m, r, kFileNotFound);
    const uint8_t* e = EntryAt(m, slot);
    if (Attributes(e) & kDirectory) Fail(kAccessDenied);
    if ((Attributes(e) & kReadOnly) && access != 0) Fail(kAccessDenied);
    auto file = FileFor(m, r.drive, slot, access);
    call.Commit();
    return file;
}

// A medium is known by its boot sector and its volume label, as DOS 3
// knew a diskette again after a change.
uint64_t FileSystem::Identity(Mount& m) {
    if (m.identity) return *m.identity;
    uint64_t hash = 1469598103934665603ull;
    auto add = [&](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    add(m.cache->Get(0, Area::System).data(), m.cache->bytesPerSector());
    ForEachSlot(m, 0, 0, [&](const Slot&, uint8_t* e) {
        if (e[0] == 0) return false;
        if (e[0] == kDeleted || Attributes(e) == kLongName || !(Attributes(e) & kLabel)) return true;
        add(e, 11);
        return false;
    });
    m.identity = hash;
    return hash;
}

FileSystem::Mount& FileSystem::MountFor(OpenFile& file) {
    Mount& m = Mounted(file.drive);
    if (m.generation != file.generation) {
        // The diskette was changed: go on only if it is the same one again.
        if (Identity(m) != file.medium) Fail(kAccessDenied);
        file.generation = m.generation;
    }
    return m;
}

uint32_t FileSystem::Read(OpenFile& file, uint8_t* out, uint32_t count) {
    Call call(*this);
    if (file.access == 1) Fail(kAccessDenied);
    Mount& m = MountFor(file);
    uint32_t done = 0;
    if (file.position < file.size) {
        Fat& fat = *m.fat;
        uint32_t wanted = std::min(count, file.size - file.position);
        uint32_t clusterBytes = m.g.clusterBytes();
        uint32_t bps = m.g.bytesPerSector;
        uint32_t at = file.position;
        uint16_t cluster = fat.ClusterAt(file.firstCluster, at / clusterBytes);
        while (done < wanted && fat.IsCluster(cluster)) {
            uint32_t within = at % clusterBytes;
            uint32_t sector = fat.FirstSector(cluster) + within / bps;
            uint32_t offset = within % bps;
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
    uint16_t last = 0;
    if (needed == 0) return 0;
    fat.Walk(file.firstCluster, [&](uint16_t cluster, uint32_t index) {
        have = index + 1;
        last = cluster;
        return have < needed;
    });
    if (have >= needed) return have;
    uint16_t next = last != 0 ? fat.Entry(last) : 0;
    if (last != 0 && next < (m.g.fat16 ? 0xFFF8 : 0x0FF8)) {
        // A chain that ended short of a proper end mark: end it here before
        // anything is added, so the lost link cannot be handed out again.
        fat.SetEntry(last, fat.EndMark());
    }
    DriveState& state = State(m.drive);
    while (have < needed) {
        uint16_t added = fat.Allocate(state.hint);
        if (added == 0) break;
        state.hint = added;
        if (last == 0)
            file.firstCluster = added;
        else
            fat.SetEntry(last, added);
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
    uint16_t cluster = fat.ClusterAt(file.firstCluster, at / clusterBytes);
    uint32_t done = 0;
    while (done < count && fat.IsCluster(cluster)) {
        uint32_t within = at % clusterBytes;
        uint32_t sector = fat.FirstSector(cluster) + within / bps;
        uint32_t offset = within % bps;
        uint32_t chunk = std::min(bps - offset, count - done);
        std::vector<uint8_t>& buffer = chunk == bps ? m.cache->Overwrite(sector, Area::Data)
                                                    : m.cache->Get(sector, Area::Data);
        if (data)
            std::memcpy(buffer.data() + offset, data + done, chunk);
        else
            std::memset(buffer.data() + offset, 0, chunk);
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
        } else if (uint16_t last = fat.ClusterAt(file.firstCluster, keep - 1); last != 0) {
            uint16_t next = fat.Entry(last);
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
    if (file.access == 0) Fail(kAccessDenied);
    Mount& m = MountFor(file);
    uint32_t written = 0;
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
    UpdateEntry(m, file, false);
    call.Commit();
    return written;
}

void FileSystem::UpdateEntry(Mount& m, OpenFile& file, bool stamp) {
    uint8_t* e = m.cache->Get(file.entrySector, Area::Directory).data() + file.entryOffset;
    // The entry may have been deleted or reused since the file was opened.
    if (std::memcmp(e, file.name.data(), 11) != 0) return;
    SetWord(e + 0x1A, file.firstCluster);
    SetDword(e + 0x1C, (Attributes(e) & kDirectory) ? 0 : file.size);
    if (stamp) {
        Stamp s = file.stampSet ? file.stamp : Now();
        SetWord(e + 0x16, s.time);
        SetWord(e + 0x18, s.date);
    }
    m.cache->MarkDirty(file.entrySector);
}

void FileSystem::Close(OpenFile& file) {
    if (file.device != Device::None) return;
    if (!file.written && !file.stampSet) return;
    Call call(*this);
    if (!DriveExists(file.drive)) Fail(kAccessDenied);
    // Never write an entry of one diskette onto another.
    Mount& m = Mounted(file.drive);
    if (m.generation == file.generation || Identity(m) == file.medium) UpdateEntry(m, file, true);
    file.written = false;
    file.stampSet = false;
    call.Commit();
}

void FileSystem::Delete(std::string_view path) {
    Call call(*this);
    Resolved r = ResolveName(path, kAccessDenied, kFileNotFound);
    if (DeviceNamed(r.name) != Device::None) Fail(kAccessDenied);
    Mount& m = Mounted(r.drive);
    Slot slot = FindExisting(m, r, kFileNotFound);
    uint8_t* e = EntryAt(m, slot);
    if (Attributes(e) & (kDirectory | kReadOnly)) Fail(kAccessDenied);
    // Deleting leaves the data and the rest of the entry where they were.
    uint16_t cluster = FirstCluster(e);
    e[0] = kDeleted;
    Touch(m, slot);
    m.fat->FreeChain(cluster);
    call.Commit();
}

void FileSystem::Rename(std::string_view from, std::string_view to) {
    Call call(*this);
    Resolved a = Resolve(from);
    Resolved b = Resolve(to);
    if (!a.hasName || !a.validName || HasWildcards(a.name)) Fail(kFileNotFound);
    if (a.drive != b.drive) Fail(kNotSameDevice);
    if (!b.hasName || !b.validName || HasWildcards(b.name)) Fail(kAccessDenied);
    if (DeviceNamed(a.name) != Device::None || DeviceNamed(b.name) != Device::None)
        Fail(kAccessDenied);
    Mount& m = Mounted(a.drive);
    Slot source = FindExisting(m, a, kFileNotFound);
    Slot existing;
    if (Find(m, b.parent, b.name, existing)) Fail(kAccessDenied);
    uint8_t* e = EntryAt(m, source);
    if (a.parent == b.parent) {
        std::memcpy(e, b.name.data(), 11);
        Touch(m, source);
    } else {
        // Moving to another directory: files only.
        if (Attributes(e) & kDirectory) Fail(kAccessDenied);
        DirEntry copy;
        std::memcpy(copy.data(), e, 32);
        Slot target = FreeSlot(m, b.parent);
        uint8_t* t = EntryAt(m, target);
        std::memcpy(t, copy.data(), 32);
        std::memcpy(t, b.name.data(), 11);
        Touch(m, target);
        e = EntryAt(m, source);
        e[0] = kDeleted;
        Touch(m, source);
    }
    call.Commit();
}

void FileSystem::Replace(std::string_view source, std::string_view target) {
    DirEntry taken;
    uint16_t oldChain = 0;
    {
        Call call(*this);
        Resolved a = ResolveName(source, kFileNotFound, kFileNotFound);
        Resolved b = ResolveName(target, kFileNotFound, kFileNotFound);
        if (a.drive != b.drive || a.parent != b.parent) Fail(kNotSameDevice);
        Mount& m = Mounted(a.drive);
        Slot from = FindExisting(m, a, kFileNotFound);
        Slot to = FindExisting(m, b, kFileNotFound);
        if (from.sector == to.sector && from.offset == to.offset) Fail(kAccessDenied);
        const uint8_t* t = EntryAt(m, to);
        if (Attributes(t) & (kDirectory | kReadOnly)) Fail(kAccessDenied);
        oldChain = FirstCluster(t);
        uint8_t* e = EntryAt(m, from);
        if (Attributes(e) & kDirectory) Fail(kAccessDenied);
        std::memcpy(taken.data(), e, 32);
        e[0] = kDeleted;
        Touch(m, from);
        call.Commit();
    }
    {
        Call call(*this);
        Resolved b = ResolveName(target, kFileNotFound, kFileNotFound);
        Mount& m = Mounted(b.drive);
        Slot to = FindExisting(m, b, kFileNotFound);
        uint8_t* t = EntryAt(m, to);
        std::memcpy(t + 11, taken.data() + 11, 21);
        Touch(m, to);
        call.Commit();
    }
    Call call(*this);
    Resolved b = ResolveName(target, kFileNotFound, kFileNotFound);
    Mounted(b.drive).fat->FreeChain(oldChain);
    call.Commit();
}

uint8_t FileSystem::GetAttributes(std::string_view path) {
    Call call(*this);
    Resolved r = ResolveName(path, kPathNotFound, kFileNotFound);
    Mount& m = Mounted(r.drive);
    Slot slot = FindExisting(m, r, kFileNotFound);
    uint8_t attributes = Attributes(EntryAt(m, slot));
    call.Commit();
    return attributes;
}

void FileSystem::SetAttributes(std::string_view path, uint8_t attributes) {
    Call call(*this);
    if (attributes & (kLabel | kDirectory)) Fail(kAccessDenied);
    Resolved r = ResolveName(path, kPathNotFound, kFileNotFound);
    Mount& m = Mounted(r.drive);
    Slot slot = FindExisting(m, r, kFileNotFound);
    uint8_t* e = EntryAt(m, slot);
    uint8_t changed = uint8_t((e[11] & kDirectory) |
                              (attributes & (kReadOnly | kHidden | kSystem | kArchive)));
    if (changed != e[11]) {
        e[11] = changed;
        Touch(m, slot);
    }
    call.Commit();
}

// ---------------------------------------------------------------------------
// Searches

bool FileSystem::Search(Mount& m, FindState& state, DirEntry& found) {
    bool labelsOnly = state.attributes == kLabel && (version_ & 0xFF) >= 3;
    bool hit = false;
    ForEachSlot(m, state.directory, state.nextIndex, [&](const Slot& slot, uint8_t* e) {
        if (e[0] == 0) {
            state.nextIndex = uint16_t(std::min<uint32_t>(slot.index, 0xFFFF));
            return false;
        }
        state.nextIndex = uint16_t(std::min<uint32_t>(slot.index + 1, 0xFFFF));
        if (e[0] == kDeleted || Attributes(e) == kLongName) return true;
        uint8_t a = Attributes(e);
        bool wanted;
        if (labelsOnly)
            wanted = a & kLabel;
        else if (a & kLabel)
            wanted = state.attributes & kLabel;
        else
            wanted = (a & (kHidden | kSystem | kDirectory) & ~state.attributes) == 0;
        if (!wanted || !NameMatches(state.pattern, e)) return true;
        std::memcpy(found.data(), e, 32);
        hit = true;
        return false;
    });
    return hit;
}

void FileSystem::FindFirst(std::string_view pattern, uint8_t attributes, FindState& state,
                           DirEntry& found) {
    Call call(*this);
    Resolved r = Resolve(pattern);
    if (!r.hasName) Fail(kPathNotFound);
    if (!r.validName) Fail(kFileNotFound);
    Mount& m = Mounted(r.drive);
    state = FindState{};
    state.drive = r.drive;
    state.pattern = r.name;
    state.attributes = attributes;
    state.directory = r.parent;
    state.nextIndex = 0;
    if (!Search(m, state, found)) Fail(kNoMoreFiles);
    call.Commit();
}

void FileSystem::FindNext(FindState& state, DirEntry& found) {
    Call call(*this);
    if (!DriveExists(state.drive)) Fail(kNoMoreFiles);
    Mount& m = Mounted(state.drive);
    if (state.directory != 0 && !m.fat->IsCluster(state.directory)) Fail(kNoMoreFiles);
    if (!Search(m, state, found)) Fail(kNoMoreFiles);
    call.Commit();
}

}  // namespace machine::dos
