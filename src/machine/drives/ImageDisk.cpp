#include "machine/drives/ImageDisk.h"

#include <algorithm>
#include <cstring>

#include "machine/drives/ContainerStream.h"

namespace machine {

namespace {

namespace c = container;

// The file's bytes: in memory, or an image read a window at a time.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    virtual bool Get(uint64_t at, uint8_t* out, size_t length) = 0;
};

class SpanSource final : public Source {
public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool Get(uint64_t at, uint8_t* out, size_t length) override {
        std::memcpy(out, bytes_.data() + at, length);
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

class ImageSource final : public Source {
public:
    explicit ImageSource(const Image& image) : image_(image) {}
    uint64_t size() const override { return image_.size(); }
    bool Get(uint64_t at, uint8_t* out, size_t length) override {
        return image_.Read(at, out, length);
    }

private:
    const Image& image_;
};

// Reads the file front to back through a window of it; every read past its
// end fails. Bytes skipped (data left in the file) are not read at all.
class Cursor {
public:
    Cursor(Source& source, uint64_t at) : source_(source), size_(source.size()), at_(at) {}
    bool AtEnd() const { return at_ >= size_; }
    uint64_t at() const { return at_; }
    bool Byte(uint8_t& out) { return Take(1, &out); }
    // `length` bytes into `out`, or past them when `out` is nullptr.
    bool Take(size_t length, uint8_t* out) {
        if (at_ > size_ || length > size_ - at_) return false;
        while (out && length > 0) {
            if (at_ < start_ || at_ >= start_ + filled_) {
                start_ = at_;
                filled_ = size_t(std::min<uint64_t>(window_.size(), size_ - at_));
                if (!source_.Get(start_, window_.data(), filled_)) return false;
            }
            const size_t piece = std::min<size_t>(length, size_t(start_ + filled_ - at_));
            std::memcpy(out, window_.data() + (at_ - start_), piece);
            out += piece;
            at_ += piece;
            length -= piece;
        }
        at_ += length;
        return true;
    }

private:
    Source& source_;
    uint64_t size_;
    uint64_t at_;
    std::vector<uint8_t> window_ = std::vector<uint8_t>(64 * 1024);
    uint64_t start_ = 0;
    size_t filled_ = 0;
};

// The recording of a mode value: 0-2 FM and 3-5 MFM at 500, 300 and 250
// kbit/s (300 is a double-density diskette in a high-density drive); 6 and
// 9 are LibDsk's own for extra density.
bool Recording(uint8_t mode, uint8_t& rate, uint8_t& recording) {
    switch (mode) {
        case 0: rate = c::kHighDensity, recording = c::kFm; return true;
        case 1:
        case 2: rate = c::kDoubleDensity, recording = c::kFm; return true;
        case 3: rate = c::kHighDensity, recording = c::kMfm; return true;
        case 4:
        case 5: rate = c::kDoubleDensity, recording = c::kMfm; return true;
        case 6: rate = c::kExtraDensity, recording = c::kFm; return true;
        case 9: rate = c::kExtraDensity, recording = c::kMfm; return true;
        default: return false;
    }
}

uint8_t SizeCode(size_t bytes) {
    uint8_t code = 0;
    while (code < 6 && (size_t(128) << code) < bytes) ++code;
    return code;
}

std::string At(const Cursor& cursor) { return " at byte " + std::to_string(cursor.at()); }

// The signature line and the comment, which end at the first 1Ah; the
// cursor is left on the first track.
bool PassOpening(Source& source, Cursor& in, std::string& why) {
    const size_t signature = sizeof kImageDiskSignature - 1;
    uint8_t start[sizeof kImageDiskSignature - 1];
    if (source.size() < signature || !source.Get(0, start, signature) ||
        std::memcmp(start, kImageDiskSignature, signature) != 0) {
        why = "it does not begin as an ImageDisk file does";
        return false;
    }
    for (uint8_t b = 0; b != 0x1A;) {
        if (!in.Byte(b)) {
            why = "its comment has no end (a truncated file?)";
            return false;
        }
    }
    return true;
}

// A track's five header bytes: its mode, cylinder, head (with flags for
// the maps that follow), sector count and size code (FFh: each sector's
// size is in a map of its own).
struct TrackHeader {
    uint8_t mode = 0, cylinder = 0, head = 0, count = 0, size = 0;
};

// The header of the next track, checked, and what it tells of `track`.
bool ReadTrackHeader(Cursor& in, const std::string& where, TrackHeader& header,
                     ContainerTrack& track, std::string& why) {
    uint8_t bytes[5];
    if (!in.Take(sizeof bytes, bytes)) {
        why = "a track header is cut short" + where + " (a truncated file?)";
        return false;
    }
    header = {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]};
    track.cylinder = header.cylinder;
    track.head = header.head & 0x3F;
    if (!Recording(header.mode, track.rate, track.mode)) {
        why = "a track has mode " + std::to_string(header.mode) + where;
        return false;
    }
    if (track.head > 1) {
        why = "a track has head " + std::to_string(track.head) + where;
        return false;
    }
    if (header.size > 6 && header.size != 0xFF) {
        why = "a track has sector size code " + std::to_string(header.size) + where;
        return false;
    }
    return true;
}

// A track's sector map and the optional ones its header announces: each
// sector's cylinder, head and size (two bytes, little-endian). Kept from
// track to track so their room is reused.
struct SectorMaps {
    std::vector<uint8_t> numbers, cylinders, heads, sizes;
};

bool ReadSectorMaps(Cursor& in, const TrackHeader& header, const std::string& where,
                    SectorMaps& maps, std::string& why) {
    const uint8_t count = header.count;
    maps.numbers.assign(count, 0);
    maps.cylinders.assign((header.head & 0x80) ? count : 0, 0);
    maps.heads.assign((header.head & 0x40) ? count : 0, 0);
    maps.sizes.assign(header.size == 0xFF ? size_t(count) * 2 : 0, 0);
    if (!in.Take(maps.numbers.size(), maps.numbers.data()) ||
        !in.Take(maps.cylinders.size(), maps.cylinders.data()) ||
        !in.Take(maps.heads.size(), maps.heads.data()) ||
        !in.Take(maps.sizes.size(), maps.sizes.data())) {
        why = "a track's maps are cut short" + where + " (a truncated file?)";
        return false;
    }
    return true;
}

// One sector's data record: its type (0 none, odd the bytes, even one byte
// that fills the sector; from 5 on, read with a data error) and what
// follows it. The bytes go to `to` when it is not nullptr.
bool ReadSectorRecord(Cursor& in, size_t bytes, uint8_t* to, const std::string& where,
                      ContainerSector& s, std::string& why) {
    uint8_t record = 0;
    if (!in.Byte(record)) {
        why = "the data of a track is cut short" + where + " (a truncated file?)";
        return false;
    }
    if (record > 8) {
        why = "a sector has record type " + std::to_string(record) + At(in);
        return false;
    }
    s.status = record == 0 ? c::kMissing : record >= 5 ? c::kDataError : c::kGood;
    bool whole = true;
    if (record != 0 && record % 2 == 0) {
        whole = in.Byte(s.fill);
        if (to) std::fill_n(to, bytes, s.fill);
    } else if (record != 0) {
        s.dataAt = in.at();
        whole = in.Take(bytes, to);
    }
    if (!whole) {
        why = "the data of a track is cut short" + where + " (a truncated file?)";
        return false;
    }
    return true;
}

// The track's sectors, each with its data record; with `withData`, the
// track's bytes, each sector's in the room its size code gives.
bool ReadSectors(Cursor& in, const TrackHeader& header, const SectorMaps& maps, bool withData,
                 const std::string& where, ContainerTrack& track, std::string& why) {
    const uint8_t count = header.count, size = header.size;
    const std::vector<uint8_t>& sizes = maps.sizes;
    size_t room = 0;
    for (size_t i = 0; i < count; ++i)
        room += size == 0xFF ? size_t(128) << SizeCode(size_t(sizes[i * 2] | sizes[i * 2 + 1] << 8))
                             : size_t(128) << size;
    if (withData) track.data.assign(room, 0);
    size_t place = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t bytes = size_t(128) << (size == 0xFF ? 0 : size);
        if (size == 0xFF) bytes = size_t(sizes[i * 2] | sizes[i * 2 + 1] << 8);
        if (bytes == 0 || bytes > (size_t(128) << 6)) {
            why = "a sector of " + std::to_string(bytes) + " bytes" + where;
            return false;
        }
        ContainerSector s;
        s.cylinder = maps.cylinders.empty() ? header.cylinder : maps.cylinders[i];
        s.head = maps.heads.empty() ? track.head : maps.heads[i];
        s.sector = maps.numbers[i];
        s.sizeCode = SizeCode(bytes);
        s.dataBytes = uint16_t(bytes);
        uint8_t* const to = withData ? track.data.data() + place : nullptr;
        place += size_t(128) << s.sizeCode;
        if (!ReadSectorRecord(in, bytes, to, where, s, why)) return false;
        track.sectors.push_back(s);
    }
    return true;
}

// Keeps a track a drive can reach and that holds sectors; a position
// recorded twice makes the file damaged.
bool KeepTrack(ContainerTrack&& track, const std::string& where, std::vector<bool>& seen,
               std::vector<ContainerTrack>& tracks, std::string& why) {
    if (track.sectors.empty() || track.cylinder >= c::kPositions) return true;
    const size_t position = size_t(track.cylinder) * 2 + track.head;
    if (seen[position]) {
        why = "cylinder " + std::to_string(track.cylinder) + " head " + std::to_string(track.head) +
              " is recorded twice" + where;
        return false;
    }
    seen[position] = true;
    tracks.push_back(std::move(track));
    return true;
}

// Reads the tracks; with `withData`, each track's bytes into it, else
// where the file holds each sector's (ContainerSector::dataAt ...).
bool Parse(Source& source, bool withData, std::vector<ContainerTrack>& tracks, std::string& why) {
    Cursor in(source, sizeof kImageDiskSignature - 1);
    if (!PassOpening(source, in, why)) return false;
    std::vector<bool> seen(size_t(c::kPositions) * 2, false);
    SectorMaps maps;
    while (!in.AtEnd()) {
        const std::string where = At(in);
        TrackHeader header;
        ContainerTrack track;
        if (!ReadTrackHeader(in, where, header, track, why) ||
            !ReadSectorMaps(in, header, where, maps, why) ||
            !ReadSectors(in, header, maps, withData, where, track, why) ||
            !KeepTrack(std::move(track), where, seen, tracks, why))
            return false;
    }
    return true;
}

}  // namespace

bool ReadImageDisk(std::span<const uint8_t> file, std::vector<ContainerTrack>& tracks,
                   std::string& why) {
    SpanSource source(file);
    return Parse(source, true, tracks, why);
}

bool IndexImageDisk(const Image& image, std::vector<ContainerTrack>& tracks, std::string& why) {
    ImageSource source(image);
    if (!Parse(source, false, tracks, why)) return false;
    return true;
}

}  // namespace machine
