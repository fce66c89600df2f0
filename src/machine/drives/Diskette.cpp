/*
 * Holds a diskette as kPositions cylinders by two heads of track slots, each with its sector ids,
 * their byte offsets and, once materialized, its bytes. A diskette comes from one of three
 * sources. Load takes a raw image whose plain tracks stay in the file (inFile) at FileOffset.
 * LoadContainer takes a container whose tracks are read lazily from sources (inContainer), with
 * changes marked and written back by Save. OpenDrive takes a real drive, where every access is a
 * drive request and only cylinder 0, head 0 sectors are cached in firstTrack_. Materialize brings
 * a track's bytes into memory, which Peek, container writes and whole-file rewrites rely on. Read,
 * Write, Verify and Format answer with BIOS status codes, and defects_ turns chosen sectors into
 * CRC errors.
 */
#include "machine/drives/Diskette.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "machine/PowerSwitch.h"
#include "machine/drives/ContainerStream.h"
#include "machine/drives/DisketteContainer.h"
#include "machine/drives/ImageDisk.h"
#include "machine/drives/VolumeLayout.h"

namespace machine {

namespace {
// Packs the address into one key: the cylinder from bit 16 up, the head in bits 8 to 15, and the
// sector in the low byte. Cylinder 3, head 1, sector 5 gives 0x030105.
uint32_t DefectKey(int cylinder, int head, uint8_t sector) {
    return uint32_t(cylinder) << 16 | uint32_t(head) << 8 | sector;
}
}  // namespace

// A linear search: the first slot whose id matches in all fields wins, and -1 means the track has
// no such sector.
int Diskette::Track::Find(const SectorId& id) const {
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return int(i);
    return -1;
}

namespace {

// "16 sectors per track, 2 heads, 10 cylinders".
std::string Describe(int sectors, int heads, int cylinders) {
    // Uses the singular for one head or one cylinder.
    return std::to_string(sectors) + " sectors per track, " + std::to_string(heads) +
           (heads == 1 ? " head, " : " heads, ") + std::to_string(cylinders) +
           (cylinders == 1 ? " cylinder" : " cylinders");
}

// The layout a raw image takes: its boot sector's when that is plausible
// and the image holds its cylinders, else the standard format of its size.
// False with `error` when there is neither.
bool RawLayout(const Image& image, int& cylinders, int& heads, int& sectors, std::string& error,
               std::string& notice) {
    // The boot sector is parsed only when the image holds at least 512 bytes and they read. A BPB
    // outside these limits counts as no description at all.
    const DisketteFormat* format = DisketteFormatBySize(image.size());
    uint8_t boot[512];
    std::optional<Bpb> bpb;
    if (image.size() >= sizeof boot && image.Read(0, boot, sizeof boot)) bpb = ParseBpb(boot);
    // A diskette's own description: 512-byte sectors, one or two sides, a
    // track no longer than an extra-density one.
    if (bpb && (bpb->bytesPerSector != 512 || bpb->sectorsPerTrack < 1 ||
                bpb->sectorsPerTrack > 36 || bpb->heads < 1 || bpb->heads > 2))
        bpb.reset();
    const std::string sizes = "160K, 180K, 320K, 360K, 720K, 1.2M or 1.44M";
    if (bpb) {
        // A BPB of 9 sectors, 2 heads and 720 sectors gives 18 per cylinder and 40 cylinders
        // needed. Those fit when 40 is within kPositions and 40 * 18 * 512 = 368640 bytes are in
        // the image.
        const uint32_t perCylinder = uint32_t(bpb->sectorsPerTrack) * bpb->heads;
        const uint32_t needed = (bpb->totalSectors + perCylinder - 1) / perCylinder;
        const bool same =
            format && format->sectors == bpb->sectorsPerTrack && format->heads == bpb->heads;
        const bool fits = needed <= uint32_t(Diskette::kPositions) &&
                          uint64_t(needed) * perCylinder * 512 <= image.size();
        // The boot sector decides only when it differs in sectors or heads from the standard
        // format of the image's size. When it agrees, the standard format, cylinders included, is
        // used below.
        if (fits && !same) {
            cylinders = int(needed);
            heads = bpb->heads;
            sectors = bpb->sectorsPerTrack;
            notice = image.path() + ": laid out as its boot sector gives (" +
                     Describe(sectors, heads, cylinders) + ")" +
                     (format ? std::string(", not as a ") + std::string(format->name) + " diskette"
                             : "");
            return true;
        }
        // A boot sector asking for more than the image holds is overruled by the size's standard
        // format, and the notice tells of it.
        if (!fits && format) {
            notice = image.path() + ": its boot sector gives " +
                     Describe(bpb->sectorsPerTrack, bpb->heads, int(needed)) + " for " +
                     std::to_string(bpb->totalSectors) + " sectors, more than the image holds" +
                     ": laid out as a " + std::string(format->name) + " diskette";
        }
        if (!fits && !format) {
            error = image.path() + ": not a diskette image (" + std::to_string(image.size()) +
                    " bytes, and its boot sector gives " +
                    Describe(bpb->sectorsPerTrack, bpb->heads, int(needed)) +
                    ", more than it holds; diskettes are " + sizes + ")";
            return false;
        }
    }
    // Reached with no usable BPB, or with one the standard format already matches, and then the
    // size alone must name a format.
    if (!format) {
        error = image.path() + ": not a diskette image (" + std::to_string(image.size()) +
                " bytes; diskettes are " + sizes + ")";
        return false;
    }
    cylinders = format->cylinders;
    heads = format->heads;
    sectors = format->sectors;
    return true;
}

}  // namespace

std::unique_ptr<Diskette> Diskette::Load(std::unique_ptr<Image> image, std::string& error,
                                         std::string& notice) {
    int cylinders = 0, heads = 0, sectors = 0;
    // Every track of the layout gets ids 1 to sectors, all of 512 bytes (size code 2). Offsets are
    // measured within the track's bytes once they are read.
    if (!RawLayout(*image, cylinders, heads, sectors, error, notice)) return nullptr;
    std::unique_ptr<Diskette> d(new Diskette);
    d->tracks_.resize(kPositions * 2);
    d->layout_ = {cylinders, heads, sectors};
    // The tracks' bytes stay in the file, read and written there; only the
    // first track, which tells the diskette's layout, is held in memory.
    for (int c = 0; c < cylinders; ++c) {
        for (int h = 0; h < heads; ++h) {
            Track& t = d->At(c, h);
            for (uint8_t s = 1; s <= sectors; ++s) {
                t.ids.push_back({uint8_t(c), uint8_t(h), s, 2});
                t.offsets.push_back(size_t(s - 1) * 512);
            }
            t.inFile = true;
        }
    }
    d->image_ = std::move(image);
    // Reading track 0 up front both checks that the image reads at all and gives Peek the boot
    // sector; an unreadable image is refused.
    if (!d->Materialize(0, 0)) {
        error = d->image_->path() + ": cannot read the image";
        return nullptr;
    }
    return d;
}

namespace {

// The container's tracks, by its kind: an ImageDisk file is read here, each
// sector's bytes left where the file holds them (see ImageDisk.h); any
// other through LibDsk.
bool ReadContainerTracks(const Image& image, const ImageFormat& format,
                         std::vector<ContainerTrack>& read, std::string& error, bool& damaged) {
    // Success needs IndexImageDisk to leave `why` empty and to find at least one track. An index
    // with no tracks is reported as damage like any other fault.
    if (format.libdsk == "imd") {
        std::string why;
        if (IndexImageDisk(image, read, why) && read.empty()) why = "it holds no tracks";
        if (!why.empty()) {
            damaged = true;
            error = image.path() + ": a damaged " + format.name + " image: " + why;
            return false;
        }
        return true;
    }
    return ReadContainer(image, format, read, error, damaged);
}

// A change is saved through a new file beside the container, written by
// LibDsk: where either cannot be, nothing is changed at all and the image
// is attached read-only, with `notice` saying why.
void AttachReadOnlyUnlessSaveable(Image& image, const ImageFormat& format, std::string& notice) {
    // An image already read-only needs no checks. Otherwise the first failing check, in order (the
    // format is writable, the helper is present, the real file's folder is writable), becomes the
    // notice and makes the image read-only.
    if (image.readOnly()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    // canonical follows links, so the folder checked is the one holding the real file. If it
    // fails, ec makes the image read-only.
    const fs::path real = fs::canonical(image.path(), ec);
    if (!format.writable) {
        notice =
            image.path() + ": LibDsk cannot write " + Named(format) + " image: attached read-only";
    } else if (std::string missing = ContainerHelperMissing(); !missing.empty()) {
        notice = image.path() + ": its changes could not be written back (" + missing +
                 "): attached read-only";
    } else if (ec || ::access(real.parent_path().c_str(), W_OK) != 0) {
        notice = image.path() +
                 ": its folder cannot take the new file a change is saved through: attached "
                 "read-only";
    }
    if (!notice.empty()) image.MakeReadOnly();
}

}  // namespace

// Each container track replaces its slot wholesale, taking its rate and mode from the container.
// Offsets run on consecutively by each sector's size, and recorded keeps the status imaged with
// it.
void Diskette::TakeContainerTracks(std::vector<ContainerTrack>& read) {
    for (ContainerTrack& from : read) {
        Track& t = At(from.cylinder, from.head);
        t = Track{};
        t.rate = from.rate;
        t.mode = from.mode;
        size_t at = 0;
        for (const ContainerSector& s : from.sectors) {
            t.ids.push_back({s.cylinder, s.head, s.sector, s.sizeCode});
            t.offsets.push_back(at);
            t.recorded.push_back(s.status);
            at += SectorBytes(s.sizeCode);
        }
        // No bytes but some sectors means the data is still in the file: the sources are kept for
        // ReadFromContainer. Otherwise the bytes are padded with zeros, or cut, to the sectors'
        // total.
        if (from.data.empty() && !from.sectors.empty()) {
            t.inContainer = true;
            t.sources = std::move(from.sectors);
        } else {
            t.data = std::move(from.data);
            t.data.resize(at, 0);
        }
        t.changed.assign(t.ids.size(), false);
        // The layout grows to the highest cylinder and head seen, and track 0 of head 0 sets the
        // sectors per track.
        layout_.cylinders = std::max(layout_.cylinders, from.cylinder + 1);
        layout_.heads = std::max(layout_.heads, from.head + 1);
    }
    layout_.sectors = int(At(0, 0).ids.size());
}

// Truncation check: cylinders are counted from 0 while head 0, and head 1 for a two-sided BPB, has
// sectors. The count stops at the first gap. A BPB of 9 sectors, 2 heads and 720 sectors needs 40
// cylinders, so a container with 35 gives "it holds 35 of the 40". No boot sector, or an
// implausible BPB, means nothing to report.
std::string Diskette::MissingCylinders() const {
    const uint8_t* boot = Peek(0, 0, 1);
    if (!boot) return {};
    std::optional<Bpb> bpb = ParseBpb({boot, 512});
    if (!bpb || bpb->bytesPerSector != 512 || bpb->sectorsPerTrack < 1 ||
        (bpb->heads != 1 && bpb->heads != 2))
        return {};
    const uint32_t perCylinder = uint32_t(bpb->sectorsPerTrack) * bpb->heads;
    const int needed = int((bpb->totalSectors + perCylinder - 1) / perCylinder);
    int held = 0;
    while (held < needed && held < kPositions && !At(held, 0).ids.empty() &&
           (bpb->heads == 1 || !At(held, 1).ids.empty()))
        ++held;
    if (held >= needed) return {};
    return "it holds " + std::to_string(held) + " of the " + std::to_string(needed) +
           " cylinders its boot sector gives (a truncated file?)";
}

std::unique_ptr<Diskette> Diskette::LoadContainer(std::unique_ptr<Image> image,
                                                  const ImageFormat& format, std::string& error,
                                                  bool& damaged, std::string& notice) {
    std::vector<ContainerTrack> read;
    if (!ReadContainerTracks(*image, format, read, error, damaged)) return nullptr;
    std::unique_ptr<Diskette> d(new Diskette);
    d->tracks_.resize(kPositions * 2);
    d->format_ = format;
    d->TakeContainerTracks(read);
    // The image must be attached before MissingCylinders, because reading the boot sector of a
    // track still in the container goes through image_.
    d->image_ = std::move(image);
    if (std::string why = d->MissingCylinders(); !why.empty()) {
        damaged = true;
        error = d->image_->path() + ": a damaged " + format.name + " image: " + why;
        return nullptr;
    }
    AttachReadOnlyUnlessSaveable(*d->image_, format, notice);
    return d;
}

// The drive session is opened first; when it fails, nothing is built and `error` comes from
// DriveSession. No track is described, so track data comes only from drive requests.
std::unique_ptr<Diskette> Diskette::OpenDrive(std::unique_ptr<Image> image,
                                              const std::string& libdsk, std::string& error) {
    std::unique_ptr<Diskette> d(new Diskette);
    d->drive_ = DriveSession::Open(*image, libdsk, error);
    if (!d->drive_) return nullptr;
    d->tracks_.resize(kPositions * 2);
    // What the mechanism reaches; the drive's own type says the rest.
    d->layout_ = {80, 2, 0};
    d->image_ = std::move(image);
    return d;
}

namespace {

// Any drive status not listed is reported as a controller failure.
uint8_t FromDrive(uint8_t status) {
    switch (status) {
        case container::kDriveOk: return BiosStatus::kOk;
        case container::kDriveDataError: return BiosStatus::kCrc;
        case container::kDriveNotFound: return BiosStatus::kSectorNotFound;
        case container::kDriveNotReady: return BiosStatus::kNotReady;
        case container::kDriveProtected: return BiosStatus::kWriteProtected;
        case container::kDriveSeek: return BiosStatus::kSeek;
        case container::kDriveNoAddress: return BiosStatus::kAddressMark;
        case container::kDriveChanged: return BiosStatus::kDiskChanged;
        default: return BiosStatus::kController;
    }
}

// The drive request takes the sector's address only; its status byte is left 0.
ContainerSector IdOf(const SectorId& id) {
    return {id.cylinder, id.head, id.sector, id.sizeCode, 0};
}

}  // namespace

uint8_t Diskette::DriveRead(int cylinder, int head, const SectorId& id,
                            std::span<uint8_t> out) const {
    const uint8_t status = FromDrive(drive_->Read(cylinder, head, IdOf(id), out));
    // A changed diskette drops the cached track-0 sectors, so Peek reads the new diskette's boot
    // sector.
    if (status == BiosStatus::kDiskChanged) firstTrack_.clear();
    return status;
}

// Only a changed container has anything to save; raw images are written as they change and drives
// at once.
bool Diskette::Save(std::string& error) {
    if (!container() || !dirty_) return true;
    // The container's file is about to be replaced: what is still read
    // from it comes into memory first.
    for (int c = 0; c < kPositions; ++c)
        for (int h = 0; h < 2; ++h)
            if (!Materialize(c, h)) {
                error = image_->path() + ": the changes could not be saved: it cannot be read";
                return false;
            }
    // Each track gives up to two changes, in this order. A reformatted track gives a format record
    // listing all its ids. A write follows with every sector of a reformatted track, or only the
    // changed sectors of any other. The format comes first so the written data lands on the new
    // track.
    std::vector<ContainerChange> changes;
    for (int c = 0; c < kPositions; ++c) {
        for (int h = 0; h < 2; ++h) {
            const Track& t = At(c, h);
            ContainerChange laid{true, c, h, t.rate, t.mode, t.fill, {}, {}};
            ContainerChange written{false, c, h, t.rate, t.mode, 0, {}, {}};
            for (size_t i = 0; i < t.ids.size(); ++i) {
                const SectorId& id = t.ids[i];
                const ContainerSector s{id.cylinder, id.head, id.sector, id.sizeCode,
                                        container::kGood};
                if (t.reformatted) laid.sectors.push_back(s);
                if (!t.reformatted && !t.changed[i]) continue;
                const uint8_t* from = t.data.data() + t.offsets[i];
                written.sectors.push_back(s);
                written.data.insert(written.data.end(), from, from + SectorBytes(id.sizeCode));
            }
            if (t.reformatted) changes.push_back(std::move(laid));
            if (!written.sectors.empty()) changes.push_back(std::move(written));
        }
    }
    // If the write fails, the flags and dirty_ stay set, so a later Save tries again with the same
    // changes.
    if (!WriteContainer(*image_, format_, changes, error)) return false;
    for (Track& t : tracks_) {
        t.reformatted = false;
        t.changed.assign(t.ids.size(), false);
    }
    dirty_ = false;
    return true;
}

// Tracks with no recorded statuses (raw image tracks, freshly formatted ones) read as good. A data
// error becomes a CRC error, and a sector without data is reported as not found.
uint8_t Diskette::Recorded(const Track& t, int index) const {
    if (t.recorded.empty()) return BiosStatus::kOk;
    switch (t.recorded[size_t(index)]) {
        case container::kDataError: return BiosStatus::kCrc;
        case container::kMissing: return BiosStatus::kSectorNotFound;
        default: return BiosStatus::kOk;
    }
}

// The file is cylinder-major, then head, then sector from 1. With 2 heads and 9 sectors, cylinder
// 1, head 1, sector 3 lies at ((1 * 2 + 1) * 9 + 2) * 512 = 14848.
uint64_t Diskette::FileOffset(int cylinder, int head, uint8_t sector) const {
    return ((uint64_t(cylinder) * layout_.heads + head) * layout_.sectors + (sector - 1)) * 512;
}

// Fills `room` bytes for one sector: at most dataBytes come from the source and the rest is zeros.
// A dataAt of zero means the file holds no bytes for it, so it reads as its fill byte, or as zeros
// when its data is missing.
bool Diskette::ReadFromContainer(const Track& t, size_t index, uint8_t* out, size_t room) const {
    const ContainerSector& from = t.sources[index];
    const size_t bytes = std::min<size_t>(from.dataBytes, room);
    if (bytes < room) std::memset(out + bytes, 0, room - bytes);
    if (from.dataAt) return image_->Read(from.dataAt, out, bytes);
    std::memset(out, from.status == container::kMissing ? 0 : from.fill, bytes);
    return true;
}

// Moves a track's bytes into memory, once; afterwards both flags are clear and further calls
// return true at once. If any container sector fails to read, the track is left as it was, still
// in the container. A track in a raw file is read in one piece from sector 1's place, 512 bytes
// per id.
bool Diskette::Materialize(int cylinder, int head) const {
    Track& t = tracks_[size_t(cylinder * 2 + head)];
    if (t.inContainer) {
        size_t room = 0;
        for (const SectorId& id : t.ids) room += SectorBytes(id.sizeCode);
        std::vector<uint8_t> bytes(room);
        for (size_t i = 0; i < t.ids.size(); ++i)
            if (!ReadFromContainer(t, i, bytes.data() + t.offsets[i],
                                   SectorBytes(t.ids[i].sizeCode)))
                return false;
        t.data = std::move(bytes);
        t.inContainer = false;
        t.sources.clear();
        return true;
    }
    if (!t.inFile) return true;
    std::vector<uint8_t> bytes(t.ids.size() * 512);
    if (!image_->Read(FileOffset(cylinder, head, 1), bytes.data(), bytes.size())) return false;
    t.data = std::move(bytes);
    t.inFile = false;
    return true;
}

// Returns a pointer into the track's bytes, or into the track-0 cache for a drive. For a drive,
// only cylinder 0, head 0 is served, each sector read once as 512 bytes. The cache is cleared by
// writes and formats of that track and by a diskette change. Null means no such 512-byte sector,
// or a failed read.
const uint8_t* Diskette::Peek(int cylinder, int head, uint8_t sector) const {
    if (drive_) {
        if (cylinder != 0 || head != 0) return nullptr;
        auto kept = firstTrack_.find(sector);
        if (kept == firstTrack_.end()) {
            std::vector<uint8_t> bytes(512);
            if (DriveRead(0, 0, {0, 0, sector, 2}, bytes) != BiosStatus::kOk) return nullptr;
            kept = firstTrack_.emplace(sector, std::move(bytes)).first;
        }
        return kept->second.data();
    }
    const Track& t = At(cylinder, head);
    int i = t.Find({uint8_t(cylinder), uint8_t(head), sector, 2});
    if (i < 0 || !Materialize(cylinder, head)) return nullptr;
    return t.data.data() + t.offsets[size_t(i)];
}

// Tries three descriptions in order: the boot sector's BPB (up to 63 sectors per track), the media
// byte at the start of sector 2, and the tracks as formatted. A BPB of 18 sectors, 2 heads and
// 2880 sectors gives (2880 + 35) / 36 = 80 cylinders.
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
    // Two sides when cylinder 0's second side has sectors. Cylinders are counted up to the first
    // empty track on side 0.
    g.heads = At(0, 1).ids.empty() ? 1 : 2;
    while (g.cylinders < kPositions && !At(g.cylinders, 0).ids.empty()) ++g.cylinders;
    g.total = uint32_t(g.cylinders) * g.heads * g.sectors;
    return g;
}

void Diskette::AddDefect(uint8_t cylinder, uint8_t head, uint8_t sector) {
    defects_.insert(DefectKey(cylinder, head, sector));
}

// Maps a logical sector through LogicalGeometry. With 18 sectors and 2 heads, sector 40 is
// cylinder 40 / 36 = 1, head 40 / 18 % 2 = 0, sector 40 % 18 + 1 = 5. Without a geometry, or past
// its total, nothing is marked.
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
    int done = 0;
    return ReadRun(cylinder, head, id, 1, out, done);
}

// `done` ends as the number of sectors whose data was delivered. The status is that of the first
// sector that failed, or kOk. Each sector's slice of `out` is clamped to the buffer, so a short
// buffer takes only what fits.
uint8_t Diskette::ReadRun(int cylinder, int head, const SectorId& first, int count,
                          std::span<uint8_t> out, int& done) const {
    if (drive_) {
        const size_t bytes = SectorBytes(first.sizeCode);
        for (done = 0; done < count; ++done) {
            SectorId id = first;
            id.sector = uint8_t(first.sector + done);
            if (IsDefect(cylinder, head, id.sector)) return BiosStatus::kCrc;
            const size_t from = std::min(out.size(), size_t(done) * bytes);
            const uint8_t status = DriveRead(cylinder, head, id,
                                             out.subspan(from, std::min(bytes, out.size() - from)));
            if (status != BiosStatus::kOk) return status;
        }
        return BiosStatus::kOk;
    }
    // An image is first checked sector by sector. Only the run before the first failure is then
    // copied, and the failure's status comes back with it.
    uint8_t status = BiosStatus::kOk;
    for (done = 0; done < count; ++done) {
        SectorId id = first;
        id.sector = uint8_t(first.sector + done);
        status = Verify(cylinder, head, id);
        if (status != BiosStatus::kOk) break;
    }
    if (done == 0) return status;
    const Track& t = At(cylinder, head);
    const size_t bytes = SectorBytes(first.sizeCode);
    const size_t length = std::min(out.size(), size_t(done) * bytes);
    // One read serves the whole run, because a track still in the file is plain and its sectors
    // lie in number order there.
    if (t.inFile) {
        // Sectors of a track in the file follow each other there.
        if (!image_->Read(FileOffset(cylinder, head, first.sector), out.data(), length))
            return BiosStatus::kController;
        return status;
    }
    for (int i = 0; i < done; ++i) {
        SectorId id = first;
        id.sector = uint8_t(first.sector + i);
        const size_t from = size_t(i) * bytes;
        if (from >= length) break;
        // Find cannot miss here: Verify has just found every id of the run.
        const size_t index = size_t(t.Find(id));
        if (t.inContainer) {
            // Straight from the file, as a raw image's sectors are read.
            std::vector<uint8_t> whole;
            uint8_t* to = out.data() + from;
            // A last sector that only partly fits is read whole into a scratch buffer, and only
            // the part that fits is copied out.
            if (length - from < bytes) {
                whole.resize(bytes);
                to = whole.data();
            }
            if (!ReadFromContainer(t, index, to, bytes)) return BiosStatus::kController;
            if (!whole.empty()) std::memcpy(out.data() + from, whole.data(), length - from);
            continue;
        }
        std::memcpy(out.data() + from, t.data.data() + t.offsets[index],
                    std::min(bytes, length - from));
    }
    return status;
}

// For a drive, a real read into a scratch buffer serves as the check. For an image, the checks
// come in order: no ids, no such id, a marked defect, then the status the container recorded.
uint8_t Diskette::Verify(int cylinder, int head, const SectorId& id) const {
    if (drive_) {
        if (IsDefect(cylinder, head, id.sector)) return BiosStatus::kCrc;
        std::vector<uint8_t> scratch(SectorBytes(id.sizeCode));
        return DriveRead(cylinder, head, id, scratch);
    }
    const Track& t = At(cylinder, head);
    // An unformatted track (or the second side of a single-sided diskette)
    // has no address marks at all.
    if (t.ids.empty()) return BiosStatus::kAddressMark;
    const int i = t.Find(id);
    if (i < 0) return BiosStatus::kSectorNotFound;
    if (IsDefect(cylinder, head, id.sector)) return BiosStatus::kCrc;
    return Recorded(t, i);
}

uint8_t Diskette::Write(int cylinder, int head, const SectorId& id, std::span<const uint8_t> in) {
    int done = 0;
    return WriteRun(cylinder, head, id, 1, in, done);
}

// Write protection is checked before anything else. A container track is brought into memory
// first, so its change can be kept until Save.
uint8_t Diskette::WriteRun(int cylinder, int head, const SectorId& first, int count,
                           std::span<const uint8_t> in, int& done) {
    done = 0;
    if (writeProtected()) return BiosStatus::kWriteProtected;
    if (container() && !Materialize(cylinder, head)) return BiosStatus::kController;
    if (drive_) {
        const size_t bytes = SectorBytes(first.sizeCode);
        PowerSwitch* power = image_->power();
        // The power switch hears of each sector before it is written, and is told to count it only
        // after the drive accepts it.
        for (; done < count; ++done) {
            SectorId id = first;
            id.sector = uint8_t(first.sector + done);
            if (IsDefect(cylinder, head, id.sector)) return BiosStatus::kCrc;
            if (power) power->BeforeWrite();
            const size_t from = std::min(in.size(), size_t(done) * bytes);
            const uint8_t status = FromDrive(drive_->Write(
                cylinder, head, IdOf(id), in.subspan(from, std::min(bytes, in.size() - from))));
            // Any write to cylinder 0, head 0 drops the cached sectors, even a failed one, since
            // the boot sector may have changed.
            if (cylinder == 0 && head == 0) firstTrack_.clear();
            if (status != BiosStatus::kOk) return status;
            if (power) power->Count();
        }
        return BiosStatus::kOk;
    }
    Track& t = At(cylinder, head);
    if (t.ids.empty()) return BiosStatus::kAddressMark;
    const size_t bytes = SectorBytes(first.sizeCode);
    uint8_t status = BiosStatus::kOk;
    for (; done < count; ++done) {
        SectorId id = first;
        id.sector = uint8_t(first.sector + done);
        const int i = t.Find(id);
        if (i < 0) {
            status = BiosStatus::kSectorNotFound;
            break;
        }
        // A defect's address field does not read back correctly, and the
        // controller reads it before it writes the data; a sector a
        // container records as bad or without data stays so.
        if (IsDefect(cylinder, head, id.sector)) {
            status = BiosStatus::kCrc;
            break;
        }
        if (const uint8_t recorded = Recorded(t, i); recorded != BiosStatus::kOk) {
            status = recorded;
            break;
        }
        // A sector in the file is only checked here; the whole run is written to the file in one
        // piece below.
        if (t.inFile) continue;
        PowerSwitch* power = container() ? image_->power() : nullptr;
        if (power) power->BeforeWrite();
        const size_t from = size_t(done) * bytes;
        // Short input copies fewer bytes, and the rest of the sector keeps its old bytes.
        const size_t n = from >= in.size() ? 0 : std::min(in.size() - from, bytes);
        std::memcpy(t.data.data() + t.offsets[size_t(i)], in.data() + from, n);
        if (container()) {
            t.changed[size_t(i)] = true;
            dirty_ = true;
            if (power) power->Count();
        }
    }
    // A container's changes are written out by Save, and a run that placed nothing has nothing to
    // write.
    if (done == 0 || container()) return status;
    // A raw image holds only plain tracks; a sector of any other track is
    // kept on the diskette but has no place in the file. The sectors of a
    // plain track follow each other in the file: one write takes them all.
    if (t.inFile) {
        const size_t length = size_t(done) * 512;
        std::vector<uint8_t> padded;
        const uint8_t* from = in.data();
        // Input shorter than the run is padded with zeros to whole 512-byte sectors.
        if (in.size() < length) {
            padded.assign(length, 0);
            std::copy(in.begin(), in.end(), padded.begin());
            from = padded.data();
        }
        if (!image_->Write(FileOffset(cylinder, head, first.sector), from, length))
            return BiosStatus::kController;
    } else if (cylinder < layout_.cylinders && head < layout_.heads &&
               Plain(cylinder, head, layout_.sectors)) {
        if (!image_->Write(FileOffset(cylinder, head, first.sector),
                           t.data.data() + size_t(first.sector - 1) * 512, size_t(done) * 512))
            return BiosStatus::kController;
    }
    return status;
}

uint8_t Diskette::Format(int cylinder, int head, const std::vector<SectorId>& ids, uint8_t fill) {
    if (writeProtected()) return BiosStatus::kWriteProtected;
    // A track holds a limited number of bytes; sectors beyond it are lost.
    constexpr size_t kTrackCapacity = 16384;
    // Sectors are taken in the order given until one would overflow the track; those after it are
    // dropped. Each format gets the next formats_ stamp, which CurrentLayout compares.
    Track t;
    size_t used = 0;
    for (const SectorId& id : ids) {
        size_t bytes = SectorBytes(id.sizeCode);
        if (used + bytes > kTrackCapacity) break;
        t.ids.push_back(id);
        t.offsets.push_back(used);
        used += bytes;
    }
    t.formatted = ++formats_;
    if (drive_) {
        std::vector<ContainerSector> laid;
        for (const SectorId& id : t.ids) laid.push_back(IdOf(id));
        // The data rate follows the bytes laid down: 9 sectors of 512 (4608) are double density,
        // 18 (9216) high density, and more than 12500 extra density.
        const uint8_t rate = used > 12500  ? container::kExtraDensity
                             : used > 6250 ? container::kHighDensity
                                           : container::kDoubleDensity;
        PowerSwitch* power = image_->power();
        if (power) power->BeforeWrite();
        const uint8_t status =
            FromDrive(drive_->Format(cylinder, head, rate, container::kMfm, fill, laid));
        if (cylinder == 0 && head == 0) firstTrack_.clear();
        if (power && status == BiosStatus::kOk && !laid.empty()) power->Count(laid.size());
        return status;
    }
    // Container tracks are laid down in memory and go to the file only through Save.
    if (container()) {
        t.data.assign(used, fill);
        t.fill = fill;
        return FormatContainerTrack(cylinder, head, std::move(t));
    }
    At(cylinder, head) = std::move(t);
    const Layout now = CurrentLayout();
    // A format that changes the raw image's layout means every track must move, so the whole file
    // is rewritten by SaveAll.
    if (now != layout_) {
        // The file is rewritten in the layout the tracks now have; every
        // track still in the file is read first, at its old place.
        for (int c = 0; c < kPositions; ++c)
            for (int h = 0; h < 2; ++h)
                if (!Materialize(c, h)) return BiosStatus::kController;
        // The new track was placed without bytes; it gets its fill here, after Materialize.
        At(cylinder, head).data.assign(used, fill);
        layout_ = now;
        return SaveAll() ? BiosStatus::kOk : BiosStatus::kController;
    }
    Track& formatted = At(cylinder, head);
    if (cylinder < layout_.cylinders && head < layout_.heads &&
        Plain(cylinder, head, layout_.sectors)) {
        // A track of the file's layout: its bytes live in the file.
        formatted.inFile = true;
        const std::vector<uint8_t> bytes(used, fill);
        return image_->Write(FileOffset(cylinder, head, 1), bytes.data(), bytes.size())
                   ? BiosStatus::kOk
                   : BiosStatus::kController;
    }
    // A track outside the file's layout stays in memory; SaveTrack writes fill bytes at its place
    // when it has one in the file, and succeeds without writing when it has none.
    formatted.data.assign(used, fill);
    return SaveTrack(cylinder, head) ? BiosStatus::kOk : BiosStatus::kController;
}

// A track that already had sectors keeps its rate and mode. Only a new track picks its rate by
// size: 4608 bytes is double density, 9216 high.
uint8_t Diskette::FormatContainerTrack(int cylinder, int head, Track t) {
    // The track keeps its recording; a new one gets the data rate its bytes
    // need (a double-density track holds some 6 KB, a high-density one 12).
    const Track& old = At(cylinder, head);
    const size_t bytes = t.data.size();
    if (!old.ids.empty()) {
        t.rate = old.rate;
        t.mode = old.mode;
    } else {
        t.rate = bytes > 12500  ? container::kExtraDensity
                 : bytes > 6250 ? container::kHighDensity
                                : container::kDoubleDensity;
    }
    t.reformatted = true;
    // No sector is marked changed, because Save writes every sector of a reformatted track.
    t.changed.assign(t.ids.size(), false);
    PowerSwitch* power = image_->power();
    if (power) power->BeforeWrite();
    const size_t sectors = t.ids.size();
    At(cylinder, head) = std::move(t);
    layout_.cylinders = std::max(layout_.cylinders, cylinder + 1);
    dirty_ = true;
    // Formatting counts as a write of each sector laid down, for the power switch.
    if (power && sectors > 0) power->Count(sectors);
    return BiosStatus::kOk;
}

// A track is plain when it has exactly `sectors` ids, all of 512 bytes, all addressed to this
// cylinder and head, and numbered 1 to `sectors` once each in any order. Zero or fewer sectors is
// never plain.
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
    // If track 0 is not plain (empty, for one), the layout stays as it was.
    int sectors = int(first.ids.size());
    if (!Plain(0, 0, sectors)) return layout_;
    // The second side counts when it is laid out alike and was not left
    // behind: a single-sided format over a double-sided diskette goes on to
    // the next cylinder without it, and the new layout does not use it.
    const bool leftBehind =
        At(0, 1).formatted < first.formatted && At(1, 0).formatted > first.formatted;
    const bool secondSide = Plain(0, 1, sectors) && !leftBehind;
    int heads = secondSide ? 2 : 1;
    // Counts the plain cylinders from 0, then takes the smallest standard format with these
    // sectors and heads that covers them. With no such format, the count itself is the cylinder
    // count.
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

// Builds a track's bytes as the raw file holds them. A track that is not plain, or cannot be read,
// is written as kFormatFill bytes. A plain track's sectors are placed by number, so the order of
// its ids does not matter.
void Diskette::FillTrackImage(int cylinder, int head, uint8_t* out) const {
    size_t bytes = size_t(layout_.sectors) * 512;
    if (!Plain(cylinder, head, layout_.sectors)) {
        std::memset(out, kFormatFill, bytes);
        return;
    }
    const Track& t = At(cylinder, head);
    if (!Materialize(cylinder, head)) {
        std::memset(out, kFormatFill, bytes);
        return;
    }
    for (size_t i = 0; i < t.ids.size(); ++i)
        std::memcpy(out + size_t(t.ids[i].sector - 1) * 512, t.data.data() + t.offsets[i], 512);
}

bool Diskette::SaveTrack(int cylinder, int head) {
    // A track outside the layout has no place in the file, which counts as saved.
    if (cylinder >= layout_.cylinders || head >= layout_.heads) return true;
    std::vector<uint8_t> bytes(size_t(layout_.sectors) * 512);
    FillTrackImage(cylinder, head, bytes.data());
    // The same place as FileOffset(cylinder, head, 1).
    uint64_t at = (uint64_t(cylinder) * layout_.heads + head) * bytes.size();
    return image_->Write(at, bytes.data(), bytes.size());
}

bool Diskette::SaveAll() {
    std::vector<uint8_t> bytes(layout_.bytes());
    size_t trackBytes = size_t(layout_.sectors) * 512;
    for (int c = 0; c < layout_.cylinders; ++c)
        for (int h = 0; h < layout_.heads; ++h)
            FillTrackImage(c, h, bytes.data() + (size_t(c) * layout_.heads + h) * trackBytes);
    // The whole image is built in memory and written from 0. The file is then cut to exactly that
    // size, so a smaller layout leaves no old bytes at its end.
    return image_->Write(0, bytes.data(), bytes.size()) && image_->Resize(bytes.size());
}

}  // namespace machine
