#include "machine/drives/ImageDisk.h"

#include <algorithm>
#include <cstring>

#include "machine/drives/ContainerStream.h"

namespace machine {

namespace {

namespace c = container;

// Reads the file front to back; every read past its end fails.
class Cursor {
public:
    Cursor(std::span<const uint8_t> bytes, size_t at) : bytes_(bytes), at_(at) {}
    bool AtEnd() const { return at_ >= bytes_.size(); }
    bool Byte(uint8_t& out) {
        if (AtEnd()) return false;
        out = bytes_[at_++];
        return true;
    }
    bool Bytes(size_t length, std::span<const uint8_t>& out) {
        if (length > bytes_.size() - at_) return false;
        out = bytes_.subspan(at_, length);
        at_ += length;
        return true;
    }
    size_t at() const { return at_; }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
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

}  // namespace

bool ReadImageDisk(std::span<const uint8_t> file, std::vector<ContainerTrack>& tracks,
                   std::string& why) {
    const size_t signature = sizeof kImageDiskSignature - 1;
    if (file.size() < signature || std::memcmp(file.data(), kImageDiskSignature, signature) != 0) {
        why = "it does not begin as an ImageDisk file does";
        return false;
    }
    // The signature line and the comment end at the first 1Ah.
    const auto end = std::find(file.begin(), file.end(), uint8_t(0x1A));
    if (end == file.end()) {
        why = "its comment has no end (a truncated file?)";
        return false;
    }
    Cursor in(file, size_t(end - file.begin()) + 1);
    std::vector<bool> seen(size_t(c::kPositions) * 2, false);
    while (!in.AtEnd()) {
        const std::string where = At(in);
        uint8_t mode = 0, cylinder = 0, head = 0, count = 0, size = 0;
        if (!in.Byte(mode) || !in.Byte(cylinder) || !in.Byte(head) || !in.Byte(count) ||
            !in.Byte(size)) {
            why = "a track header is cut short" + where + " (a truncated file?)";
            return false;
        }
        ContainerTrack track;
        track.cylinder = cylinder;
        track.head = head & 0x3F;
        if (!Recording(mode, track.rate, track.mode)) {
            why = "a track has mode " + std::to_string(mode) + where;
            return false;
        }
        if (track.head > 1) {
            why = "a track has head " + std::to_string(track.head) + where;
            return false;
        }
        if (size > 6 && size != 0xFF) {
            why = "a track has sector size code " + std::to_string(size) + where;
            return false;
        }
        std::span<const uint8_t> numbers, cylinders, heads, sizes;
        bool whole = in.Bytes(count, numbers);
        if (head & 0x80) whole = whole && in.Bytes(count, cylinders);
        if (head & 0x40) whole = whole && in.Bytes(count, heads);
        if (size == 0xFF) whole = whole && in.Bytes(size_t(count) * 2, sizes);
        if (!whole) {
            why = "a track's maps are cut short" + where + " (a truncated file?)";
            return false;
        }
        // The track's bytes, each sector's in the room its size code gives.
        size_t room = 0;
        for (size_t i = 0; i < count; ++i)
            room += size == 0xFF
                        ? size_t(128) << SizeCode(size_t(sizes[i * 2] | sizes[i * 2 + 1] << 8))
                        : size_t(128) << size;
        track.data.assign(room, 0);
        size_t at = 0;
        for (size_t i = 0; i < count; ++i) {
            size_t bytes = size_t(128) << (size == 0xFF ? 0 : size);
            if (size == 0xFF) bytes = size_t(sizes[i * 2] | sizes[i * 2 + 1] << 8);
            if (bytes == 0 || bytes > (size_t(128) << 6)) {
                why = "a sector of " + std::to_string(bytes) + " bytes" + where;
                return false;
            }
            ContainerSector s;
            s.cylinder = cylinders.empty() ? cylinder : cylinders[i];
            s.head = heads.empty() ? track.head : heads[i];
            s.sector = numbers[i];
            s.sizeCode = SizeCode(bytes);
            uint8_t* const place = track.data.data() + at;
            at += size_t(128) << s.sizeCode;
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
            if (record != 0) {
                if (record % 2 == 0) {
                    uint8_t fill = 0;
                    whole = in.Byte(fill);
                    std::fill_n(place, bytes, fill);
                } else {
                    std::span<const uint8_t> data;
                    whole = in.Bytes(bytes, data);
                    if (whole) std::copy(data.begin(), data.end(), place);
                }
                if (!whole) {
                    why = "the data of a track is cut short" + where + " (a truncated file?)";
                    return false;
                }
            }
            track.sectors.push_back(s);
        }
        // Tracks a drive cannot reach, and empty ones, hold nothing to read.
        if (count == 0 || cylinder >= c::kPositions) continue;
        const size_t position = size_t(cylinder) * 2 + track.head;
        if (seen[position]) {
            why = "cylinder " + std::to_string(cylinder) + " head " + std::to_string(track.head) +
                  " is recorded twice" + where;
            return false;
        }
        seen[position] = true;
        tracks.push_back(std::move(track));
    }
    return true;
}

}  // namespace machine
