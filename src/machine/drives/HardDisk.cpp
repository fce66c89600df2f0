#include "machine/drives/HardDisk.h"

#include <algorithm>
#include <set>

#include "machine/drives/VolumeKind.h"
#include "machine/drives/VolumeLayout.h"

namespace machine {

namespace {

using platform::ForeignVolume;
using platform::PartitionEntry;

// Logical drives followed in one extended partition: more than DOS has
// letters for, so a chain of tables that loops ends.
constexpr int kMaxLogicalDrives = 32;

// A partition as a table describes it (sectors from the start of the disk).
struct Place {
    // "partition 2", "logical drive 1 of partition 3"
    const char* kind = "partition";
    int number = 0;
    std::string of;
    uint8_t type = 0;
    uint8_t status = 0;
    uint64_t start = 0, count = 0;
    bool logical = false;
    uint64_t End() const { return start + count; }
};

// The partition table of a sector: its four entries, or nothing when the
// sector holds no table (no 55h AAh mark, or a status byte that is neither
// 00h nor 80h).
std::optional<std::vector<PartitionEntry>> TableOf(const uint8_t* sector) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
    std::vector<PartitionEntry> entries;
    for (uint32_t i = 0; i < platform::kPartitionEntries; ++i) {
        const auto& e = platform::RecordAt<PartitionEntry>(
            sector + platform::kPartitionTableOffset + i * sizeof(PartitionEntry));
        if (e.status != 0x00 && e.status != 0x80) return std::nullopt;
        entries.push_back(e);
    }
    return entries;
}

bool Used(const PartitionEntry& e) { return e.type != 0 && e.sectors != 0; }

std::string Range(const Place& p) {
    return std::to_string(p.start) + "-" + std::to_string(p.End() - 1);
}

// The logical drives of the extended partition `container`, in the order
// of its chain of tables.
std::vector<Place> LogicalDrives(const HardDisk& disk, const Place& container) {
    std::vector<Place> found;
    std::set<uint64_t> seen;
    uint64_t table = container.start;
    const uint64_t imageSectors = disk.size() / 512;
    for (int n = 1; n <= kMaxLogicalDrives; ++n) {
        uint8_t sector[512];
        if (table >= imageSectors || !seen.insert(table).second ||
            !disk.Read(table * 512, sector, sizeof sector))
            break;
        auto entries = TableOf(sector);
        if (!entries) break;
        const PartitionEntry& drive = (*entries)[0];
        const PartitionEntry& next = (*entries)[1];
        if (Used(drive) && !platform::IsExtendedPartition(drive.type)) {
            Place p;
            p.kind = "logical drive";
            p.number = int(found.size() + 1);
            p.of = " of partition " + std::to_string(container.number);
            p.type = drive.type;
            p.start = table + drive.firstSector;
            p.count = drive.sectors;
            p.logical = true;
            found.push_back(p);
        }
        if (!Used(next) || !platform::IsExtendedPartition(next.type)) break;
        table = container.start + next.firstSector;
    }
    return found;
}

// Why two places may not both be used, or "".
std::string Overlap(const std::string& path, const std::vector<Place>& places) {
    for (size_t a = 0; a < places.size(); ++a) {
        for (size_t b = a + 1; b < places.size(); ++b) {
            const Place& x = places[a];
            const Place& y = places[b];
            if (x.start < y.End() && y.start < x.End())
                return path + ": " + x.kind + "s " + std::to_string(x.number) + " and " +
                       std::to_string(y.number) + x.of + " overlap (sectors " + Range(x) + " and " +
                       Range(y) + ")";
        }
    }
    return "";
}

// Whether the volume at `firstByte` has a FAT32 boot sector DOS can read.
bool HoldsFat32(const HardDisk& disk, uint64_t firstByte) {
    uint8_t boot[512];
    if (!disk.Read(firstByte, boot, sizeof boot)) return false;
    auto bpb = ParseBpb({boot, 512});
    return bpb && bpb->fat32;
}

// The whole disk as one foreign volume.
HardDisk::Volume WholeDisk(const HardDisk& disk, const VolumeKind& kind) {
    HardDisk::Volume v;
    v.sectors = uint32_t(std::min<uint64_t>(disk.size() / 512, 0xFFFFFFFFu));
    v.rank = HardDisk::Rank::Foreign;
    v.foreign = kind.kind;
    v.foreignName = kind.name;
    return v;
}

// The volumes a disk holds (none when none is found); `error` is set when
// the partition table has partitions that overlap.
std::vector<HardDisk::Volume> FindVolumes(const HardDisk& disk, std::string& error, bool fat32) {
    std::vector<HardDisk::Volume> found;
    uint8_t first[512];
    if (disk.size() < 512 || !disk.Read(0, first, sizeof first)) return found;
    const uint64_t imageSectors = disk.size() / 512;

    // A boot sector with a parameter block: the whole disk is one volume.
    if (auto bpb = ParseBpb({first, 512}); bpb && (fat32 || !bpb->fat32)) {
        HardDisk::Volume v;
        v.bytesPerSector = bpb->bytesPerSector;
        v.sectors = bpb->totalSectors;
        v.fat32 = bpb->fat32;
        found.push_back(v);
        return found;
    }
    // Another system's volume without a partition table.
    const VolumeKind bare = NameVolume(disk, 0, disk.size());
    if (bare.fileSystem()) return {WholeDisk(disk, bare)};

    auto table = TableOf(first);
    if (!table) return found;
    std::vector<Place> primaries, volumes;
    for (uint32_t i = 0; i < platform::kPartitionEntries; ++i) {
        const PartitionEntry& e = (*table)[i];
        if (!Used(e)) continue;
        Place p;
        p.number = int(i + 1);
        p.type = e.type;
        p.status = e.status;
        p.start = e.firstSector;
        p.count = e.sectors;
        primaries.push_back(p);
    }
    if (primaries.empty()) return {WholeDisk(disk, {ForeignVolume::EmptyPartitionTable, ""})};
    error = Overlap(disk.image().path(), primaries);
    if (!error.empty()) return {};
    for (const Place& p : primaries) {
        if (!platform::IsExtendedPartition(p.type)) {
            volumes.push_back(p);
            continue;
        }
        std::vector<Place> logical = LogicalDrives(disk, p);
        for (const Place& l : logical) {
            if (l.start < p.start || l.End() > p.End()) {
                error = disk.image().path() + ": " + l.kind + " " + std::to_string(l.number) +
                        l.of + " lies outside it (sectors " + Range(l) + ", the partition " +
                        Range(p) + ")";
                return {};
            }
        }
        error = Overlap(disk.image().path(), logical);
        if (!error.empty()) return {};
        volumes.insert(volumes.end(), logical.begin(), logical.end());
    }

    // The partition types DOS reads.
    auto dosType = [&](uint8_t type) {
        return platform::IsDosFatPartition(type) || (fat32 && platform::IsFat32Partition(type));
    };
    // DOS's boot partition: the active FAT partition, else the first one.
    const Place* boot = nullptr;
    for (const Place& p : volumes) {
        if (p.logical || !dosType(p.type)) continue;
        if (!boot || (p.status == 0x80 && boot->status != 0x80)) boot = &p;
    }
    for (const Place& p : volumes) {
        // Linux's extended partitions are containers, not volumes; a
        // partition beginning beyond the disk holds nothing to attach.
        if (p.type == 0x85 || p.start == 0 || p.start >= imageSectors) continue;
        HardDisk::Volume v;
        v.firstByte = p.start * 512;
        v.sectors = uint32_t(std::min<uint64_t>(p.count, 0xFFFFFFFFu));
        v.partitionType = p.type;
        const VolumeKind holds = NameVolume(disk, v.firstByte, p.count * 512);
        v.fat32 = fat32 && holds.kind == ForeignVolume::Fat32 && HoldsFat32(disk, v.firstByte);
        if (dosType(p.type) && (!holds.fileSystem() || v.fat32)) {
            v.rank = &p == boot  ? HardDisk::Rank::Boot
                     : p.logical ? HardDisk::Rank::Logical
                                 : HardDisk::Rank::OtherPrimary;
        } else {
            v.fat32 = false;
            v.rank = HardDisk::Rank::Foreign;
            v.foreign = holds.fileSystem() ? holds.kind : ForeignVolume::Unknown;
            v.foreignName = holds.name;
        }
        found.push_back(v);
    }
    return found;
}

}  // namespace

std::unique_ptr<HardDisk> HardDisk::Load(std::unique_ptr<Image> image, std::string& error,
                                         bool* damaged, bool fat32) {
    std::unique_ptr<HardDisk> disk(new HardDisk);
    error.clear();
    disk->image_ = std::move(image);
    if (Vhd::Recognize(*disk->image_)) {
        disk->vhd_ = Vhd::Open(*disk->image_, error);
        if (!disk->vhd_) {
            if (damaged) *damaged = error.find(": a damaged VHD: ") != std::string::npos;
            return nullptr;
        }
    }
    disk->volumes_ = FindVolumes(*disk, error, fat32);
    if (!error.empty()) return nullptr;
    if (disk->volumes_.empty()) {
        error =
            disk->image_->path() + ": no FAT volume, other file system or partition table found";
        return nullptr;
    }
    return disk;
}

}  // namespace machine
