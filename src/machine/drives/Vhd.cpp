/*
 * Reads and writes the disk inside a VHD file, fixed or dynamic, and builds new dynamic files
 * whole. Open checks the footer at the file's end and, for a dynamic disk, the header and block
 * table it points to. It leaves size_, table_, footerAt_ and the block sizes that Read and Write
 * then use. A fixed disk maps disk offsets straight onto the file. A dynamic one maps each block
 * through table_, and a first write to a block appends it where the footer was, moving the footer
 * past it.
 */
#include "machine/drives/Vhd.h"

#include <algorithm>
#include <cstring>

namespace machine {

namespace {

constexpr size_t kFooterBytes = 512;
constexpr size_t kHeaderBytes = 1024;
constexpr char kFooterCookie[] = "conectix";
constexpr char kHeaderCookie[] = "cxsparse";
// Disk types in the footer; only fixed and dynamic disks are opened.
constexpr uint32_t kFixed = 2, kDynamic = 3, kDifferencing = 4;
// The block size of the files MakeDynamic writes.
constexpr uint32_t kDefaultBlockBytes = 2 * 1024 * 1024;

// Footer fields (offsets in the 512-byte footer).
constexpr size_t kFeatures = 8, kFormatVersion = 12, kDataOffset = 16, kTimestamp = 24,
                 kCreatorApp = 28, kCreatorVersion = 32, kCreatorHost = 36, kOriginalSize = 40,
                 kCurrentSize = 48, kGeometry = 56, kDiskType = 60, kFooterChecksum = 64,
                 kUniqueId = 68;
// Dynamic header fields (offsets in the 1024-byte header).
constexpr size_t kTableOffset = 16, kHeaderVersion = 24, kMaxTableEntries = 28, kBlockSize = 32,
                 kHeaderChecksum = 36;

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t Be64(const uint8_t* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }
void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
void PutBe64(uint8_t* p, uint64_t v) {
    PutBe32(p, uint32_t(v >> 32));
    PutBe32(p + 4, uint32_t(v));
}

// The ones' complement of the sum of every byte but the checksum's own.
uint32_t Checksum(const uint8_t* bytes, size_t length, size_t checksumAt) {
    uint32_t sum = 0;
    // Bytes add up modulo 2^32 and the four checksum bytes are skipped, so the same sum serves
    // both to write a checksum and to check one.
    for (size_t i = 0; i < length; ++i)
        if (i < checksumAt || i >= checksumAt + 4) sum += bytes[i];
    return ~sum;
}

bool PowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

struct Chs {
    uint32_t cylinders = 0, heads = 0, sectors = 0;
    uint64_t total() const { return uint64_t(cylinders) * heads * sectors; }
};

// The geometry the VHD format's description gives a disk of `total`
// sectors (rounding down).
Chs GeometryOf(uint64_t total) {
    // Totals beyond the largest geometry are cut to it.
    constexpr uint64_t kLargest = 65535ull * 16 * 255;
    total = std::min(total, kLargest);
    Chs g;
    uint64_t cylindersTimesHeads = 0;
    // From 65535 × 16 × 63 sectors on, 255 sectors a track and 16 heads.
    if (total >= 65535ull * 16 * 63) {
        g.sectors = 255;
        g.heads = 16;
        cylindersTimesHeads = total / g.sectors;
    } else {
        // Otherwise 17 sectors are tried first, with as many heads as keep cylinders under 1,024
        // (at least 4); too many heads or cylinders moves to 31 sectors and 16 heads, then 63. For
        // 20,480 sectors: 20,480 / 17 = 1,204, heads = max(2, 4) = 4, 1,204 < 4,096, so 301
        // cylinders and a total of 20,468.
        g.sectors = 17;
        cylindersTimesHeads = total / g.sectors;
        g.heads = uint32_t(std::max<uint64_t>((cylindersTimesHeads + 1023) / 1024, 4));
        if (cylindersTimesHeads >= uint64_t(g.heads) * 1024 || g.heads > 16) {
            g.sectors = 31;
            g.heads = 16;
            cylindersTimesHeads = total / g.sectors;
        }
        if (cylindersTimesHeads >= uint64_t(g.heads) * 1024) {
            g.sectors = 63;
            g.heads = 16;
            cylindersTimesHeads = total / g.sectors;
        }
    }
    // Both divisions round down, so total() never exceeds the (capped) input.
    g.cylinders = uint32_t(cylindersTimesHeads / g.heads);
    return g;
}

// The disk's size from a footer, as QEMU reads it: the geometry's, unless
// the maker records the size itself or the geometry is the largest there is.
uint64_t DiskSize(const uint8_t* footer) {
    // The geometry is four bytes: cylinders big-endian in two, then heads, then sectors per track.
    const uint64_t current = Be64(footer + kCurrentSize);
    const uint32_t cylinders = uint32_t(footer[kGeometry]) << 8 | footer[kGeometry + 1];
    const uint32_t heads = footer[kGeometry + 2], sectors = footer[kGeometry + 3];
    static const char* const kSizeRecorders[] = {"win ", "d2v ", "tap", "CTXS", "qem2"};
    // Each mark is compared over four bytes; a footer whose creator matches one gives its current
    // size as recorded.
    for (const char* maker : kSizeRecorders)
        if (std::memcmp(footer + kCreatorApp, maker, 4) == 0) return current;
    // The largest geometry cannot describe a bigger disk, so there the recorded size is taken too.
    if (cylinders == 65535 && heads == 16 && sectors == 255) return current;
    // Otherwise cylinders × heads × sectors × 512: a footer of 301, 4 and 17 gives 10,479,616
    // bytes.
    return uint64_t(cylinders) * heads * sectors * 512;
}

std::string Offset(uint64_t value) { return std::to_string(value); }

}  // namespace

// Recognized by the footer cookie at the end or, failing that, by the copy at the start that
// dynamic disks carry; nothing else is checked, and files under 512 bytes never match.
bool Vhd::Recognize(const Image& image) {
    uint8_t cookie[8];
    if (image.size() < kFooterBytes) return false;
    if (image.Read(image.size() - kFooterBytes, cookie, sizeof cookie) &&
        std::memcmp(cookie, kFooterCookie, 8) == 0)
        return true;
    return image.Read(0, cookie, sizeof cookie) && std::memcmp(cookie, kFooterCookie, 8) == 0;
}

namespace {

// The footer at the file's end, its cookie and checksum checked; empty, or
// why the file is a damaged VHD.
std::string ReadFooter(const Image& image, std::vector<uint8_t>& footer) {
    const uint64_t fileBytes = image.size();
    footer.assign(kFooterBytes, 0);
    if (fileBytes < kFooterBytes ||
        !image.Read(fileBytes - kFooterBytes, footer.data(), kFooterBytes))
        return "it is shorter than its footer";
    // When the end lacks the cookie but the start has it, the file is reported as cut short rather
    // than as having no footer.
    if (std::memcmp(footer.data(), kFooterCookie, 8) != 0) {
        // A dynamic disk starts with a copy of the footer; the one at the
        // end is where its growth is recorded.
        std::vector<uint8_t> copy(kFooterBytes);
        if (image.Read(0, copy.data(), kFooterBytes) &&
            std::memcmp(copy.data(), kFooterCookie, 8) == 0)
            return "the footer at its end is missing (a truncated file?)";
        return "it has no footer";
    }
    if (Checksum(footer.data(), kFooterBytes, kFooterChecksum) !=
        Be32(footer.data() + kFooterChecksum))
        return "the footer's checksum is wrong";
    return {};
}

// What a dynamic disk's header gives: where its block table lies, how many
// entries it has and the bytes of disk each block holds.
struct DynamicHeader {
    uint64_t tableAt = 0;
    uint32_t entries = 0;
    uint32_t blockBytes = 0;
};

// The dynamic disk header at `headerAt`, which must lie before the footer
// at `footerAt`; empty, or why the file is a damaged VHD.
std::string ReadDynamicHeader(const Image& image, uint64_t headerAt, uint64_t footerAt,
                              DynamicHeader& out) {
    std::vector<uint8_t> header(kHeaderBytes);
    // headerAt is compared before the subtraction, so an offset past the footer cannot wrap; the
    // whole header must end at or before the footer.
    if (headerAt > footerAt || footerAt - headerAt < kHeaderBytes ||
        !image.Read(headerAt, header.data(), kHeaderBytes))
        return "its header at " + Offset(headerAt) + " lies beyond the file";
    if (std::memcmp(header.data(), kHeaderCookie, 8) != 0)
        return "no dynamic disk header at " + Offset(headerAt);
    if (Checksum(header.data(), kHeaderBytes, kHeaderChecksum) !=
        Be32(header.data() + kHeaderChecksum))
        return "the header's checksum is wrong";
    out.tableAt = Be64(header.data() + kTableOffset);
    out.entries = Be32(header.data() + kMaxTableEntries);
    out.blockBytes = Be32(header.data() + kBlockSize);
    return {};
}

}  // namespace

std::unique_ptr<Vhd> Vhd::Open(Image& image, std::string& error) {
    const std::string& path = image.path();
    const uint64_t fileBytes = image.size();
    auto damaged = [&](const std::string& why) {
        error = path + ": a damaged VHD: " + why;
        return nullptr;
    };
    std::vector<uint8_t> footer;
    if (std::string why = ReadFooter(image, footer); !why.empty()) return damaged(why);
    const uint32_t type = Be32(footer.data() + kDiskType);
    // A differencing disk is refused with a conversion command rather than as damaged.
    if (type == kDifferencing) {
        error = path +
                ": a differencing VHD, which holds only the changes to its parent disk; make it "
                "one whole disk with: qemu-img convert -O raw " +
                path + " " + path + ".img";
        return nullptr;
    }
    if (type != kFixed && type != kDynamic)
        return damaged("its disk type is " + std::to_string(type) + ", neither fixed nor dynamic");

    std::unique_ptr<Vhd> vhd(new Vhd(image));
    // Rounded down to whole sectors.
    vhd->size_ = DiskSize(footer.data()) / 512 * 512;
    if (type == kFixed) {
        // A fixed disk is its data from offset 0 followed by the footer; ReadFooter has already
        // ensured the file holds a footer, so the subtraction cannot wrap.
        if (vhd->size_ > fileBytes - kFooterBytes)
            return damaged("its footer gives a disk of " + Offset(vhd->size_) +
                           " bytes, but the file holds " + Offset(fileBytes - kFooterBytes) +
                           " (a truncated file?)");
        return vhd;
    }

    vhd->dynamic_ = true;
    // The footer is kept so that Allocate can write it again at each new end of the file.
    vhd->footer_ = footer;
    vhd->footerAt_ = fileBytes - kFooterBytes;
    DynamicHeader header;
    if (std::string why =
            ReadDynamicHeader(image, Be64(footer.data() + kDataOffset), vhd->footerAt_, header);
        !why.empty())
        return damaged(why);
    vhd->tableAt_ = header.tableAt;
    const uint32_t entries = header.entries;
    vhd->blockBytes_ = header.blockBytes;
    if (!PowerOfTwo(vhd->blockBytes_) || vhd->blockBytes_ < 512 || vhd->blockBytes_ > (256u << 20))
        return damaged("its block size " + Offset(vhd->blockBytes_) + " is none a VHD can have");
    // The sector bitmap before each block's data: one bit per sector, rounded up to whole sectors;
    // a 2 MB block has 4,096 sectors and a 512-byte bitmap.
    vhd->bitmapBytes_ = (vhd->blockBytes_ / 512 / 8 + 511) / 512 * 512;
    // The table must reach the disk's end, since Read and Write index table_ by offset /
    // blockBytes_ for any offset below size_.
    if (uint64_t(entries) * vhd->blockBytes_ < vhd->size_)
        return damaged("its block table covers " + Offset(uint64_t(entries) * vhd->blockBytes_) +
                       " bytes of a disk of " + Offset(vhd->size_));
    if (std::string why = vhd->ReadBlockTable(entries); !why.empty()) return damaged(why);
    return vhd;
}

std::string Vhd::ReadBlockTable(uint32_t entries) {
    // Compared as a division so that a large entry count cannot overflow; the whole table must fit
    // before the footer.
    if (tableAt_ > footerAt_ || (footerAt_ - tableAt_) / 4 < entries)
        return "its block table at " + Offset(tableAt_) + " lies beyond the file";
    std::vector<uint8_t> table(size_t(entries) * 4);
    if (!image_.Read(tableAt_, table.data(), table.size())) return "its block table cannot be read";
    table_.resize(entries);
    const uint64_t blockOnDisk = uint64_t(bitmapBytes_) + blockBytes_;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t at = Be32(table.data() + size_t(i) * 4);
        table_[i] = at;
        if (at == kUnallocated) continue;
        // Each allocated entry is a sector number, and its bitmap and data together must end at or
        // before the footer: entry 3 with 2 MB blocks runs from byte 1,536 to 1,536 + 512 +
        // 2,097,152.
        if (uint64_t(at) * 512 + blockOnDisk > footerAt_)
            return "block " + std::to_string(i) + " lies beyond the end of the file" +
                   " (a truncated file?)";
    }
    return {};
}

bool Vhd::Read(uint64_t offset, void* buffer, size_t length) const {
    // The offset is compared before the subtraction, so the test cannot wrap.
    if (offset > size_ || length > size_ - offset) return false;
    // A fixed disk's data starts at offset 0 of the file.
    if (!dynamic_) return image_.Read(offset, buffer, length);
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const uint64_t block = offset / blockBytes_;
        const uint32_t within = uint32_t(offset % blockBytes_);
        // Each pass stays within one block: 1,024 bytes read from 512 below a 2 MB boundary take
        // 512 from one block, then 512 from the start of the next.
        const size_t piece = std::min<uint64_t>(length, blockBytes_ - within);
        const uint32_t at = table_[size_t(block)];
        // A block never written reads as zeros.
        if (at == kUnallocated) {
            std::memset(out, 0, piece);
        } else if (!image_.Read(uint64_t(at) * 512 + bitmapBytes_ + within, out, piece)) {
            return false;
        }
        out += piece;
        offset += piece;
        length -= piece;
    }
    return true;
}

bool Vhd::Write(uint64_t offset, const void* buffer, size_t length, size_t sectorBytes) {
    if (offset > size_ || length > size_ - offset) return false;
    if (!dynamic_) return image_.Write(offset, buffer, length, sectorBytes);
    auto* in = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        const uint64_t block = offset / blockBytes_;
        const uint32_t within = uint32_t(offset % blockBytes_);
        const size_t piece = std::min<uint64_t>(length, blockBytes_ - within);
        // `place` is taken before Allocate moves footerAt_, so a fresh block lands where the
        // footer stood.
        const bool fresh = table_[size_t(block)] == kUnallocated;
        const uint64_t place = fresh ? footerAt_ : uint64_t(table_[size_t(block)]) * 512;
        if (fresh && !Allocate()) return false;
        if (!image_.Write(place + bitmapBytes_ + within, in, piece, sectorBytes)) return false;
        if (fresh) {
            // The block is the disk's only once the table points at it.
            table_[size_t(block)] = uint32_t(place / 512);
            // The entry is rewritten in the file by reading, changing and writing back the
            // 512-byte sector it lies in: with the table at 1,536, block 130's entry at 2,056 lies
            // in the sector at 2,048.
            const uint64_t entryAt = tableAt_ + block * 4;
            const uint64_t sectorAt = entryAt / 512 * 512;
            uint8_t sector[512];
            const size_t span = size_t(std::min<uint64_t>(512, footerAt_ - sectorAt));
            if (!image_.Read(sectorAt, sector, span)) return false;
            PutBe32(sector + (entryAt - sectorAt), table_[size_t(block)]);
            if (!image_.Write(sectorAt, sector, span)) return false;
        }
        in += piece;
        offset += piece;
        length -= piece;
    }
    return true;
}

bool Vhd::Allocate() {
    // The footer moves to the new end first, so that the file ends with
    // one at every step; the bitmap then takes the old footer's place.
    const uint64_t place = footerAt_;
    const uint64_t newFooterAt = place + bitmapBytes_ + blockBytes_;
    // If this write fails, footerAt_ is left as it was and no table entry points at the new space.
    if (!image_.Write(newFooterAt, footer_.data(), footer_.size())) return false;
    footerAt_ = newFooterAt;
    // All ones: every sector of the block is marked present.
    const std::vector<uint8_t> bitmap(bitmapBytes_, 0xFF);
    return image_.Write(place, bitmap.data(), bitmap.size());
}

// The sectors of the geometry GeometryOf gives for `sectors`: 20,480 gives 20,468.
uint64_t Vhd::GeometrySectors(uint64_t sectors) { return GeometryOf(sectors).total(); }

// Builds the complete file in memory: footer copy, header, table, then a bitmap and block for each
// block a piece touches, in disk order, then the footer. Blocks that no piece touches stay
// unallocated, so the file holds only the non-zero parts.
std::vector<uint8_t> Vhd::MakeDynamic(
    uint64_t diskBytes, const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& pieces,
    const uint8_t (&unique)[16], uint32_t timestamp) {
    const uint32_t blockBytes = kDefaultBlockBytes;
    const uint32_t bitmapBytes = (blockBytes / 512 / 8 + 511) / 512 * 512;
    // Rounded up, so a last partial block still gets an entry.
    const uint32_t entries = uint32_t((diskBytes + blockBytes - 1) / blockBytes);
    // The table follows the footer copy and the header, at 1,536.
    const uint64_t tableAt = kFooterBytes + kHeaderBytes;
    // Rounded up to whole sectors: 5 entries take 20 bytes and 512 in the file.
    const uint64_t tableBytes = (uint64_t(entries) * 4 + 511) / 512 * 512;

    // The blocks the pieces touch, in the order of the disk.
    std::vector<bool> used(entries, false);
    for (const auto& [at, bytes] : pieces)
        for (uint64_t b = at / blockBytes; b * blockBytes < at + bytes.size() && b < entries; ++b)
            used[size_t(b)] = true;
    const uint64_t blockOnDisk = uint64_t(bitmapBytes) + blockBytes;
    const uint64_t count = uint64_t(std::count(used.begin(), used.end(), true));
    std::vector<uint8_t> file(size_t(tableAt + tableBytes + count * blockOnDisk + kFooterBytes), 0);

    uint8_t* footer = file.data() + file.size() - kFooterBytes;
    std::memcpy(footer, kFooterCookie, 8);
    PutBe32(footer + kFeatures, 2);
    PutBe32(footer + kFormatVersion, 0x00010000);
    PutBe64(footer + kDataOffset, kFooterBytes);
    PutBe32(footer + kTimestamp, timestamp);
    // Not one of the marks from which DiskSize takes the recorded size, so a reader here takes the
    // disk's size from the geometry written below.
    std::memcpy(footer + kCreatorApp, "qbrx", 4);
    PutBe32(footer + kCreatorVersion, 0x00010000);
    std::memcpy(footer + kCreatorHost, "Wi2k", 4);
    PutBe64(footer + kOriginalSize, diskBytes);
    PutBe64(footer + kCurrentSize, diskBytes);
    const Chs g = GeometryOf(diskBytes / 512);
    footer[kGeometry] = uint8_t(g.cylinders >> 8);
    footer[kGeometry + 1] = uint8_t(g.cylinders);
    footer[kGeometry + 2] = uint8_t(g.heads);
    footer[kGeometry + 3] = uint8_t(g.sectors);
    PutBe32(footer + kDiskType, kDynamic);
    std::memcpy(footer + kUniqueId, unique, 16);
    PutBe32(footer + kFooterChecksum, Checksum(footer, kFooterBytes, kFooterChecksum));
    // The start of a dynamic file repeats the footer; Recognize and ReadFooter look for it there.
    std::memcpy(file.data(), footer, kFooterBytes);

    uint8_t* header = file.data() + kFooterBytes;
    std::memcpy(header, kHeaderCookie, 8);
    PutBe64(header + 8, ~uint64_t(0));
    PutBe64(header + kTableOffset, tableAt);
    PutBe32(header + kHeaderVersion, 0x00010000);
    PutBe32(header + kMaxTableEntries, entries);
    PutBe32(header + kBlockSize, blockBytes);
    PutBe32(header + kHeaderChecksum, Checksum(header, kHeaderBytes, kHeaderChecksum));

    uint8_t* table = file.data() + tableAt;
    // Every entry starts as all ones; the loop below gives each used block its sector number.
    std::memset(table, 0xFF, tableBytes);
    uint64_t next = tableAt + tableBytes;
    std::vector<uint64_t> placeOf(entries, 0);
    for (uint32_t b = 0; b < entries; ++b) {
        if (!used[b]) continue;
        PutBe32(table + size_t(b) * 4, uint32_t(next / 512));
        std::memset(file.data() + next, 0xFF, bitmapBytes);
        // placeOf holds each used block's data offset, just after its bitmap.
        placeOf[b] = next + bitmapBytes;
        next += blockOnDisk;
    }
    for (const auto& [at, bytes] : pieces) {
        for (size_t i = 0; i < bytes.size();) {
            const uint64_t disk = at + i;
            // Bytes of a piece past the disk's end are dropped.
            if (disk >= diskBytes) break;
            const uint64_t b = disk / blockBytes;
            // Each copy stops at the piece's end, the block's end or the disk's end, whichever
            // comes first.
            const size_t piece = size_t(std::min<uint64_t>(
                {bytes.size() - i, blockBytes - disk % blockBytes, diskBytes - disk}));
            std::memcpy(file.data() + placeOf[size_t(b)] + disk % blockBytes, bytes.data() + i,
                        piece);
            i += piece;
        }
    }
    return file;
}

}  // namespace machine
