#include "machine/drives/HardDisk.h"

#include <algorithm>

#include "machine/drives/VolumeLayout.h"

namespace machine {

namespace {
uint32_t Get32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
bool FatPartitionType(uint8_t type) {
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E;
}

// The volumes an image holds (none when none is found); `error` is set when
// the partition table has entries that overlap.
std::vector<HardDisk::Volume> FindVolumes(const Image& image, std::string& error) {
    std::vector<HardDisk::Volume> found;
    uint8_t first[512];
    if (image.size() < 512 || !image.Read(0, first, sizeof first)) return found;
    const uint64_t imageSectors = image.size() / 512;

    // A boot sector with a parameter block: the whole image is one volume.
    if (auto bpb = ParseBpb({first, 512})) {
        HardDisk::Volume v;
        v.bytesPerSector = bpb->bytesPerSector;
        v.sectors = bpb->totalSectors;
        found.push_back(v);
        return found;
    }
    if (first[510] != 0x55 || first[511] != 0xAA) return found;
    struct Entry {
        int number;
        uint8_t type;
        uint32_t start, count;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = first + 0x1BE + i * 16;
        if (entry[0] != 0x00 && entry[0] != 0x80) return {};  // not a partition table
        Entry e{i + 1, entry[4], Get32(entry + 8), Get32(entry + 12)};
        if (e.type != 0 && e.count != 0) entries.push_back(e);
    }
    for (size_t a = 0; a < entries.size(); ++a) {
        for (size_t b = a + 1; b < entries.size(); ++b) {
            const Entry& x = entries[a];
            const Entry& y = entries[b];
            if (uint64_t(x.start) < uint64_t(y.start) + y.count &&
                uint64_t(y.start) < uint64_t(x.start) + x.count) {
                error = image.path() + ": partitions " + std::to_string(x.number) + " and " +
                        std::to_string(y.number) + " overlap (sectors " + std::to_string(x.start) +
                        "-" + std::to_string(uint64_t(x.start) + x.count - 1) + " and " +
                        std::to_string(y.start) + "-" +
                        std::to_string(uint64_t(y.start) + y.count - 1) + ")";
                return {};
            }
        }
    }
    for (const Entry& e : entries) {
        if (!FatPartitionType(e.type) || e.start == 0 || e.start >= imageSectors) continue;
        HardDisk::Volume v;
        v.firstByte = uint64_t(e.start) * 512;
        v.sectors = e.count;
        v.partitionType = e.type;
        found.push_back(v);
    }
    return found;
}

}  // namespace

std::unique_ptr<HardDisk> HardDisk::Load(std::unique_ptr<Image> image, std::string& error) {
    std::unique_ptr<HardDisk> disk(new HardDisk);
    error.clear();
    disk->volumes_ = FindVolumes(*image, error);
    if (!error.empty()) return nullptr;
    if (disk->volumes_.empty()) {
        error = image->path() + ": no FAT volume or FAT partition found";
        return nullptr;
    }
    disk->image_ = std::move(image);
    return disk;
}

}  // namespace machine
