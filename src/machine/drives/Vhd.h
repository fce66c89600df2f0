#pragma once
// A VHD virtual hard disk (Virtual PC, Hyper-V, QEMU's "vpc"), read and
// written in place. A fixed disk is the disk's bytes followed by a 512-byte
// footer. A dynamic disk is a copy of the footer, a header, a block
// allocation table (BAT) and blocks: each a sector bitmap and the data of
// blockBytes of the disk, placed where the file ended when a sector of the
// block was first written; the footer again at the end. Every field is
// big-endian; the footer and the header carry checksums (the ones'
// complement of the sum of their other bytes).
//
// Reads of a block that has no place in the file give zeros. A block's
// sectors are read from the block whatever its bitmap says (as QEMU reads
// them), and a new block gets a bitmap of all ones. A new block is laid
// down in an order that leaves a sound disk at every sector write: the
// footer at the new end first, then the bitmap over the old footer and the
// data, and the BAT entry that points at the block last.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/drives/Image.h"

namespace machine {

class Vhd {
public:
    // True when the image ends (or, for a dynamic disk, starts) with a VHD
    // footer's cookie.
    static bool Recognize(const Image& image);

    // Reads the footer (and, for a dynamic disk, the header and the BAT)
    // and checks them against each other and the file; nullptr with one
    // line in `error` for a damaged or truncated one, or a kind Quenbrix
    // does not write (a differencing disk, which needs its parent). The
    // image must outlive the Vhd.
    static std::unique_ptr<Vhd> Open(Image& image, std::string& error);

    // The disk's size in bytes, as QEMU gives it: the footer's geometry
    // (cylinders x heads x sectors) unless the footer's maker is one that
    // records the size itself (Hyper-V, Disk2vhd, XenServer ...) or the
    // geometry is the largest a VHD can have.
    uint64_t size() const { return size_; }
    bool dynamic() const { return dynamic_; }
    const char* kind() const { return dynamic_ ? "dynamic VHD" : "fixed VHD"; }

    // Whole transfers within size(); false on a host error. Writes go to
    // the image as sectors of `sectorBytes`, each counted on its power
    // switch; a dynamic disk's new blocks take their footer, bitmap and BAT
    // writes as well.
    bool Read(uint64_t offset, void* buffer, size_t length) const;
    bool Write(uint64_t offset, const void* buffer, size_t length, size_t sectorBytes = 512);

    // The bytes of a new dynamic VHD of `diskBytes` (a multiple of 512)
    // whose disk holds `pieces` (offset, bytes) and zeros elsewhere: only
    // the blocks the pieces touch are allocated. `unique` fills the
    // footer's identifier, `timestamp` is seconds since 2000-01-01.
    static std::vector<uint8_t> MakeDynamic(
        uint64_t diskBytes, const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& pieces,
        const uint8_t (&unique)[16], uint32_t timestamp);
    // The largest disk of at most `sectors` sectors that a VHD's geometry
    // (cylinders x heads x sectors per track, chosen as the format's
    // description says) describes exactly: a disk of that size reads the
    // same in every program, whichever size it trusts.
    static uint64_t GeometrySectors(uint64_t sectors);

private:
    explicit Vhd(Image& image) : image_(image) {}
    // Lays down a new block (bitmap of ones, data zero) where the footer
    // lies, the footer moved past it; false on a host error.
    bool Allocate();
    // Reads the BAT of `entries` at tableAt_ and checks that every block it
    // places lies before the footer; empty, or why the disk is damaged.
    std::string ReadBlockTable(uint32_t entries);

    Image& image_;
    bool dynamic_ = false;
    uint64_t size_ = 0;
    // Dynamic disks.
    std::vector<uint8_t> footer_;  // as at the end of the file
    uint64_t footerAt_ = 0;        // where the footer at the end lies
    uint64_t tableAt_ = 0;         // the BAT
    uint32_t blockBytes_ = 0;
    uint32_t bitmapBytes_ = 0;     // the sector bitmap before each block, in whole sectors
    std::vector<uint32_t> table_;  // sector of each block in the file, or kUnallocated
    static constexpr uint32_t kUnallocated = 0xFFFFFFFF;
};

}  // namespace machine
