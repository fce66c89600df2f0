#pragma once
// A logical drive held in memory (a window of 512-byte sectors of an image)
// that the machine's DOS can be given in place of image files: a test sees
// and changes its bytes directly, marks sectors bad, write-protects it,
// changes or ejects the medium.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "machine/drives/Drives.h"

namespace qbtest {

class MemoryDrive : public machine::LogicalDrive {
public:
    MemoryDrive(std::vector<uint8_t> image, bool diskette, uint32_t firstSector = 0)
        : image_(std::move(image)), diskette_(diskette), first_(firstSector) {}

    char letter() const override { return 'A'; }
    bool isDiskette() const override { return diskette_; }
    bool present() const override { return present_; }
    uint16_t bytesPerSector() const override { return 512; }
    uint32_t sectorCount() const override { return uint32_t(image_.size() / 512) - first_; }
    uint32_t mediaGeneration() const override { return generation_; }

    machine::IoStatus Read(uint32_t sector, uint32_t count, uint8_t* buffer) override {
        for (uint32_t i = 0; i < count; ++i) {
            if (auto s = Check(sector + i); !s) return s;
            std::copy_n(image_.begin() + long(Offset(sector + i)), 512, buffer + 512 * i);
        }
        return machine::IoStatus::Ok();
    }
    machine::IoStatus Write(uint32_t sector, uint32_t count, const uint8_t* buffer) override {
        for (uint32_t i = 0; i < count; ++i) {
            if (auto s = Check(sector + i); !s) return s;
            if (readOnly) return machine::IoStatus::Fail(machine::DeviceError::WriteProtected);
            std::copy_n(buffer + 512 * i, 512, image_.begin() + long(Offset(sector + i)));
            ++writes;
        }
        return machine::IoStatus::Ok();
    }

    std::vector<uint8_t>& image() { return image_; }
    uint8_t* Sector(uint32_t sector) { return image_.data() + Offset(sector); }
    // Another medium in the drive (DOS sees the change).
    void Change(std::vector<uint8_t> image) {
        image_ = std::move(image);
        ++generation_;
    }
    void Eject() { present_ = false; }

    std::set<uint32_t> bad;  // sectors that fail with a CRC error
    bool readOnly = false;
    int writes = 0;

private:
    size_t Offset(uint32_t sector) const { return size_t(first_ + sector) * 512; }
    machine::IoStatus Check(uint32_t sector) const {
        if (!present_) return machine::IoStatus::Fail(machine::DeviceError::NotReady);
        if (sector >= sectorCount())
            return machine::IoStatus::Fail(machine::DeviceError::SectorNotFound);
        if (bad.count(sector)) return machine::IoStatus::Fail(machine::DeviceError::Crc);
        return machine::IoStatus::Ok();
    }

    std::vector<uint8_t> image_;
    bool diskette_;
    uint32_t first_;
    bool present_ = true;
    uint32_t generation_ = 0;
};

}  // namespace qbtest
