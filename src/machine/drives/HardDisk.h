#pragma once
// A hard-disk image: a master boot record whose FAT partitions (types 01h,
// 04h, 06h, 0Eh) are volumes in the order of the partition table, or a
// single FAT volume that starts at the first sector. A partition table whose
// entries overlap is refused: a write through one volume would change what
// another one reads, whatever protection that one has.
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

    // Finds the volumes; nullptr with a one-line `error` when there is
    // none or when partitions overlap.
    static std::unique_ptr<HardDisk> Load(std::unique_ptr<Image> image, std::string& error);

    Image& image() { return *image_; }
    const std::vector<Volume>& volumes() const { return volumes_; }

private:
    std::unique_ptr<Image> image_;
    std::vector<Volume> volumes_;
};

}  // namespace machine
