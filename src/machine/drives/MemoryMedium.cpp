/*
 * Keeps a disk in a byte buffer that only grows and serves sector transfers from it, with bounds
 * checked by Inside, which counts every refused transfer.
 */
#include "machine/drives/MemoryMedium.h"

#include <algorithm>
#include <cstring>

namespace machine {

void MemoryMedium::Insert(std::span<const uint8_t> bytes, uint32_t sectors, bool diskette) {
    const size_t size = size_t(sectors) * 512;
    // A smaller medium reuses the front of the buffer; nothing is freed.
    if (image_.size() < size) image_.resize(size);
    // Only what the last medium may have made non-zero needs clearing.
    std::fill_n(image_.begin(), std::min(used_, image_.size()), uint8_t(0));
    const size_t taken = std::min(bytes.size(), size);
    if (taken) std::memcpy(image_.data(), bytes.data(), taken);
    used_ = taken;
    sectors_ = sectors;
    diskette_ = diskette;
    outside_ = 0;
    ++generation_;
}

bool MemoryMedium::Inside(uint32_t sector, uint32_t count) {
    // Written as count <= sectors_ - sector so that sector + count cannot wrap; a zero count is
    // refused too. With 2,880 sectors, sector 2,879 with count 2 fails.
    if (count != 0 && sector < sectors_ && count <= sectors_ - sector) return true;
    ++outside_;
    return false;
}

IoStatus MemoryMedium::Read(uint32_t sector, uint32_t count, uint8_t* buffer) {
    if (!Inside(sector, count)) {
        // A failed read still hands back zeros over the whole buffer.
        std::fill_n(buffer, size_t(count) * 512, uint8_t(0));
        return IoStatus::Fail(DeviceError::SectorNotFound);
    }
    std::memcpy(buffer, image_.data() + size_t(sector) * 512, size_t(count) * 512);
    return IoStatus::Ok();
}

IoStatus MemoryMedium::Write(uint32_t sector, uint32_t count, const uint8_t* buffer) {
    if (!Inside(sector, count)) return IoStatus::Fail(DeviceError::SectorNotFound);
    for (uint32_t i = 0; i < count; ++i) {
        // Each sector is one write on the power switch: BeforeWrite before its bytes, Count after.
        if (power_) power_->BeforeWrite();
        const size_t at = size_t(sector + i) * 512;
        std::memcpy(image_.data() + at, buffer + size_t(i) * 512, 512);
        used_ = std::max(used_, at + 512);
        if (power_) power_->Count();
    }
    return IoStatus::Ok();
}

}  // namespace machine
