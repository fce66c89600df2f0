#pragma once
// A hard-disk image: a master boot record whose FAT partitions (types 01h,
// 04h, 06h, 0Eh) are volumes in the order of the partition table, or a
// single FAT volume that starts at the first sector.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/drives/Image.h"

namespace machine {

class HardDisk {
public:
    struct Volume {
        uint64_t firstByte = 0;  // where the volume starts in the image
        uint32_t sectors = 0;    // logical sectors of the volume
        uint16_t bytesPerSector = 512;
        uint8_t partitionType = 0;  // 0 for a volume without partition table
    };

    // Finds the volumes; nullptr with a one-line `error` when there is none.
    static std::unique_ptr<HardDisk> Load(std::unique_ptr<Image> image, std::string& error);
    // The volumes an image holds (empty when none is found).
    static std::vector<Volume> FindVolumes(const Image& image);

    Image& image() { return *image_; }
    const std::vector<Volume>& volumes() const { return volumes_; }
    // Opens the image again for writing (after it was read to find the
    // volumes); false keeps it read-only.
    bool Reopen(bool readOnly, std::string& error);

private:
    std::unique_ptr<Image> image_;
    std::vector<Volume> volumes_;
};

}  // namespace machine
