#pragma once
// A hard-disk image: a master boot record with primary partitions and an
// extended partition whose chain of tables holds logical drives, or a single
// volume that starts at the first sector. FAT partitions (types 01h, 04h,
// 06h, 0Eh, and the FAT32 types 0Bh and 0Ch when DOS knows FAT32) are DOS's
// volumes; a partition of any other type, a bare volume of another system
// (exFAT, NTFS, ext2/3/4, FAT32 to DOS before 7.10, and whatever else
// libblkid names: VolumeKind.h) and a disk whose
// partition table is empty are foreign volumes: attached, never written,
// and not read by DOS. A partition table whose partitions overlap is
// refused: a write through one volume would change what another one reads,
// whatever protection that one has.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/drives/Image.h"
#include "machine/drives/Vhd.h"
#include "platform/DosRecords.h"

namespace machine {

class HardDisk {
public:
    // The order in which DOS gives a disk's volumes their letters: first the
    // boot partition of every hard disk, then the logical drives of every
    // disk, then the other FAT partitions of every disk; the foreign volumes
    // come after all of DOS's.
    enum class Rank : uint8_t { Boot = 0, Logical = 1, OtherPrimary = 2, Foreign = 3 };

    struct Volume {
        uint64_t firstByte = 0;  // where the volume starts in the image
        uint32_t sectors = 0;    // logical sectors of the volume
        uint16_t bytesPerSector = 512;
        uint8_t partitionType = 0;  // 0 for a volume without partition table
        Rank rank = Rank::Boot;
        // None for DOS's volumes; what a foreign volume holds, and
        // libblkid's name for a file system without a kind of its own.
        platform::ForeignVolume foreign = platform::ForeignVolume::None;
        std::string foreignName;
        // A FAT32 volume attached as one of DOS's (DOS 7.10).
        bool fat32 = false;
    };

    // Finds the volumes, in the order of their places on the disk; nullptr
    // with a one-line `error` when there is none or when partitions overlap.
    // A VHD image is the disk it holds (Vhd); a damaged one sets `damaged`.
    // With `fat32`, FAT32 volumes (bare, or in partitions of types 0Bh and
    // 0Ch or the FAT types) are DOS's as DOS 7.10 has them; without it they
    // are foreign, as to the DOS versions before it.
    static std::unique_ptr<HardDisk> Load(std::unique_ptr<Image> image, std::string& error,
                                          bool* damaged = nullptr, bool fat32 = true);

    Image& image() { return *image_; }
    const Image& image() const { return *image_; }
    const std::vector<Volume>& volumes() const { return volumes_; }

    // The disk's bytes: the image's, or those of the VHD it holds.
    uint64_t size() const { return vhd_ ? vhd_->size() : image_->size(); }
    bool Read(uint64_t offset, void* buffer, size_t length) const {
        return vhd_ ? vhd_->Read(offset, buffer, length) : image_->Read(offset, buffer, length);
    }
    bool Write(uint64_t offset, const void* buffer, size_t length, size_t sectorBytes) {
        return vhd_ ? vhd_->Write(offset, buffer, length, sectorBytes)
                    : image_->Write(offset, buffer, length, sectorBytes);
    }
    // "a dynamic VHD", or nullptr for a raw image.
    const char* container() const { return vhd_ ? vhd_->kind() : nullptr; }

private:
    std::unique_ptr<Image> image_;
    std::unique_ptr<Vhd> vhd_;
    std::vector<Volume> volumes_;
};

}  // namespace machine
