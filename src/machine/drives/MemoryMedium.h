#pragma once
// Test seam: a logical drive whose medium is bytes in memory, which DOS is
// given through DosKernel::UseDrives in place of the attached images. Tests
// and fuzzers that run many disks on one machine put each one in with
// Insert: the drive reports a medium change, so DOS reads the new disk
// afresh. The buffer is kept from medium to medium and only the part the
// last one used is cleared, so that a disk of some megabytes whose bytes
// are mostly zero costs what its non-zero part costs. Writes are counted on
// the machine's power switch like an image's, so DOS keeps sectors from call
// to call as it does on an attached image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/PowerSwitch.h"
#include "machine/drives/Drives.h"

namespace machine {

class MemoryMedium final : public LogicalDrive {
public:
    // `power`: where writes are counted (nullptr: not counted, and DOS then
    // reads the system area again on every call).
    MemoryMedium(char letter, PowerSwitch* power) : letter_(letter), power_(power) {}

    // A new medium of `sectors` 512-byte sectors that starts with `bytes`
    // (zeros after them; bytes beyond the sectors are left out).
    void Insert(std::span<const uint8_t> bytes, uint32_t sectors, bool diskette);
    // The medium as it is now, `sectors` × 512 bytes.
    std::span<const uint8_t> bytes() const { return {image_.data(), size_t(sectors_) * 512}; }
    // Transfers asked for sectors the medium does not have (each fails with
    // "sector not found") since the medium was put in.
    uint32_t outside() const { return outside_; }

    char letter() const override { return letter_; }
    bool isDiskette() const override { return diskette_; }
    bool present() const override { return true; }
    uint16_t bytesPerSector() const override { return 512; }
    uint32_t sectorCount() const override { return sectors_; }
    uint32_t mediaGeneration() const override { return generation_; }
    bool countsWrites() const override { return power_ != nullptr; }
    IoStatus Read(uint32_t sector, uint32_t count, uint8_t* buffer) override;
    IoStatus Write(uint32_t sector, uint32_t count, const uint8_t* buffer) override;

private:
    bool Inside(uint32_t sector, uint32_t count);

    char letter_;
    PowerSwitch* power_;
    std::vector<uint8_t> image_;
    uint32_t sectors_ = 0;
    size_t used_ = 0;  // bytes from the start that may be non-zero
    bool diskette_ = true;
    uint32_t generation_ = 0;
    uint32_t outside_ = 0;
};

}  // namespace machine
