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
}  // namespace

std::vector<HardDisk::Volume> HardDisk::FindVolumes(const Image& image) {
    std::vector<Volume> found;
    uint8_t first[512];
    if (image.size() < 512 || !image.Read(0, first, sizeof first)) return found;
    const uint64_t imageSectors = image.size() / 512;

    // A boot sector with a parameter block: the whole image is one volume.
    if (auto bpb = ParseBpb({first, 512})) {
        Volume v;
        v.bytesPerSector = bpb->bytesPerSector;
        v.sectors = bpb->totalSectors;
        found.push_back(v);
        return found;
    }
    if (first[510] != 0x55 || first[511] != 0xAA) return found;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = first + 0x1BE + i * 16;
        if (entry[0] != 0x00 && entry[0] != 0x80) return {};  // not a partition table
        uint8_t type = entry[4];
        uint32_t start = Get32(entry + 8);
        uint32_t count = Get32(entry + 12);
        if (!FatPartitionType(type) || start == 0 || count == 0 || start >= imageSectors) continue;
        Volume v;
        v.firstByte = uint64_t(start) * 512;
        v.sectors = count;
        v.partitionType = type;
        found.push_back(v);
    }
    return found;
}

std::unique_ptr<HardDisk> HardDisk::Load(std::unique_ptr<Image> image, std::string& error) {
    std::unique_ptr<HardDisk> disk(new HardDisk);
    disk->volumes_ = FindVolumes(*image);
    if (disk->volumes_.empty()) {
        error = image->path() + ": no FAT volume or FAT partition found";
        return nullptr;
    }
    disk->image_ = std::move(image);
    return disk;
}

bool HardDisk::Reopen(bool readOnly, std::string& error) {
    auto again = Image::Open(image_->path(), readOnly, error);
    if (!again) return false;
    image_ = std::move(again);
    return true;
}

}  // namespace machine
