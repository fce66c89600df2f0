/*
 * SectorCache stands between the FAT code and one LogicalDrive. It holds each sector read or
 * written during a call in entries_ and collects whole-sector file data in runs. It copies FAT,
 * directory and system sectors into a KeptSectors map that outlives it, and passes its buffers to
 * CallMemory for later caches. Every single-sector drive access goes through Transfer, which
 * leaves each failure to the critical-error handler. Flush writes dirty sectors back one area at a
 * time. Fat reads and writes 12-, 16- and 32-bit entries through the cache's Get and MarkDirty. It
 * also allocates and frees clusters, reporting each change to the cache so that Flush can pick its
 * order.
 */
#include "machine/dos/Fat.h"

#include <algorithm>
#include <cstring>

#include "machine/drives/VolumeLayout.h"

namespace machine::dos {

// ---------------------------------------------------------------------------

SectorCache::SectorCache(LogicalDrive& drive, int driveNumber, const CriticalHandler& handler,
                         std::vector<uint8_t>& runBuffer, KeptSectors* kept, CallMemory* memory)
    : drive_(drive),
      driveNumber_(driveNumber),
      handler_(handler),
      bytesPerSector_(drive.bytesPerSector()),
      memory_(memory),
      run_(runBuffer),
      kept_(kept) {
    // A zero sector size would make the division in OverwriteRun divide by zero and make every
    // copy empty.
    if (bytesPerSector_ == 0) bytesPerSector_ = 512;
}

namespace {
// A few calls' worth of sector and run buffers is kept for the next calls.
constexpr size_t kKeptSpares = 256;
}  // namespace

// Nothing is written here, so dirty entries that were not flushed are dropped. Each kind of buffer
// is given back only up to kKeptSpares, so the next cache's TakeBuffer can reuse its capacity.
SectorCache::~SectorCache() {
    if (!memory_) return;
    GiveBackRuns();
    for (auto& [sector, entry] : entries_) {
        if (memory_->sectors.size() >= kKeptSpares) break;
        if (entry.data.capacity() != 0) memory_->sectors.push_back(std::move(entry.data));
    }
}

void SectorCache::GiveBackRuns() {
    for (Run& run : runs_)
        if (memory_ && memory_->runs.size() < kKeptSpares)
            memory_->runs.push_back(std::move(run.bytes));
    runs_.clear();
}

// Returns an empty vector when no buffer is kept. Callers size the result themselves.
std::vector<uint8_t> SectorCache::TakeBuffer() {
    if (!memory_ || memory_->sectors.empty()) return {};
    std::vector<uint8_t> buffer = std::move(memory_->sectors.back());
    memory_->sectors.pop_back();
    return buffer;
}

// Flush writes any dirty sector in [firstFatSector, firstFatSector + sectorsPerFat) to all
// fatCount copies.
void SectorCache::SetFatCopies(uint32_t firstFatSector, uint32_t sectorsPerFat, uint8_t fatCount) {
    firstFatSector_ = firstFatSector;
    sectorsPerFat_ = sectorsPerFat;
    fatCount_ = fatCount;
}

// The drive is checked first, so an absent drive reports NotReady even for a sector beyond the
// end. Retry repeats the whole attempt. Ignore zero-fills a read and leaves a write undone. Any
// other answer throws DosFailure.
void SectorCache::Transfer(uint32_t sector, uint8_t* buffer, Area area, bool write) {
    for (;;) {
        // Nothing beyond the end of the medium is ever asked of the drive.
        IoStatus status = IoStatus::Fail(DeviceError::SectorNotFound);
        if (!drive_.present()) status = IoStatus::Fail(DeviceError::NotReady);
        else if (sector < drive_.sectorCount()) {
            // Kept copies serve only reads. A write always reaches the drive, and Keep then
            // refreshes the copy.
            if (!write && kept_) {
                auto found = kept_->sectors.find(sector);
                if (found != kept_->sectors.end()) {
                    std::memcpy(buffer, found->second.data(), bytesPerSector_);
                    return;
                }
            }
            status = write ? drive_.Write(sector, 1, buffer) : drive_.Read(sector, 1, buffer);
            if (status) Keep(sector, buffer, area);
        }
        if (status) return;
        Answer answer = handler_(CriticalError{driveNumber_, write, area, status.error});
        if (answer == Answer::Retry) continue;
        if (answer == Answer::Ignore) {
            if (!write) std::memset(buffer, 0, bytesPerSector_);
            return;
        }
        throw DosFailure{platform::DosError::FailedOnCriticalError};
    }
}

// A kept copy is always refreshed, even from the Data area, so it never goes stale. New sectors
// are added only outside the Data area and below kMaxSectors.
void SectorCache::Keep(uint32_t sector, const uint8_t* bytes, Area area) {
    if (!kept_) return;
    auto found = kept_->sectors.find(sector);
    if (found != kept_->sectors.end()) {
        std::memcpy(found->second.data(), bytes, bytesPerSector_);
        return;
    }
    if (area == Area::Data || kept_->sectors.size() >= KeptSectors::kMaxSectors) return;
    if (kept_->spare.empty()) {
        kept_->sectors.emplace(sector, std::vector<uint8_t>(bytes, bytes + bytesPerSector_));
        return;
    }
    // Spare map nodes are re-keyed and reinserted, so no new node is allocated.
    KeptSectors::Sectors::node_type node = std::move(kept_->spare.back());
    kept_->spare.pop_back();
    node.key() = sector;
    node.mapped().assign(bytes, bytes + bytesPerSector_);
    kept_->sectors.insert(std::move(node));
}

std::vector<uint8_t>& SectorCache::Get(uint32_t sector, Area area) {
    // FAT walks ask for the same sector byte after byte: remember the last.
    if (last_ && lastSector_ == sector) return *last_;
    // A sector inside a pending run becomes an entry first, so the read sees the run's bytes and
    // not the drive's.
    if (!runs_.empty()) Unrun(sector);
    auto found = entries_.find(sector);
    if (found == entries_.end()) {
        Entry entry;
        entry.data = TakeBuffer();
        entry.data.assign(bytesPerSector_, 0);
        entry.area = area;
        Transfer(sector, entry.data.data(), area, false);
        found = entries_.emplace(sector, std::move(entry)).first;
    }
    lastSector_ = sector;
    last_ = &found->second.data;
    return *last_;
}

// Meant for a sector the caller will fill entirely, so the drive is not read. Fresh entries are
// flushed in the Data pass whatever their area. The entry is written only once MarkDirty is
// called.
std::vector<uint8_t>& SectorCache::Overwrite(uint32_t sector, Area area) {
    if (!runs_.empty()) Unrun(sector);
    Entry& entry = entries_[sector];
    if (entry.data.capacity() == 0) entry.data = TakeBuffer();
    entry.data.assign(bytesPerSector_, 0);
    entry.area = area;
    entry.fresh = true;
    return entry.data;
}

void SectorCache::MarkDirty(uint32_t sector) {
    auto found = entries_.find(sector);
    if (found != entries_.end()) found->second.dirty = true;
}

// Refused for sectors already held or in a run, and the caller then goes through entries. Data
// extends the last run only when it directly follows it. Example with 512-byte sectors: a length
// of 1300 takes 3 sectors, and 236 zero bytes pad the last one.
bool SectorCache::OverwriteRun(uint32_t sector, uint32_t length, const uint8_t* bytes) {
    if (length == 0) return false;
    const uint32_t count = (length + bytesPerSector_ - 1) / bytesPerSector_;
    auto held = entries_.lower_bound(sector);
    if ((held != entries_.end() && held->first < sector + count) || InRun(sector, count))
        return false;
    if (runs_.empty() || runs_.back().sector + runs_.back().count != sector) {
        runs_.push_back(Run{sector, 0, {}});
        if (memory_ && !memory_->runs.empty()) {
            runs_.back().bytes = std::move(memory_->runs.back());
            runs_.back().bytes.clear();
            memory_->runs.pop_back();
        }
    }
    Run& run = runs_.back();
    run.bytes.insert(run.bytes.end(), bytes, bytes + length);
    run.bytes.resize(run.bytes.size() + (size_t(count) * bytesPerSector_ - length), 0);
    run.count += count;
    return true;
}

bool SectorCache::InRun(uint32_t sector, uint32_t count) const {
    for (const Run& run : runs_)
        if (sector < run.sector + run.count && run.sector < sector + count) return true;
    return false;
}

// The whole run holding the sector becomes dirty, fresh Data entries. Other runs stay as they are.
void SectorCache::Unrun(uint32_t sector) {
    for (auto run = runs_.begin(); run != runs_.end(); ++run) {
        if (sector < run->sector || sector >= run->sector + run->count) continue;
        for (uint32_t i = 0; i < run->count; ++i) {
            Entry& entry = entries_[run->sector + i];
            if (entry.data.capacity() == 0) entry.data = TakeBuffer();
            const uint8_t* from = run->bytes.data() + size_t(i) * bytesPerSector_;
            entry.data.assign(from, from + bytesPerSector_);
            entry.area = Area::Data;
            entry.fresh = true;
            entry.dirty = true;
        }
        // The loop returns right after erase, so the erased iterator is never advanced.
        runs_.erase(run);
        return;
    }
}

// The single request is tried only when the run lies within the medium. On success, Keep only
// refreshes sectors that are already kept. On failure, Transfer sends each sector to the handler,
// including sectors beyond the end.
void SectorCache::WriteHeldRun(const Run& run) {
    // One request; when it fails, sector by sector, so that each failing
    // sector is reported on its own.
    const bool whole = drive_.present() && run.sector < drive_.sectorCount() &&
                       run.count <= drive_.sectorCount() - run.sector &&
                       drive_.Write(run.sector, run.count, run.bytes.data());
    std::vector<uint8_t> one;
    for (uint32_t i = 0; i < run.count; ++i) {
        const uint8_t* bytes = run.bytes.data() + size_t(i) * bytesPerSector_;
        if (whole) {
            Keep(run.sector + i, bytes, Area::Data);
            continue;
        }
        one.assign(bytes, bytes + bytesPerSector_);
        Transfer(run.sector + i, one.data(), Area::Data, true);
    }
}

// Reads into the caller's buffer without creating an entry, so large scans do not fill entries_. A
// held entry wins because it may be newer than the drive.
void SectorCache::ReadDirect(uint32_t sector, uint8_t* buffer, Area area) {
    if (!runs_.empty()) Unrun(sector);
    auto found = entries_.find(sector);
    if (found != entries_.end()) {
        std::memcpy(buffer, found->second.data.data(), bytesPerSector_);
        return;
    }
    Transfer(sector, buffer, area, false);
}

// One multi-sector read that skips both kept copies and the handler. It is refused when any sector
// is held or in a run, since the drive's bytes may be stale. False tells the caller to read sector
// by sector.
bool SectorCache::ReadRun(uint32_t sector, uint32_t count, uint8_t* buffer) {
    if (count == 0 || !drive_.present() || sector >= drive_.sectorCount() ||
        count > drive_.sectorCount() - sector)
        return false;
    auto held = entries_.lower_bound(sector);
    if (held != entries_.end() && held->first < sector + count) return false;
    if (InRun(sector, count)) return false;
    return bool(drive_.Read(sector, count, buffer));
}

void SectorCache::Flush() {
    // Data first, then the FAT (every copy), then the directories, so that
    // a directory entry never points at a chain that is not yet written, and
    // no chain at a directory cluster that is not. When clusters were only
    // given back, the entries that let go of them are written before the
    // FAT frees them: an interruption leaves lost clusters, never an entry
    // whose chain another file may take next.
    const bool onlyFreed = freed_ && !allocated_;
    allocated_ = freed_ = false;
    // The flags are cleared here, so the order chosen holds only for the changes since the last
    // Flush.
    const Area first = onlyFreed ? Area::Directory : Area::Fat;
    const Area second = onlyFreed ? Area::Fat : Area::Directory;
    for (Area pass : {Area::Data, first, second, Area::System}) {
        auto inPass = [&](const Entry& e) {
            // Fresh entries, meaning whole sectors from Overwrite or from runs, are written with
            // the data.
            return e.dirty && (e.fresh ? Area::Data : e.area) == pass;
        };
        if (pass == Area::Data) {
            for (const Run& run : runs_) WriteHeldRun(run);
            GiveBackRuns();
        }
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            auto& [sector, entry] = *it;
            if (!inPass(entry)) continue;
            bool inFirstFat =
                sector >= firstFatSector_ && sector < firstFatSector_ + sectorsPerFat_;
            if (pass == Area::Fat && inFirstFat) {
                entry.dirty = false;
                // Example with the first FAT at sector 1, 9 sectors per FAT and 2 copies: dirty
                // sector 3 is written to sectors 3 and 12.
                for (uint8_t copy = 0; copy < fatCount_; ++copy)
                    Transfer(sector + copy * sectorsPerFat_, entry.data.data(), entry.area, true);
                continue;
            }
            if (pass == Area::Data) {
                // WriteRun returns the last sector it wrote, and the loop's increment moves past
                // it.
                it = WriteRun(it, inPass);
                continue;
            }
            entry.dirty = false;
            Transfer(sector, entry.data.data(), entry.area, true);
        }
    }
}

// Gathers up to 128 consecutive sectors in the same pass, stopping at the end of the medium. Dirty
// data at sectors 200, 201, 202 and 205 gives one 3-sector request and returns 202. Sector 205
// then goes alone through Transfer, because a single sector never takes the multi-sector path.
template <class InPass>
SectorCache::Entries::iterator SectorCache::WriteRun(Entries::iterator first, InPass inPass) {
    // Consecutive sectors of a file go to the drive as one request; a
    // request that fails is repeated sector by sector, so each failing
    // sector is reported on its own.
    constexpr uint32_t kLongestRun = 128;  // 64 KB of 512-byte sectors
    auto last = first;
    for (auto next = std::next(first);
         next != entries_.end() && next->first == last->first + 1 && inPass(next->second) &&
         next->first < drive_.sectorCount() && next->first - first->first < kLongestRun;
         ++next)
        last = next;
    uint32_t count = last->first - first->first + 1;
    run_.resize(size_t(count) * bytesPerSector_);
    uint8_t* to = run_.data();
    for (auto it = first;; ++it) {
        std::memcpy(to, it->second.data.data(), bytesPerSector_);
        to += bytesPerSector_;
        if (it == last) break;
    }
    bool whole = count > 1 && drive_.present() && drive_.Write(first->first, count, run_.data());
    for (auto it = first;; ++it) {
        it->second.dirty = false;
        if (whole) Keep(it->first, it->second.data.data(), it->second.area);
        else Transfer(it->first, it->second.data.data(), it->second.area, true);
        if (it == last) break;
    }
    return last;
}

// ---------------------------------------------------------------------------

Fat::Fat(SectorCache& cache, const Bpb& bpb)
    : cache_(cache),
      bpb_(bpb),
      maxCluster_(bpb.maxCluster()),
      bits_(bpb.entryBits()),
      fatStart_(bpb.reservedSectors + uint32_t(bpb.activeFat()) * bpb.sectorsPerFat),
      firstDataSector_(bpb.firstDataSector()) {}

// Offsets count from the start of the active FAT. With 512-byte sectors, offset 1000 is byte 488
// of the second FAT sector.
uint8_t& Fat::Byte(uint32_t offset, bool forWrite) {
    uint32_t sector = fatStart_ + offset / bpb_.bytesPerSector;
    std::vector<uint8_t>& data = cache_.Get(sector, Area::Fat);
    if (forWrite) cache_.MarkDirty(sector);
    return data[offset % bpb_.bytesPerSector];
}

uint32_t Fat::Entry(uint32_t cluster) {
    // Clusters above maxCluster_ read as 0, the free mark.
    if (cluster > maxCluster_) return 0;
    if (bits_ == 32) {
        // Four bytes never straddle two sectors: one lookup.
        const uint32_t offset = cluster * 4;
        const uint8_t* b = &Byte(offset, false);
        return uint32_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24) &
               platform::kFat32EntryMask;
    }
    if (bits_ == 16) {
        uint32_t offset = cluster * 2;
        return uint16_t(Byte(offset, false) | Byte(offset + 1, false) << 8);
    }
    // Each 12-bit entry starts at cluster × 1.5. Cluster 2 uses bytes 3 and 4 and takes the low 12
    // bits. Cluster 3 uses bytes 4 and 5 and takes the top 12 bits.
    uint32_t offset = cluster + cluster / 2u;
    uint16_t pair = uint16_t(Byte(offset, false) | Byte(offset + 1, false) << 8);
    return (cluster & 1) ? uint16_t(pair >> 4) : uint16_t(pair & 0x0FFF);
}

void Fat::SetEntry(uint32_t cluster, uint32_t value) {
    if (cluster < 2 || cluster > maxCluster_) return;
    if (bits_ == 32) {
        uint8_t* b = &Byte(cluster * 4, true);
        // The top four bits already stored in the entry are kept.
        value = (value & platform::kFat32EntryMask) | (uint32_t(b[3] & 0xF0) << 24);
        b[0] = uint8_t(value);
        b[1] = uint8_t(value >> 8);
        b[2] = uint8_t(value >> 16);
        b[3] = uint8_t(value >> 24);
        return;
    }
    if (bits_ == 16) {
        uint32_t offset = cluster * 2;
        Byte(offset, true) = uint8_t(value);
        Byte(offset + 1, true) = uint8_t(value >> 8);
        return;
    }
    value &= 0x0FFF;
    uint32_t offset = cluster + cluster / 2u;
    uint8_t& low = Byte(offset, true);
    // An odd cluster shares the low nibble of its first byte with the entry before it. Writing
    // ABCh to cluster 3 sets byte 4 to (old & 0Fh) | C0h and byte 5 to ABh.
    if (cluster & 1) {
        low = uint8_t((low & 0x0F) | (value << 4));
        Byte(offset + 1, true) = uint8_t(value >> 4);
    } else {
        low = uint8_t(value);
        uint8_t& high = Byte(offset + 1, true);
        high = uint8_t((high & 0xF0) | (value >> 8));
    }
}

// Gives 0 when the chain ends before `index`.
uint32_t Fat::ClusterAt(uint32_t start, uint32_t index) {
    uint32_t found = 0;
    Walk(start, [&](uint32_t cluster, uint32_t at) {
        if (at < index) return true;
        found = cluster;
        return false;
    });
    return found;
}

uint32_t Fat::LastCluster(uint32_t start) {
    uint32_t last = 0;
    Walk(start, [&](uint32_t cluster, uint32_t) {
        last = cluster;
        return true;
    });
    return last;
}

// The scan starts at the hint and wraps over clusters 2 to maxCluster_. With maxCluster_ 10 and
// hint 9 it tries 9, 10, 2, 3 and so on. The new cluster ends its own chain, so the caller must
// link it. Gives 0 when no cluster is free.
uint32_t Fat::Allocate(uint32_t hint) {
    uint32_t count = maxCluster_ - 1u;
    if (count == 0) return 0;
    if (!IsCluster(hint)) hint = 2;
    // The first cluster of a FAT32 root is never handed out, even when a
    // damaged FAT marks it free: the root would be overwritten by a file.
    const uint32_t root = bpb_.fat32 ? bpb_.rootCluster : 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t cluster = 2 + (hint - 2 + i) % count;
        if (cluster != root && Entry(cluster) == 0) {
            SetEntry(cluster, EndMark());
            cache_.NoteAllocated();
            --freeChange_;
            lastAllocated_ = cluster;
            return cluster;
        }
    }
    return 0;
}

// The chain is listed in full before any entry is cleared, so clearing never changes the links
// being followed. NoteFreed is called only when something was actually freed.
void Fat::FreeChain(uint32_t start) {
    std::vector<uint32_t> chain;
    Walk(start, [&](uint32_t cluster, uint32_t) {
        chain.push_back(cluster);
        return true;
    });
    for (uint32_t cluster : chain) SetEntry(cluster, 0);
    freeChange_ += int64_t(chain.size());
    if (!chain.empty()) cache_.NoteFreed();
}

// For FAT32 entries only. An entry is free when its low 28 bits are zero. Clusters 0 and 1 are
// skipped, and counting stops past lastEntry.
uint32_t Fat::CountFree(const uint8_t* bytes, uint32_t length, uint32_t firstEntry,
                        uint32_t lastEntry) {
    uint32_t free = 0;
    const uint32_t width = 4;
    const uint32_t entries = length / width;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t cluster = firstEntry + i;
        if (cluster < 2) continue;
        if (cluster > lastEntry) break;
        const uint8_t* e = bytes + size_t(i) * width;
        if ((e[0] | e[1] | e[2] | (e[3] & 0x0F)) == 0) ++free;
    }
    return free;
}

uint32_t Fat::FreeClusters() {
    uint32_t free = 0;
    if (bits_ == 32) {
        // A FAT of millions of entries: a stretch of sectors at a time into
        // one buffer, through the sectors this call holds where it holds
        // them, so that it is never held whole.
        constexpr uint32_t kStretch = 64;
        const uint32_t bps = bpb_.bytesPerSector;
        const uint32_t perSector = bps / 4;
        // Enough sectors to cover entries 0 to maxCluster_. With 512-byte sectors and maxCluster_
        // 1000 that is 8 sectors, and CountFree ignores entries 1001 to 1023.
        const uint32_t sectors = maxCluster_ / perSector + 1;
        std::vector<uint8_t> buffer(size_t(kStretch) * bps);
        for (uint32_t at = 0; at < sectors; at += kStretch) {
            const uint32_t count = std::min(kStretch, sectors - at);
            if (!cache_.ReadRun(fatStart_ + at, count, buffer.data()))
                for (uint32_t i = 0; i < count; ++i)
                    cache_.ReadDirect(fatStart_ + at + i, buffer.data() + size_t(i) * bps,
                                      Area::Fat);
            free += CountFree(buffer.data(), count * bps, at * perSector, maxCluster_);
        }
        return free;
    }
    if (bits_ == 16) {
        // 16-bit entries never straddle two sectors: a sector at a time.
        const uint32_t perSector = bpb_.bytesPerSector / 2u;
        for (uint32_t cluster = 2; cluster <= maxCluster_;) {
            const uint32_t offset = cluster * 2;
            const std::vector<uint8_t>& data =
                cache_.Get(fatStart_ + offset / bpb_.bytesPerSector, Area::Fat);
            // The last cluster whose entry lies in this sector. With 512-byte sectors, cluster 2
            // gives 255 and cluster 256 gives 511.
            const uint32_t last =
                std::min<uint32_t>(maxCluster_, cluster - offset / 2 % perSector + perSector - 1);
            for (uint32_t at = offset % bpb_.bytesPerSector; cluster <= last; ++cluster, at += 2)
                if (data[at] == 0 && data[at + 1] == 0) ++free;
        }
        return free;
    }
    // 12-bit entries: straight from the sector that holds both bytes of
    // one, through Entry for the few that straddle two sectors.
    const uint32_t bytes = bpb_.bytesPerSector;
    const std::vector<uint8_t>* data = nullptr;
    uint32_t dataSector = 0;
    for (uint32_t cluster = 2; cluster <= maxCluster_; ++cluster) {
        const uint32_t offset = cluster + cluster / 2;
        const uint32_t sector = offset / bytes;
        // The entry straddles two sectors when its second byte lies in the next one. With 512-byte
        // sectors, cluster 341 sits at offset 511, so Entry reads it.
        if ((offset + 1) / bytes != sector) {
            if (Entry(cluster) == 0) ++free;
            continue;
        }
        if (!data || sector != dataSector) {
            data = &cache_.Get(fatStart_ + sector, Area::Fat);
            dataSector = sector;
        }
        const uint32_t at = offset % bytes;
        const uint16_t pair = uint16_t((*data)[at] | (*data)[at + 1] << 8);
        if (((cluster & 1) ? pair >> 4 : pair & 0x0FFF) == 0) ++free;
    }
    return free;
}

}  // namespace machine::dos
