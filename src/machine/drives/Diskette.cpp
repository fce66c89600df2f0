#include "machine/drives/Diskette.h"

#include <algorithm>
#include <cstring>

#include "machine/drives/VolumeLayout.h"

namespace machine {

namespace {
uint32_t DefectKey(int cylinder, int head, uint8_t sector) {
    return uint32_t(cylinder) << 16 | uint32_t(head) << 8 | sector;
}
}  // namespace

int Diskette::Track::Find(const SectorId& id) const {
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return int(i);
    return -1;
}

std::unique_ptr<Diskette> Diskette::Load(std::unique_ptr<Image> image, std::string& error) {
    const DisketteFormat* format = DisketteFormatBySize(image->size());
    if (!format) {
        error = image->path() + ": not a diskette image (" + std::to_string(image->size()) +
                " bytes; diskettes are 160K, 180K, 320K, 360K, 720K, 1.2M or 1.44M)";
        return nullptr;
    }
    std::vector<uint8_t> bytes(format->bytes);
    if (!image->Read(0, bytes.data(), bytes.size())) {
        error = image->path() + ": cannot read the image";
        return nullptr;
    }
    std::unique_ptr<Diskette> d(new Diskette);
    d->tracks_.resize(kPositions * 2);
    d->layout_ = {format->cylinders, format->heads, format->sectors};
    const size_t trackBytes = size_t(format->sectors) * 512;
    for (int c = 0; c < format->cylinders; ++c) {
        for (int h = 0; h < format->heads; ++h) {
            Track& t = d->At(c, h);
            for (uint8_t s = 1; s <= format->sectors; ++s) {
                t.ids.push_back({uint8_t(c), uint8_t(h), s, 2});
                t.offsets.push_back(size_t(s - 1) * 512);
            }
            size_t at = (size_t(c) * format->heads + h) * trackBytes;
            t.data.assign(bytes.begin() + long(at), bytes.begin() + long(at + trackBytes));
        }
    }
    d->image_ = std::move(image);
    return d;
}

const uint8_t* Diskette::Peek(int cylinder, int head, uint8_t sector) const {
    const Track& t = At(cylinder, head);
    int i = t.Find({uint8_t(cylinder), uint8_t(head), sector, 2});
    return i < 0 ? nullptr : t.data.data() + t.offsets[size_t(i)];
}

Diskette::Geometry Diskette::LogicalGeometry() const {
    Geometry g;
    if (const uint8_t* boot = Peek(0, 0, 1)) {
        if (auto bpb = ParseBpb({boot, 512})) {
            if (bpb->bytesPerSector == 512 && bpb->sectorsPerTrack >= 1 &&
                bpb->sectorsPerTrack <= 63 && (bpb->heads == 1 || bpb->heads == 2)) {
                g.sectors = uint8_t(bpb->sectorsPerTrack);
                g.heads = uint8_t(bpb->heads);
                g.total = bpb->totalSectors;
                g.cylinders = uint16_t((g.total + g.sectors * g.heads - 1) / (g.sectors * g.heads));
                return g;
            }
        }
    }
    if (const uint8_t* fat = Peek(0, 0, 2)) {
        if (const DisketteFormat* f = DisketteFormatByMedia(fat[0])) {
            g.sectors = f->sectors;
            g.heads = f->heads;
            g.cylinders = f->cylinders;
            g.total = f->totalSectors();
            return g;
        }
    }
    // No description on the diskette: the tracks as they are formatted.
    const Track& first = At(0, 0);
    g.sectors = uint8_t(first.ids.size());
    g.heads = At(0, 1).ids.empty() ? 1 : 2;
    while (g.cylinders < kPositions && !At(g.cylinders, 0).ids.empty()) ++g.cylinders;
    g.total = uint32_t(g.cylinders) * g.heads * g.sectors;
    return g;
}

void Diskette::AddDefect(uint8_t cylinder, uint8_t head, uint8_t sector) {
    defects_.insert(DefectKey(cylinder, head, sector));
}

bool Diskette::AddDefectAtLogical(uint32_t sector) {
    Geometry g = LogicalGeometry();
    if (g.sectors == 0 || sector >= g.total) return false;
    uint32_t perCylinder = uint32_t(g.sectors) * g.heads;
    AddDefect(uint8_t(sector / perCylinder), uint8_t(sector / g.sectors % g.heads),
              uint8_t(sector % g.sectors + 1));
    return true;
}

bool Diskette::IsDefect(int cylinder, int head, uint8_t sector) const {
    return defects_.count(DefectKey(cylinder, head, sector)) != 0;
}

uint8_t Diskette::Read(int cylinder, int head, const SectorId& id, std::span<uint8_t> out) const {
    uint8_t status = Verify(cylinder, head, id);
    if (status != BiosStatus::kOk) return status;
    const Track& t = At(cylinder, head);
    size_t i = size_t(t.Find(id));
    size_t n = std::min(out.size(), SectorBytes(id.sizeCode));
    std::memcpy(out.data(), t.data.data() + t.offsets[i], n);
    return BiosStatus::kOk;
}

uint8_t Diskette::Verify(int cylinder, int head, const SectorId& id) const {
    const Track& t = At(cylinder, head);
    // An unformatted track (or the second side of a single-sided diskette)
    // has no address marks at all.
    if (t.ids.empty()) return BiosStatus::kAddressMark;
    if (t.Find(id) < 0) return BiosStatus::kSectorNotFound;
    if (IsDefect(cylinder, head, id.sector)) return BiosStatus::kCrc;
    return BiosStatus::kOk;
}

uint8_t Diskette::Write(int cylinder, int head, const SectorId& id, std::span<const uint8_t> in) {
    if (writeProtected()) return BiosStatus::kWriteProtected;
    Track& t = At(cylinder, head);
    if (t.ids.empty()) return BiosStatus::kAddressMark;
    int i = t.Find(id);
    if (i < 0) return BiosStatus::kSectorNotFound;
    // A defect's address field does not read back correctly, and the
    // controller reads it before it writes the data.
    if (IsDefect(cylinder, head, id.sector)) return BiosStatus::kCrc;
    size_t n = std::min(in.size(), SectorBytes(id.sizeCode));
    uint8_t* place = t.data.data() + t.offsets[size_t(i)];
    std::memcpy(place, in.data(), n);
    // A raw image holds only plain tracks; a sector of any other track is
    // kept on the diskette but has no place in the file.
    if (cylinder < layout_.cylinders && head < layout_.heads &&
        Plain(cylinder, head, layout_.sectors)) {
        uint64_t at = ((uint64_t(cylinder) * layout_.heads + head) * layout_.sectors +
                       (id.sector - 1)) * 512;
        if (!image_->Write(at, place, 512)) return BiosStatus::kController;
    }
    return BiosStatus::kOk;
}

uint8_t Diskette::Format(int cylinder, int head, const std::vector<SectorId>& ids, uint8_t fill) {
    if (writeProtected()) return BiosStatus::kWriteProtected;
    // A track holds a limited number of bytes; sectors beyond it are lost.
    constexpr size_t kTrackCapacity = 16384;
    Track t;
    size_t used = 0;
    for (const SectorId& id : ids) {
        size_t bytes = SectorBytes(id.sizeCode);
        if (used + bytes > kTrackCapacity) break;
        t.ids.push_back(id);
        t.offsets.push_back(used);
        used += bytes;
    }
    t.data.assign(used, fill);
    t.formatted = ++formats_;
    At(cylinder, head) = std::move(t);
    Layout now = CurrentLayout();
    bool saved = now == layout_ ? SaveTrack(cylinder, head) : (layout_ = now, SaveAll());
    return saved ? BiosStatus::kOk : BiosStatus::kController;
}

bool Diskette::Plain(int cylinder, int head, int sectors) const {
    const Track& t = At(cylinder, head);
    if (sectors <= 0 || t.ids.size() != size_t(sectors)) return false;
    std::vector<bool> seen(size_t(sectors) + 1, false);
    for (const SectorId& id : t.ids) {
        if (id.cylinder != cylinder || id.head != head || id.sizeCode != 2) return false;
        if (id.sector < 1 || id.sector > sectors || seen[id.sector]) return false;
        seen[id.sector] = true;
    }
    return true;
}

Diskette::Layout Diskette::CurrentLayout() const {
    // Track 0 of side 0 sets the sectors per track; the second side counts
    // when it is laid out alike; the cylinders are those laid out alike from
    // the start, rounded up to the standard format with that many sectors
    // and sides (the rest is written as freshly formatted sectors).
    const Track& first = At(0, 0);
    int sectors = int(first.ids.size());
    if (!Plain(0, 0, sectors)) return layout_;
    // The second side counts when it is laid out alike and was not left
    // behind by an earlier format: a single-sided format over a
    // double-sided diskette leaves the old second side, which the new
    // layout does not use.
    const bool secondSide = Plain(0, 1, sectors) && At(0, 1).formatted >= first.formatted;
    int heads = secondSide ? 2 : 1;
    int run = 0;
    while (run < kPositions) {
        bool alike = true;
        for (int h = 0; h < heads; ++h) alike = alike && Plain(run, h, sectors);
        if (!alike) break;
        ++run;
    }
    int cylinders = run;
    int best = 0;
    for (const DisketteFormat& f : DisketteFormats()) {
        if (f.heads == heads && f.sectors == sectors && f.cylinders >= run &&
            (best == 0 || f.cylinders < best))
            best = f.cylinders;
    }
    if (best) cylinders = best;
    return {cylinders, heads, sectors};
}

void Diskette::FillTrackImage(int cylinder, int head, uint8_t* out) const {
    size_t bytes = size_t(layout_.sectors) * 512;
    if (!Plain(cylinder, head, layout_.sectors)) {
        std::memset(out, kFormatFill, bytes);
        return;
    }
    const Track& t = At(cylinder, head);
    for (size_t i = 0; i < t.ids.size(); ++i)
        std::memcpy(out + size_t(t.ids[i].sector - 1) * 512, t.data.data() + t.offsets[i], 512);
}

bool Diskette::SaveTrack(int cylinder, int head) {
    if (cylinder >= layout_.cylinders || head >= layout_.heads) return true;
    std::vector<uint8_t> bytes(size_t(layout_.sectors) * 512);
    FillTrackImage(cylinder, head, bytes.data());
    uint64_t at = (uint64_t(cylinder) * layout_.heads + head) * bytes.size();
    return image_->Write(at, bytes.data(), bytes.size());
}

bool Diskette::SaveAll() {
    std::vector<uint8_t> bytes(layout_.bytes());
    size_t trackBytes = size_t(layout_.sectors) * 512;
    for (int c = 0; c < layout_.cylinders; ++c)
        for (int h = 0; h < layout_.heads; ++h)
            FillTrackImage(c, h, bytes.data() + (size_t(c) * layout_.heads + h) * trackBytes);
    return image_->Write(0, bytes.data(), bytes.size()) && image_->Resize(bytes.size());
}

}  // namespace machine
