#pragma once
// The FAT file system of one logical drive, as DOS sees it during one call:
// the layout of the medium, the sectors it reads and writes (held only for
// the length of the call, then written back, so nothing stale outlives it),
// and the file allocation table with 12-, 16- or 32-bit entries.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "machine/drives/Drives.h"
#include "machine/drives/VolumeLayout.h"
#include "platform/DosRecords.h"

namespace machine::dos {

// The part of the disk a device error happened in (bits 1-2 of AH for INT 24h).
enum class Area : uint8_t { System = 0, Fat = 1, Directory = 2, Data = 3 };

// What the critical-error handler answered.
enum class Answer : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

struct CriticalError {
    int drive = 0;  // 0 = A
    bool write = false;
    Area area = Area::Data;
    DeviceError error = DeviceError::GeneralFailure;
};

// Asks what to do about a device error. Abort does not return (the handler
// ends the program itself).
using CriticalHandler = std::function<Answer(const CriticalError&)>;

// Ends the DOS call being served with an error code (carry set, AX = code).
struct DosFailure {
    platform::DosError code;
};

// Sectors of the system area, the FAT and directories of one drive as DOS
// last read or wrote them, kept from one call to the next so that the
// sectors every call looks at again (boot sector, FAT, the directories on a
// path) cost no read of the drive. They are good only while nothing but DOS
// has written to any drive and the medium is the same: `writes` is the
// machine's count of sector writes they agree with (FileSystem checks it
// when a call mounts the drive). File data is never kept.
struct KeptSectors {
    static constexpr size_t kMaxSectors = 8192;
    using Sectors = std::unordered_map<uint32_t, std::vector<uint8_t>>;
    uint64_t writes = ~uint64_t(0);
    uint32_t generation = 0;
    Sectors sectors;
    // Entries of sectors let go of, with their buffers, for the next ones
    // to be kept: a new medium in the drive (a fuzzer puts one in for
    // every run) then costs no allocation per sector. Kept and spare
    // together never outnumber kMaxSectors.
    std::vector<Sectors::node_type> spare;
    void Clear() {
        writes = ~uint64_t(0);
        while (!sectors.empty()) spare.push_back(sectors.extract(sectors.begin()));
    }
};

// Sectors of one drive, read and written during one DOS call. Reads go to
// the drive the first time a sector is needed; changes are held until
// Flush, which writes data sectors (and the sectors of directory clusters
// taken in this call, which nothing on the disk points at yet), then every
// copy of changed FAT sectors, then directory sectors. A call that only
// gives clusters back (a delete, a file truncated to nothing) writes its
// directory sectors before the FAT instead, so that no entry is left
// pointing at clusters already free for the next file. A device error asks
// the critical-error handler.
// Sector buffers that calls give back for the next calls to take: every
// call mounts afresh, and without them each of its sectors would cost an
// allocation.
struct CallMemory {
    std::vector<std::vector<uint8_t>> sectors;
    std::vector<std::vector<uint8_t>> runs;  // the byte buffers of OverwriteRun's runs
};

class SectorCache {
public:
    // `runBuffer` is where consecutive sectors are put together for one
    // write; it outlives the call, so its memory is reused from call to call.
    // Reads look in `kept` first, when given, and what the drive delivers
    // or is written outside the file data goes into it.
    // Its memory comes from `memory` when given, and its sector buffers go
    // back there when the cache goes.
    SectorCache(LogicalDrive& drive, int driveNumber, const CriticalHandler& handler,
                std::vector<uint8_t>& runBuffer, KeptSectors* kept = nullptr,
                CallMemory* memory = nullptr);
    ~SectorCache();
    SectorCache(const SectorCache&) = delete;
    SectorCache& operator=(const SectorCache&) = delete;

    // The FAT copies: a change to a sector of the first copy is written to
    // each of them.
    void SetFatCopies(uint32_t firstFatSector, uint32_t sectorsPerFat, uint8_t fatCount);

    std::vector<uint8_t>& Get(uint32_t sector, Area area);
    // A sector about to be overwritten whole: not read first. It belongs
    // to a cluster taken in this call, so it is written before the FAT that
    // links it.
    std::vector<uint8_t>& Overwrite(uint32_t sector, Area area);
    void MarkDirty(uint32_t sector);
    // Sectors of file data overwritten from `length` bytes (a last part
    // sector is filled up with zeros): kept together as one run (joined to
    // the run before when they follow it on the disk) and written in the
    // data pass as one request, like sectors from Overwrite, without a
    // buffer for each sector. False, with nothing held, when one of them is
    // held already in this call.
    bool OverwriteRun(uint32_t sector, uint32_t length, const uint8_t* bytes);
    // What the FAT did in this call: clusters taken, clusters given back.
    void NoteAllocated() { allocated_ = true; }
    void NoteFreed() { freed_ = true; }
    void Flush();

    // Reads a sector straight from the drive, outside the cache.
    void ReadDirect(uint32_t sector, uint8_t* buffer, Area area);
    // Reads `count` consecutive data sectors in one request to the drive,
    // outside the cache. False, with nothing promised of the buffer, when
    // one of them is held in this call (it may be changed) or the drive
    // reports an error: the caller then takes them one at a time through
    // Get, which asks the critical-error handler.
    bool ReadRun(uint32_t sector, uint32_t count, uint8_t* buffer);

    uint16_t bytesPerSector() const { return bytesPerSector_; }
    int driveNumber() const { return driveNumber_; }
    LogicalDrive& drive() { return drive_; }

private:
    struct Entry {
        std::vector<uint8_t> data;
        Area area = Area::Data;
        bool dirty = false;
        bool fresh = false;  // from Overwrite: written in the data pass
    };
    // Consecutive data sectors from OverwriteRun.
    struct Run {
        uint32_t sector = 0;
        uint32_t count = 0;
        std::vector<uint8_t> bytes;
    };
    // Whether a run holds one of `count` sectors from `sector`.
    bool InRun(uint32_t sector, uint32_t count) const;
    // A sector buffer for a new entry: a spare one when there is one.
    std::vector<uint8_t> TakeBuffer();
    // Turns the run that holds `sector`, if one does, into sectors held one
    // by one, for a call that goes on to read or change part of it.
    void Unrun(uint32_t sector);
    void WriteHeldRun(const Run& run);
    // Drops the runs, their buffers back to the call memory.
    void GiveBackRuns();
    void Transfer(uint32_t sector, uint8_t* buffer, Area area, bool write);
    // A sector that reached or came from the drive: a kept copy follows
    // it; one of the system area, FAT or directories is kept from now on.
    void Keep(uint32_t sector, const uint8_t* bytes, Area area);
    using Entries = std::map<uint32_t, Entry>;
    // Writes the dirty sectors that follow `first` without a gap as one
    // request; returns the last of them.
    template <class InPass>
    Entries::iterator WriteRun(Entries::iterator first, InPass inPass);

    LogicalDrive& drive_;
    int driveNumber_;
    const CriticalHandler& handler_;
    uint16_t bytesPerSector_;
    CallMemory* memory_;
    Entries entries_;
    std::vector<Run> runs_;
    // The sector Get returned last (map nodes never move or go away).
    uint32_t lastSector_ = 0;
    std::vector<uint8_t>* last_ = nullptr;
    std::vector<uint8_t>& run_;  // WriteRun's buffer
    KeptSectors* kept_;
    uint32_t firstFatSector_ = 0;
    uint32_t sectorsPerFat_ = 0;
    uint8_t fatCount_ = 0;
    bool allocated_ = false;
    bool freed_ = false;
};

// The file allocation table of a mounted volume: 12-, 16- or 32-bit
// entries (28 bits of which number clusters on FAT32: the top 4 bits of an
// entry are kept as they are when it is written). Entries are read from the
// active copy (the first, unless a FAT32 volume's flags turn mirroring off)
// and changes go to every copy that the cache was told of.
class Fat {
public:
    Fat(SectorCache& cache, const Bpb& bpb);

    const Bpb& bpb() const { return bpb_; }
    // The entry of a cluster (2..maxCluster); on FAT32 its 28-bit number.
    uint32_t Entry(uint32_t cluster);
    void SetEntry(uint32_t cluster, uint32_t value);
    bool IsCluster(uint32_t value) const { return value >= 2 && value <= maxCluster_; }
    uint32_t EndMark() const { return bits_ == 32 ? 0x0FFFFFFF : bits_ == 16 ? 0xFFFF : 0x0FFF; }
    // Whether an entry ends a chain properly (an end mark, not a bad mark).
    bool EndsChain(uint32_t value) const {
        return value >= (bits_ == 32 ? 0x0FFFFFF8u : bits_ == 16 ? 0xFFF8u : 0x0FF8u);
    }
    uint32_t FirstSector(uint32_t cluster) const {
        return firstDataSector_ + (cluster - 2) * uint32_t(bpb_.sectorsPerCluster);
    }
    uint32_t maxCluster() const { return maxCluster_; }

    // Follows a chain from its first cluster, calling visit(cluster, index)
    // until it returns false. Ends at an end mark, a bad-cluster mark, a
    // free or out-of-range entry, or after as many steps as the volume has
    // clusters, so a damaged FAT can neither loop nor lead outside it.
    template <class Visit>
    void Walk(uint32_t start, Visit visit) {
        uint32_t cluster = start;
        for (uint32_t index = 0; IsCluster(cluster) && index < maxCluster_ - 1u; ++index) {
            if (!visit(cluster, index)) return;
            cluster = Entry(cluster);
        }
    }
    // The index-th cluster of a chain, or 0 when the chain is shorter.
    uint32_t ClusterAt(uint32_t start, uint32_t index);
    uint32_t LastCluster(uint32_t start);

    // Finds a free cluster from `hint` on (wrapping), marks it as the end of
    // a chain and returns it; 0 when the disk is full.
    uint32_t Allocate(uint32_t hint);
    // Frees every cluster of a chain.
    void FreeChain(uint32_t start);
    // Counts the free entries, reading the FAT a stretch of sectors at a
    // time into one buffer (a FAT of millions of entries is never held).
    uint32_t FreeClusters();

    // What this call did to the count of free clusters (taken: negative),
    // and the cluster taken last (0: none).
    int64_t freeChange() const { return freeChange_; }
    uint32_t lastAllocated() const { return lastAllocated_; }

private:
    uint8_t& Byte(uint32_t offset, bool forWrite);
    // Counts the free 32-bit entries in `bytes`, the first of which is the
    // entry of cluster `firstEntry`.
    uint32_t CountFree(const uint8_t* bytes, uint32_t length, uint32_t firstEntry,
                       uint32_t lastEntry);

    SectorCache& cache_;
    Bpb bpb_;
    // What every entry lookup asks, worked out once from the block.
    uint32_t maxCluster_;
    unsigned bits_;
    uint32_t fatStart_;  // the first sector of the copy that is read
    uint32_t firstDataSector_;
    int64_t freeChange_ = 0;
    uint32_t lastAllocated_ = 0;
};

}  // namespace machine::dos
