#include "machine/drives/Drives.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "machine/Machine.h"
#include "machine/drives/Diskette.h"
#include "machine/drives/HardDisk.h"
#include "machine/drives/ImageFormat.h"
#include "machine/drives/VolumeKind.h"
#include "machine/drives/VolumeLayout.h"

namespace machine {

namespace {

// The absolute disk services live in the DOS area, away from where the
// kernel places its own entry points.
constexpr FarPtr kAbsoluteReadEntry{Layout::kDosSegment, 0x7800};
constexpr FarPtr kAbsoluteWriteEntry{Layout::kDosSegment, 0x7804};
constexpr uint32_t kDisketteStatusByte = 0x441;  // 0040:0041, last INT 13h status
constexpr uint32_t kSingleDriveByte = 0x504;     // 0050:0004

// The BIOS diskette parameter tables of the AT and of the PC and XT.
constexpr std::array<uint8_t, 11> kAtParameters{0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B,
                                                0xFF, 0x54, 0xF6, 0x0F, 0x08};
constexpr std::array<uint8_t, 11> kPcParameters{0xCF, 0x02, 0x25, 0x02, 0x08, 0x2A,
                                                0xFF, 0x50, 0xF6, 0x19, 0x04};

// How DOS reports a BIOS diskette status.
DeviceError FromBiosStatus(uint8_t status) {
    switch (status) {
        case BiosStatus::kNotReady: return DeviceError::NotReady;
        case BiosStatus::kSeek: return DeviceError::Seek;
        case BiosStatus::kCrc: return DeviceError::Crc;
        case BiosStatus::kSectorNotFound: return DeviceError::SectorNotFound;
        case BiosStatus::kWriteProtected: return DeviceError::WriteProtected;
        case BiosStatus::kBadCommand: return DeviceError::UnknownCommand;
        default: return DeviceError::GeneralFailure;  // address mark, controller
    }
}

// AH of a failed INT 25h/26h: the kind of failure, as DOS gives it.
uint8_t AbsoluteErrorClass(DeviceError e) {
    switch (e) {
        case DeviceError::WriteProtected: return 0x03;
        case DeviceError::NotReady: return 0x80;
        case DeviceError::Seek: return 0x40;
        case DeviceError::Crc: return 0x10;
        case DeviceError::SectorNotFound: return 0x04;
        case DeviceError::UnknownUnit:
        case DeviceError::UnknownCommand: return 0x01;
        default: return 0x02;
    }
}

char Upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

// One physical diskette drive.
struct DisketteUnit {
    int number = 0;
    int cylinders = 40;         // what the drive mechanism reaches
    bool highCapacity = false;  // a drive of the AT, which has a change line
    uint8_t type = 1;           // BIOS drive type: 1 360K, 2 1.2M, 3 720K, 4 1.44M
    std::vector<std::unique_ptr<Diskette>> media;
    int current = -1;      // index into media; -1: no diskette
    bool changed = false;  // change line latched since the last access
    uint32_t generation = 0;
    uint8_t mediaType = 0;  // set by function 17h

    Diskette* medium() const { return current < 0 ? nullptr : media[size_t(current)].get(); }
    int Reach() const {
        Diskette* m = medium();
        return std::min(Diskette::kPositions, std::max(cylinders, m ? m->cylinders() : 0));
    }
};

enum class SectorOp { Read, Verify, Write };

struct Drives::Impl {
    Machine& machine;
    std::array<DisketteUnit, 2> units;
    int unitCount = 2;
    std::vector<std::unique_ptr<HardDisk>> disks;
    std::vector<std::unique_ptr<LogicalDrive>> logical;
    std::function<void(char)> singleDrivePrompt;

    explicit Impl(Machine& m) : machine(m) {}

    DisketteUnit& UnitOf(char letter) {
        return units[size_t(letter == 'B' && unitCount == 2 ? 1 : 0)];
    }

    std::array<uint8_t, 11> Parameters() const {
        FarPtr table = machine.Vector(0x1E);
        if (table.segment == 0 && table.offset == 0)
            return machine.config().model == Model::At ? kAtParameters : kPcParameters;
        std::array<uint8_t, 11> p{};
        for (size_t i = 0; i < p.size(); ++i) p[i] = machine.ReadByte(table.Linear() + uint32_t(i));
        return p;
    }

    // The one way to a sector of a diskette, for INT 13h and for DOS alike:
    // the head is positioned at `cylinder`, the physical head is the low bit
    // of `head`, and the sector is found by its address field.
    static uint8_t Sector(DisketteUnit& unit, SectorOp op, int cylinder, const SectorId& id,
                          std::span<uint8_t> data) {
        Diskette* m = unit.medium();
        if (!m) return BiosStatus::kNotReady;
        if (op == SectorOp::Write && m->writeProtected()) return BiosStatus::kWriteProtected;
        // Beyond the last cylinder the head rests on another track, whose
        // address fields name another cylinder.
        if (cylinder >= unit.Reach()) return BiosStatus::kSectorNotFound;
        int head = id.head & 1;
        switch (op) {
            case SectorOp::Read: return m->Read(cylinder, head, id, data);
            case SectorOp::Verify: return m->Verify(cylinder, head, id);
            case SectorOp::Write: return m->Write(cylinder, head, id, data);
        }
        return BiosStatus::kBadCommand;
    }

    // On a one-drive machine the diskette belongs to A: or B: as the DOS
    // single-drive byte says; using it as the other drive first lets DOS
    // ask for that drive's diskette.
    void Claim(char letter) {
        if (unitCount != 1) return;
        uint8_t wanted = uint8_t(letter - 'A');
        if (machine.ReadByte(kSingleDriveByte) == wanted) return;
        if (singleDrivePrompt) singleDrivePrompt(letter);
        machine.WriteByte(kSingleDriveByte, wanted);
        ++units[0].generation;
    }

    IoStatus DisketteTransfer(char letter, SectorOp op, uint32_t sector, uint32_t count,
                              uint8_t* buffer) {
        Claim(letter);
        DisketteUnit& unit = UnitOf(letter);
        Diskette* m = unit.medium();
        if (!m) return IoStatus::Fail(DeviceError::NotReady);
        // DOS's own access consumes a pending change signal; DOS learns of
        // the change from the media generation.
        unit.changed = false;
        Diskette::Geometry g = m->LogicalGeometry();
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t lsn = sector + i;
            if (g.sectors == 0 || lsn >= g.total || lsn < sector)
                return IoStatus::Fail(DeviceError::SectorNotFound);
            uint32_t perCylinder = uint32_t(g.sectors) * g.heads;
            int cylinder = int(lsn / perCylinder);
            SectorId id{uint8_t(cylinder), uint8_t(lsn / g.sectors % g.heads),
                        uint8_t(lsn % g.sectors + 1), 2};
            if (cylinder > 0xFF) return IoStatus::Fail(DeviceError::SectorNotFound);
            uint8_t status = Sector(unit, op, cylinder, id, {buffer + size_t(i) * 512, 512});
            if (status != BiosStatus::kOk) return IoStatus::Fail(FromBiosStatus(status));
        }
        return IoStatus::Ok();
    }

    void Int13(Registers& r);
    void DriveParameters(Registers& r, uint8_t drive);
    static bool FormatFits(uint8_t type, int tracks, int sectors);
    void Absolute(Registers& r, bool write);

    // Attaching the configuration's images, kind by kind.
    struct HardDiskSpec {
        char letter;  // 0: the next free one
        std::string path;
    };
    struct Sorted {
        std::map<char, std::vector<std::string>> diskettes;  // 'A', 'B'
        std::vector<HardDiskSpec> hardDisks;                 // in the order they take letters
    };
    void Attach();
    Sorted SortImages(const Config& config);
    void AttachDiskettes(const Config& config, std::map<char, std::vector<std::string>>& lists);
    void AttachHardDisks(const Config& config, const std::vector<HardDiskSpec>& specs);
    void CheckDriveOptions(const Config& config);
    // Opens, checks that it is not attached already, and locks (exclusive
    // only when `exclusive` and writable). Throws DriveError.
    std::unique_ptr<Image> OpenImage(const std::string& path, bool readOnly, bool exclusive);
    // Refuses a container that a drive of this kind cannot hold, and a
    // virtual disk of a kind Quenbrix does not open (DriveError).
    static void CheckKind(const Image& image, bool diskette);
    struct Attached {
        std::string path;
        Identity identity;
        std::vector<ImageAlias> aliases;
    };
    std::vector<Attached> attached;
    std::vector<std::string> notices;
};

namespace {

class DisketteDrive final : public LogicalDrive {
public:
    DisketteDrive(Drives::Impl& owner, char letter) : owner_(owner), letter_(letter) {}
    char letter() const override { return letter_; }
    bool isDiskette() const override { return true; }
    bool present() const override { return owner_.UnitOf(letter_).medium() != nullptr; }
    uint16_t bytesPerSector() const override { return 512; }
    uint32_t sectorCount() const override {
        Diskette* m = owner_.UnitOf(letter_).medium();
        return m ? m->LogicalGeometry().total : 0;
    }
    uint32_t mediaGeneration() const override { return owner_.UnitOf(letter_).generation; }
    bool writable() const override {
        const Diskette* m = owner_.UnitOf(letter_).medium();
        return m && !m->writeProtected();
    }
    bool countsWrites() const override { return true; }
    IoStatus Read(uint32_t sector, uint32_t count, uint8_t* buffer) override {
        std::fill_n(buffer, size_t(count) * 512, uint8_t(0));
        return owner_.DisketteTransfer(letter_, SectorOp::Read, sector, count, buffer);
    }
    IoStatus Write(uint32_t sector, uint32_t count, const uint8_t* buffer) override {
        return owner_.DisketteTransfer(letter_, SectorOp::Write, sector, count,
                                       const_cast<uint8_t*>(buffer));
    }

private:
    Drives::Impl& owner_;
    char letter_;
};

class VolumeDrive final : public LogicalDrive {
public:
    VolumeDrive(HardDisk& disk, const HardDisk::Volume& volume, char letter, bool readOnly,
                std::set<uint32_t> bad)
        : disk_(disk),
          volume_(volume),
          letter_(letter),
          readOnly_(readOnly || volume.foreign != platform::ForeignVolume::None),
          bad_(std::move(bad)) {}
    char letter() const override { return letter_; }
    bool isDiskette() const override { return false; }
    bool present() const override { return true; }
    uint16_t bytesPerSector() const override { return volume_.bytesPerSector; }
    uint32_t sectorCount() const override { return volume_.sectors; }
    uint32_t mediaGeneration() const override { return 0; }
    bool writable() const override { return !readOnly_ && !disk_.image().readOnly(); }
    bool countsWrites() const override { return true; }
    platform::ForeignVolume foreign() const override { return volume_.foreign; }
    std::string foreignName() const override { return volume_.foreignName; }
    bool fat32() const override { return volume_.fat32; }

    IoStatus Read(uint32_t sector, uint32_t count, uint8_t* buffer) override {
        DeviceError stop = DeviceError::SectorNotFound;
        uint32_t good = Reachable(sector, count, stop);
        const size_t goodBytes = size_t(good) * volume_.bytesPerSector;
        uint8_t* const end = buffer + size_t(count) * volume_.bytesPerSector;
        if (good && !disk_.Read(Offset(sector), buffer, goodBytes)) {
            std::fill(buffer, end, uint8_t(0));
            return IoStatus::Fail(DeviceError::ReadFault);
        }
        if (good == count) return IoStatus::Ok();
        std::fill(buffer + goodBytes, end, uint8_t(0));
        return IoStatus::Fail(stop);
    }

    IoStatus Write(uint32_t sector, uint32_t count, const uint8_t* buffer) override {
        if (readOnly_ || disk_.image().readOnly())
            return IoStatus::Fail(DeviceError::WriteProtected);
        DeviceError stop = DeviceError::SectorNotFound;
        uint32_t good = Reachable(sector, count, stop);
        if (good && !disk_.Write(Offset(sector), buffer, size_t(good) * volume_.bytesPerSector,
                                 volume_.bytesPerSector))
            return IoStatus::Fail(DeviceError::WriteFault);
        return good == count ? IoStatus::Ok() : IoStatus::Fail(stop);
    }

private:
    uint64_t Offset(uint32_t sector) const {
        return volume_.firstByte + uint64_t(sector) * volume_.bytesPerSector;
    }
    // Sectors from `sector` on that the volume and the image both hold; the
    // image is never made longer.
    uint32_t Usable(uint32_t sector, uint32_t count) const {
        if (sector >= volume_.sectors) return 0;
        uint64_t n = std::min<uint64_t>(count, volume_.sectors - sector);
        uint64_t size = disk_.size();
        uint64_t start = Offset(sector);
        // The image holds them all, as it nearly always does: no division.
        if (start + n * volume_.bytesPerSector <= size) return uint32_t(n);
        uint64_t inImage = start >= size ? 0 : (size - start) / volume_.bytesPerSector;
        return uint32_t(std::min(n, inImage));
    }
    // Sectors from `sector` on that can be transferred before the first
    // defect or the end; `stop` says what ends the transfer there. A defect
    // fails writes as it fails reads: its address field cannot be read back.
    uint32_t Reachable(uint32_t sector, uint32_t count, DeviceError& stop) const {
        uint32_t good = Usable(sector, count);
        stop = DeviceError::SectorNotFound;
        auto defect = bad_.lower_bound(sector);
        if (defect != bad_.end() && *defect - sector < good) {
            good = *defect - sector;
            stop = DeviceError::Crc;
        }
        return good;
    }

    HardDisk& disk_;
    HardDisk::Volume volume_;
    char letter_;
    bool readOnly_;
    std::set<uint32_t> bad_;
};

}  // namespace

namespace {

// Options name drives by letter in either case.
bool Has(const std::set<char>& letters, char letter) {
    return letters.count(letter) || letters.count(char(std::tolower(uint8_t(letter))));
}

std::set<uint32_t> BadSectorsOf(const Config& config, char letter) {
    std::set<uint32_t> bad;
    for (char key : {letter, char(std::tolower(uint8_t(letter)))}) {
        auto it = config.badSectors.find(key);
        if (it != config.badSectors.end()) bad.insert(it->second.begin(), it->second.end());
    }
    return bad;
}

}  // namespace

void Drives::Impl::Attach() {
    const Config& config = machine.config();
    unitCount = config.disketteDrives >= 2 ? 2 : 1;
    const bool at = config.model == Model::At;
    for (int u = 0; u < 2; ++u) {
        DisketteUnit& unit = units[size_t(u)];
        unit.number = u;
        unit.highCapacity = at;
        unit.cylinders = at ? 80 : 40;
        unit.type = !at ? 1 : config.disketteSize == DisketteSize::ThreeInch ? 4 : 2;
    }
    Sorted sorted = SortImages(config);
    AttachDiskettes(config, sorted.diskettes);
    AttachHardDisks(config, sorted.hardDisks);
    CheckDriveOptions(config);
}

void Drives::Impl::CheckKind(const Image& image, bool diskette) {
    const ImageFormat format = IdentifyImage(image);
    switch (format.kind) {
        case ImageKind::OtherVirtualDisk:
            throw DriveError(OtherVirtualDiskLine(image.path(), format));
        case ImageKind::Vhd:
            if (diskette)
                throw DriveError(image.path() +
                                 ": a VHD holds a hard disk; attach it as C: or a later drive");
            return;
        case ImageKind::DisketteDrive:
        case ImageKind::DisketteContainer:
            if (!diskette)
                throw DriveError(image.path() + ": " + Named(format) +
                                 " image holds a diskette; attach it to A: or B:");
            return;
        case ImageKind::Raw: return;
    }
}

std::unique_ptr<Image> Drives::Impl::OpenImage(const std::string& path, bool readOnly,
                                               bool exclusive) {
    std::string error;
    auto image = Image::Open(path, readOnly, error);
    if (!image) throw DriveError(error);
    // One image in two places would be two drives that overwrite each
    // other's sectors in the same file; so would a second name for its
    // bytes (a hard link, a loop device over it, the disk of a partition).
    for (const Attached& other : attached) {
        if (other.identity == image->identity())
            throw DriveError(image->path() + ": the same image is attached twice");
        for (const ImageAlias& alias : image->aliases())
            if (alias.identity == other.identity)
                throw DriveError(image->path() + ": the same image is attached twice (" +
                                 other.path + " is " + alias.how + ")");
        for (const ImageAlias& alias : other.aliases)
            if (alias.identity == image->identity())
                throw DriveError(image->path() +
                                 ": the same image is attached twice (the same bytes as " +
                                 other.path + ")");
    }
    attached.push_back({image->path(), image->identity(), image->aliases()});
    if (!image->Lock(exclusive && !image->readOnly(), error)) throw DriveError(error);
    if (!image->notice().empty()) notices.push_back(image->notice());
    image->SetPowerSwitch(&machine.power());
    return image;
}

Drives::Impl::Sorted Drives::Impl::SortImages(const Config& config) {
    Sorted sorted;
    std::vector<HardDiskSpec> positionalHard;
    std::vector<std::string> positional = config.images;
    for (const DriveSpec& spec : config.drives) {
        char letter = Upper(spec.letter);
        if (letter == 0) {
            positional.insert(positional.end(), spec.paths.begin(), spec.paths.end());
        } else if (letter < 'A' || letter > 'Z') {
            throw DriveError(std::string("--drive: ") + spec.letter + ": is not a drive letter");
        } else if (letter == 'A' || letter == 'B') {
            auto& list = sorted.diskettes[letter];
            list.insert(list.end(), spec.paths.begin(), spec.paths.end());
        } else if (spec.paths.size() != 1) {
            throw DriveError(std::string("--drive ") + letter +
                             "=: a hard-disk drive holds exactly one image");
        } else {
            sorted.hardDisks.push_back({letter, spec.paths.front()});
        }
    }
    // Images named without a letter go by what they hold: a diskette
    // container or a raw image of a diskette's size is a diskette, anything
    // else a hard disk.
    for (const std::string& path : positional) {
        std::string error;
        auto image = Image::Open(path, true, error);
        if (!image) throw DriveError(error);
        const ImageKind kind = IdentifyImage(*image).kind;
        if (kind == ImageKind::DisketteContainer || kind == ImageKind::DisketteDrive ||
            (kind == ImageKind::Raw && DisketteFormatBySize(image->size()))) {
            char letter = sorted.diskettes['A'].empty() ? 'A' : 'B';
            sorted.diskettes[letter].push_back(path);
        } else {
            positionalHard.push_back({0, path});
        }
    }
    // Hard disks named with a letter come first, in letter order.
    std::sort(sorted.hardDisks.begin(), sorted.hardDisks.end(),
              [](const HardDiskSpec& a, const HardDiskSpec& b) { return a.letter < b.letter; });
    sorted.hardDisks.insert(sorted.hardDisks.end(), positionalHard.begin(), positionalHard.end());
    return sorted;
}

void Drives::Impl::AttachDiskettes(const Config& config,
                                   std::map<char, std::vector<std::string>>& lists) {
    // On a one-drive machine B:'s diskettes go into the same drive after A:'s.
    for (char letter : {'A', 'B'}) {
        DisketteUnit& unit = UnitOf(letter);
        bool readOnly = config.allReadOnly || Has(config.readOnly, letter);
        std::set<uint32_t> bad = BadSectorsOf(config, letter);
        for (const std::string& path : lists[letter]) {
            std::string error, notice;
            auto image = OpenImage(path, readOnly, true);
            CheckKind(*image, true);
            const ImageFormat format = IdentifyImage(*image);
            std::unique_ptr<Diskette> disk;
            if (format.kind == ImageKind::DisketteDrive) {
                disk = Diskette::OpenDrive(std::move(image), format.libdsk, error);
            } else if (format.kind == ImageKind::DisketteContainer) {
                bool damaged = false;
                disk = Diskette::LoadContainer(std::move(image), format, error, damaged, notice);
                if (!disk && damaged) throw DamagedImage(error);
            } else {
                disk = Diskette::Load(std::move(image), error, notice);
            }
            if (!disk) throw DriveError(error);
            if (!notice.empty()) notices.push_back(notice);
            for (uint32_t n : bad)
                if (!disk->AddDefectAtLogical(n))
                    throw DriveError(std::string("--bad-sector ") + letter + ":" +
                                     std::to_string(n) + ": the diskette " + path +
                                     " has no such sector");
            unit.media.push_back(std::move(disk));
        }
        if (!unit.media.empty()) unit.current = 0;
    }
    for (char letter : {'A', 'B'})
        if (Has(config.empty, letter)) UnitOf(letter).current = -1;
    logical.push_back(std::make_unique<DisketteDrive>(*this, 'A'));
    logical.push_back(std::make_unique<DisketteDrive>(*this, 'B'));
}

void Drives::Impl::AttachHardDisks(const Config& config, const std::vector<HardDiskSpec>& specs) {
    const char first = char('A' + logical.size());
    auto readOnly = [&](char letter) { return config.allReadOnly || Has(config.readOnly, letter); };
    // Which letters a disk's volumes take, and so whether it is written at
    // all, is known only once every disk's volumes are found. When a
    // hard-disk drive is to be read-only the locks are shared until then, so
    // that another program reading an image meanwhile is no obstacle;
    // otherwise they are exclusive at once.
    bool someReadOnly = config.allReadOnly;
    for (char l : config.readOnly) someReadOnly = someReadOnly || Upper(l) >= first;
    std::vector<std::unique_ptr<HardDisk>> loaded;
    for (const HardDiskSpec& spec : specs) {
        std::string error;
        bool damaged = false;
        auto image = OpenImage(spec.path, false, !someReadOnly);
        CheckKind(*image, false);
        // FAT32 volumes are DOS's unless --dos named a version before 7.10.
        const bool fat32 = !config.dosVersionGiven || platform::KnowsFat32(config.dosVersion);
        auto disk = HardDisk::Load(std::move(image), error, &damaged, fat32);
        if (!disk && damaged) throw DamagedImage(error);
        if (!disk) throw DriveError(error);
        loaded.push_back(std::move(disk));
    }

    // Letters in DOS's order: rank by rank, each rank disk by disk.
    struct Placed {
        char letter;
        size_t disk;
        const HardDisk::Volume* volume;
    };
    std::vector<Placed> placed;
    char next = first;
    for (int rank = 0; rank <= int(HardDisk::Rank::Foreign); ++rank) {
        for (size_t d = 0; d < loaded.size(); ++d) {
            for (const HardDisk::Volume& v : loaded[d]->volumes()) {
                if (int(v.rank) != rank) continue;
                if (next > 'Z')
                    throw DriveError(specs[d].path + ": no drive letters left (the last is Z:)");
                placed.push_back({next++, d, &v});
            }
        }
    }
    for (size_t d = 0; d < loaded.size(); ++d) {
        char lowest = 'Z' + 1;
        bool writable = false;
        for (const Placed& p : placed) {
            if (p.disk != d) continue;
            lowest = std::min(lowest, p.letter);
            writable = writable ||
                       (!readOnly(p.letter) && p.volume->foreign == platform::ForeignVolume::None);
        }
        if (specs[d].letter && specs[d].letter != lowest)
            throw DriveError(std::string("--drive ") + specs[d].letter + "=" + specs[d].path +
                             ": the first drive of this disk is " + lowest + ":");
        // A disk of which nothing may be written is opened read-only and
        // locked shared: a foreign volume is never written.
        Image& image = loaded[d]->image();
        std::string error;
        if (!writable) image.MakeReadOnly();
        else if (someReadOnly && !image.readOnly() && !image.Lock(true, error))
            throw DriveError(error);
    }
    for (const Placed& p : placed) {
        const HardDisk::Volume& v = *p.volume;
        std::set<uint32_t> bad = BadSectorsOf(config, p.letter);
        for (uint32_t n : bad)
            if (n >= v.sectors)
                throw DriveError(std::string("--bad-sector ") + p.letter + ":" + std::to_string(n) +
                                 ": the drive has no such sector");
        logical.push_back(std::make_unique<VolumeDrive>(*loaded[p.disk], v, p.letter,
                                                        readOnly(p.letter), std::move(bad)));
    }
    for (auto& disk : loaded) disks.push_back(std::move(disk));
}

void Drives::Impl::CheckDriveOptions(const Config& config) {
    // Options that name a drive which does not exist.
    char last = char('A' + logical.size() - 1);
    auto check = [&](char letter, const char* option) {
        char l = Upper(letter);
        if (l < 'A' || l > last)
            throw DriveError(std::string(option) + " " + l + ": there is no such drive");
    };
    for (char l : config.readOnly) check(l, "--read-only");
    for (char l : config.empty) {
        check(l, "--empty");
        if (Upper(l) > 'B')
            throw DriveError(std::string("--empty ") + Upper(l) +
                             ": only a diskette drive can be empty");
    }
    for (const auto& [l, sectors] : config.badSectors) check(l, "--bad-sector");
}

void Drives::Impl::Int13(Registers& r) {
    using namespace BiosStatus;
    const bool at = machine.config().model == Model::At;
    auto finish = [&](uint8_t status, uint8_t done) {
        r.set_ah(status);
        r.set_al(done);
        r.set_carry(status != kOk);
        machine.WriteByte(kDisketteStatusByte, status);
    };
    uint8_t function = r.ah();
    uint8_t drive = r.dl();
    if (function == 0x00) {  // reset: recalibrates, leaves the change line alone
        r.set_ah(kOk);
        r.set_carry(false);
        machine.WriteByte(kDisketteStatusByte, kOk);
        return;
    }
    if (function == 0x01) {  // status of the last operation
        r.set_al(machine.ReadByte(kDisketteStatusByte));
        r.set_ah(kOk);
        r.set_carry(false);
        return;
    }
    if (function == 0x15) {  // drive type: only the AT's BIOS has it
        if (!at) return finish(kBadCommand, r.al());
        r.set_ah(drive < unitCount ? 2 : 0);  // 2: a drive that signals changes
        r.set_carry(false);
        return;
    }
    if (function == 0x08) {  // drive parameters: only the AT's BIOS has it
        if (!at) return finish(kBadCommand, 0);
        DriveParameters(r, drive);
        return;
    }
    if (function != 0x02 && function != 0x03 && function != 0x04 && function != 0x05 &&
        function != 0x17 && function != 0x18)
        return finish(kBadCommand, 0);
    if ((function == 0x17 || function == 0x18) && !at) return finish(kBadCommand, 0);
    if (drive >= 4) return finish(kBadCommand, 0);
    if (drive >= unitCount) return finish(kNotReady, 0);  // nothing answers
    DisketteUnit& unit = units[drive];
    Diskette* m = unit.medium();

    if (function == 0x17) {  // media type for format
        if (r.al() < 1 || r.al() > 3) return finish(kBadCommand, 0);
        if (!m) return finish(kNotReady, 0);
        unit.changed = false;
        unit.mediaType = r.al();
        return finish(kOk, 0);
    }

    if (function == 0x18) {  // media type for format, by tracks and sectors
        if (!m) return finish(kNotReady, 0);
        const int tracks = (r.ch() | (r.cl() & 0xC0) << 2) + 1;
        const int sectors = r.cl() & 0x3F;
        if (!FormatFits(unit.type, tracks, sectors)) return finish(kMediaTypeUnknown, 0);
        unit.changed = false;
        unit.mediaType = uint8_t(sectors);
        FarPtr table = machine.Vector(0x1E);
        r.es = table.segment;
        r.di = table.offset;
        return finish(kOk, 0);
    }

    uint8_t count = r.al();
    if (function != 0x05 && count == 0) return finish(kBadCommand, 0);
    if (!m) return finish(kNotReady, 0);
    if (unit.highCapacity && unit.changed) {
        unit.changed = false;
        return finish(kDiskChanged, 0);
    }
    const std::array<uint8_t, 11> params = Parameters();
    const uint32_t buffer = FarPtr{r.es, r.bx}.Linear() & 0xFFFFF;
    const uint8_t cylinder = r.ch();

    if (function == 0x05) {
        // The sector count comes from the parameter table, the address
        // fields from ES:BX, four bytes per sector.
        uint8_t sectors = params[4];
        size_t tableBytes = size_t(sectors) * 4;
        if ((buffer & 0xFFFF) + tableBytes > 0x10000) return finish(kDmaBoundary, 0);
        if (m->writeProtected()) return finish(kWriteProtected, 0);
        if (cylinder >= unit.Reach()) return finish(kSeek, 0);
        std::vector<SectorId> ids;
        for (size_t i = 0; i < sectors; ++i) {
            uint32_t at4 = buffer + uint32_t(i) * 4;
            ids.push_back({machine.ReadByte(at4), machine.ReadByte(at4 + 1),
                           machine.ReadByte(at4 + 2), machine.ReadByte(at4 + 3)});
        }
        // DOS learns of the new layout as of a new diskette.
        ++unit.generation;
        return finish(m->Format(cylinder, r.dh() & 1, ids, params[8]), 0);
    }

    const SectorId first{cylinder, r.dh(), r.cl(), params[3]};
    const size_t bytes = SectorBytes(first.sizeCode);
    SectorOp op = function == 0x02   ? SectorOp::Read
                  : function == 0x03 ? SectorOp::Write
                                     : SectorOp::Verify;
    if (op != SectorOp::Verify) {
        // The diskette controller's DMA cannot cross a 64 KB boundary.
        if ((buffer & 0xFFFF) + size_t(count) * bytes > 0x10000) return finish(kDmaBoundary, 0);
        if (op == SectorOp::Write && m->writeProtected()) return finish(kWriteProtected, 0);
    }
    // Writes below DOS (a diskette copy, a formatter's boot sector and FAT)
    // make what DOS knows of the diskette stale.
    if (op == SectorOp::Write) ++unit.generation;
    if (op != SectorOp::Verify) {
        // A run of sectors goes to or comes from the diskette, and its
        // image, at once.
        if (cylinder >= unit.Reach()) return finish(kSectorNotFound, 0);
        auto memory = machine.View(buffer, size_t(count) * bytes);
        int done = 0;
        uint8_t status = op == SectorOp::Write
                             ? m->WriteRun(cylinder, r.dh() & 1, first, count, memory, done)
                             : m->ReadRun(cylinder, r.dh() & 1, first, count, memory, done);
        return finish(status, uint8_t(done));
    }
    for (uint8_t i = 0; i < count; ++i) {
        SectorId id = first;
        id.sector = uint8_t(first.sector + i);
        uint8_t status = Sector(unit, op, cylinder, id, {});
        if (status != kOk) return finish(status, i);
    }
    finish(kOk, count);
}

bool Drives::Impl::FormatFits(uint8_t type, int tracks, int sectors) {
    switch (type) {
        case 1: return tracks == 40 && (sectors == 8 || sectors == 9);
        case 2:
            return (tracks == 40 && (sectors == 8 || sectors == 9)) ||
                   (tracks == 80 && sectors == 15);
        case 3: return tracks == 80 && sectors == 9;
        case 4: return tracks == 80 && (sectors == 9 || sectors == 18);
    }
    return false;
}

void Drives::Impl::DriveParameters(Registers& r, uint8_t drive) {
    // The drive's type and largest cylinder, sector and head numbers, the
    // number of diskette drives, and the parameter table for its largest
    // format. No drive there: all zero but the drive count.
    static constexpr uint8_t kLastSector[5] = {0, 9, 15, 9, 18};
    r.ax = 0;
    r.bx = r.cx = 0;
    r.set_dh(0);
    r.set_dl(uint8_t(unitCount));
    r.es = r.di = 0;
    if (drive < unitCount) {
        const DisketteUnit& unit = units[drive];
        r.set_bl(unit.type);
        r.set_ch(uint8_t(unit.cylinders - 1));
        r.set_cl(kLastSector[unit.type]);
        r.set_dh(1);
        FarPtr table = machine.Vector(0x1E);
        r.es = table.segment;
        r.di = table.offset;
    }
    r.set_carry(false);
    machine.WriteByte(kDisketteStatusByte, BiosStatus::kOk);
}

void Drives::Impl::Absolute(Registers& r, bool write) {
    auto fail = [&](DeviceError e) {
        r.set_al(uint8_t(e));
        r.set_ah(AbsoluteErrorClass(e));
        r.set_carry(true);
    };
    uint8_t drive = r.al();
    uint32_t sector = r.dx;
    uint32_t count = r.cx;
    FarPtr buffer{r.ds, r.bx};
    const bool packet = r.cx == 0xFFFF;
    if (packet) {
        // Packet form for sectors beyond 0xFFFF: {sector, count, buffer}.
        uint32_t p = FarPtr{r.ds, r.bx}.Linear();
        auto word = [&](uint32_t at) {
            return uint16_t(machine.ReadByte(p + at) | machine.ReadByte(p + at + 1) << 8);
        };
        sector = uint32_t(word(0)) | uint32_t(word(2)) << 16;
        count = word(4);
        buffer = FarPtr{word(8), word(6)};
    }
    if (drive >= logical.size()) return fail(DeviceError::UnknownUnit);
    LogicalDrive& d = *logical[drive];
    // A drive of more than 65,535 sectors is reached only through the
    // packet: the old form, whose sector number cannot reach its end, fails
    // with AX = 0207h (as from DOS 3.31 on), and the caller asks again in
    // the packet form.
    if (!packet && d.sectorCount() > 0xFFFF) return fail(DeviceError::UnknownMedia);
    // A FAT32 drive is not reached this way at all, in either form: DOS
    // 7.10 answers AX = 0207h and programs use INT 21h AX=7305h.
    if (d.fat32()) return fail(DeviceError::UnknownMedia);
    size_t bytes = size_t(count) * d.bytesPerSector();
    auto view = machine.View(buffer.Linear(), bytes);
    IoStatus status;
    if (!write && view.size() == bytes) {
        // Straight into memory; what a failed read did not fill, the drive
        // leaves as 0.
        status = d.Read(sector, count, view.data());
    } else {
        std::vector<uint8_t> data(bytes, 0);
        if (write) std::copy(view.begin(), view.end(), data.begin());
        status = write ? d.Write(sector, count, data.data()) : d.Read(sector, count, data.data());
        if (!write) std::copy_n(data.begin(), view.size(), view.begin());
    }
    if (!status) return fail(status.error);
    r.set_carry(false);
}

std::string DescribeForeign(platform::ForeignVolume kind, const std::string& name) {
    return DescribeVolume({kind, name});
}

Drives::Drives(Machine& machine) : machine_(machine), impl_(std::make_unique<Impl>(machine)) {}

Drives::~Drives() {
    try {
        Flush();
    } catch (...) {
        // Nothing more can be saved or said here.
    }
}

bool Drives::holdsFat32() const {
    for (const auto& disk : impl_->disks)
        for (const HardDisk::Volume& v : disk->volumes())
            if (v.fat32) return true;
    return false;
}

void Drives::Install() {
    impl_->Attach();
    machine_.InstallVector(0x13, FarPtr{kDisketteHandlerSegment, kDisketteHandlerOffset},
                           [this](Registers& r) { impl_->Int13(r); });
    machine_.InstallVector(0x25, kAbsoluteReadEntry,
                           [this](Registers& r) { impl_->Absolute(r, false); });
    machine_.InstallVector(0x26, kAbsoluteWriteEntry,
                           [this](Registers& r) { impl_->Absolute(r, true); });
    FarPtr table = machine_.Vector(0x1E);
    if (table.segment == 0 && table.offset == 0) {
        // No one has put a diskette parameter table in place: the BIOS's own.
        FarPtr at{kDisketteHandlerSegment, kParameterTableOffset};
        const auto& p = machine_.config().model == Model::At ? kAtParameters : kPcParameters;
        std::copy(p.begin(), p.end(), machine_.raw() + at.Linear());
        machine_.SetVector(0x1E, at);
    }
}

void Drives::AttachAgain() {
    // Nothing is held back from the images (see Flush): they are let go as
    // they are, and the units forget their diskettes.
    Impl& impl = *impl_;
    auto letGo = [&impl] {
        impl.logical.clear();
        impl.disks.clear();
        for (DisketteUnit& unit : impl.units) {
            unit.media.clear();
            unit.current = -1;
            unit.changed = false;
            ++unit.generation;
        }
        impl.attached.clear();
    };
    letGo();
    impl.notices.clear();
    try {
        impl.Attach();
    } catch (const DriveError&) {
        letGo();
        throw;
    }
}

const std::vector<std::string>& Drives::notices() const { return impl_->notices; }

int Drives::logicalCount() const { return int(impl_->logical.size()); }

LogicalDrive* Drives::Logical(int drive) {
    if (drive < 0 || drive >= logicalCount()) return nullptr;
    return impl_->logical[size_t(drive)].get();
}

void Drives::SwapNext(char letter) {
    letter = Upper(letter);
    if (letter != 'A' && letter != 'B') return;
    DisketteUnit& unit = impl_->UnitOf(letter);
    if (unit.media.empty()) return;
    // The diskette taken out goes back into its container; one that cannot
    // be saved now is tried again at the next save.
    if (Diskette* out = unit.medium()) {
        std::string error;
        out->Save(error);
    }
    unit.current = (unit.current + 1) % int(unit.media.size());
    unit.changed = true;
    ++unit.generation;
}

std::vector<std::string> Drives::Flush() {
    // Raw images and VHDs have every sector in their files as it is
    // written; a diskette container is written whole, here.
    std::vector<std::string> failed;
    for (DisketteUnit& unit : impl_->units) {
        for (auto& medium : unit.media) {
            std::string error;
            if (!medium->Save(error)) failed.push_back(error);
        }
    }
    return failed;
}

int Drives::disketteUnits() const { return impl_->unitCount; }

void Drives::SetSingleDrivePrompt(std::function<void(char)> prompt) {
    impl_->singleDrivePrompt = std::move(prompt);
}

}  // namespace machine
