#pragma once
// A diskette as the drive sees it: tracks at cylinder and head positions,
// each formatted with its own list of sector address fields (cylinder, head,
// sector number, size code), read and written by those addresses. Sectors
// that are defects of the medium stay defects when the track is formatted
// again. The image file is kept in step with the tracks: when a format
// changes the diskette's layout, the file is rewritten in the layout its
// tracks now have.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "machine/drives/DisketteContainer.h"
#include "machine/drives/Image.h"
#include "machine/drives/ImageFormat.h"

namespace machine {

// INT 13h status bytes.
namespace BiosStatus {
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kBadCommand = 0x01;
inline constexpr uint8_t kAddressMark = 0x02;
inline constexpr uint8_t kWriteProtected = 0x03;
inline constexpr uint8_t kSectorNotFound = 0x04;
inline constexpr uint8_t kDiskChanged = 0x06;
inline constexpr uint8_t kDmaBoundary = 0x09;
inline constexpr uint8_t kMediaTypeUnknown = 0x0C;
inline constexpr uint8_t kCrc = 0x10;
inline constexpr uint8_t kController = 0x20;
inline constexpr uint8_t kSeek = 0x40;
inline constexpr uint8_t kNotReady = 0x80;
}  // namespace BiosStatus

struct SectorId {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 1;
    uint8_t sizeCode = 2;  // 128 << sizeCode bytes
    bool operator==(const SectorId&) const = default;
};

// Bytes in a sector of the given size code.
inline size_t SectorBytes(uint8_t sizeCode) { return size_t(128) << (sizeCode > 6 ? 6 : sizeCode); }

class Diskette {
public:
    // Cylinder positions a diskette can have tracks at.
    static constexpr int kPositions = 84;
    // The fill byte of a freshly formatted sector, as the BIOS table has it.
    static constexpr uint8_t kFormatFill = 0xF6;

    // Reads a raw diskette image: one of the standard sizes, laid out as
    // that format has it, unless its boot sector gives another plausible
    // layout (sectors per track, heads) whose cylinders the image holds:
    // then, or for an image of another size, as the boot sector says.
    // `notice` says when the boot sector's layout was taken, or why it
    // was not.
    static std::unique_ptr<Diskette> Load(std::unique_ptr<Image> image, std::string& error,
                                          std::string& notice);
    // Reads a diskette container (ImageDisk, TeleDisk ...) whole, through
    // LibDsk: every track as the container records it, with its address
    // fields, its sizes, and the sectors recorded as bad (read and written
    // as CRC errors) or without data (sector not found). It is attached
    // read-only, and `notice` says why, when LibDsk cannot write its kind
    // or its folder cannot take the new file a change is saved through.
    // nullptr with one line in `error`; `damaged` when the container is.
    static std::unique_ptr<Diskette> LoadContainer(std::unique_ptr<Image> image,
                                                   const ImageFormat& format, std::string& error,
                                                   bool& damaged, std::string& notice);

    // A diskette drive of the host (LibDsk's driver `libdsk`: "floppy"),
    // read, written and formatted a sector and a track at a time through
    // the helper as the BIOS asks, nothing held back. nullptr with one line
    // in `error` when LibDsk cannot open it.
    static std::unique_ptr<Diskette> OpenDrive(std::unique_ptr<Image> image,
                                               const std::string& libdsk, std::string& error);

    const Image& image() const { return *image_; }
    bool writeProtected() const { return image_->readOnly(); }
    // A container's changes are held in memory (each sector write counted
    // on the power switch as it is made) until Save writes them into the
    // container; a raw image has every change in its file at once.
    bool container() const { return format_.kind == ImageKind::DisketteContainer; }
    bool unsaved() const { return dirty_; }
    // Writes a container's changes since the last save into it; false with
    // one line in `error` (the changes are kept for the next try).
    bool Save(std::string& error);

    // How DOS addresses the diskette's logical sectors: from the boot
    // sector's parameter block, else from the DOS 1 media byte at the start
    // of the FAT, else from the tracks themselves.
    struct Geometry {
        uint16_t cylinders = 0;
        uint8_t heads = 0;
        uint8_t sectors = 0;
        uint32_t total = 0;
    };
    Geometry LogicalGeometry() const;

    // Marks logical sector `sector` (as the diskette is laid out now) as a
    // defect at its cylinder, head and sector number. False when the
    // diskette has no such sector.
    bool AddDefectAtLogical(uint32_t sector);
    void AddDefect(uint8_t cylinder, uint8_t head, uint8_t sector);

    // Cylinders the image file holds.
    int cylinders() const { return layout_.cylinders; }

    // Sector operations at a head position: `head` is the physical head
    // (0 or 1), `id` the address field looked for. Return a BIOS status.
    uint8_t Read(int cylinder, int head, const SectorId& id, std::span<uint8_t> out) const;
    uint8_t Verify(int cylinder, int head, const SectorId& id) const;
    uint8_t Write(int cylinder, int head, const SectorId& id, std::span<const uint8_t> in);
    // Reads or writes `count` sectors from `first` on (sector numbers
    // counting up); `done` tells how many were transferred before a
    // failure.
    uint8_t ReadRun(int cylinder, int head, const SectorId& first, int count,
                    std::span<uint8_t> out, int& done) const;
    uint8_t WriteRun(int cylinder, int head, const SectorId& first, int count,
                     std::span<const uint8_t> in, int& done);
    // Lays down a track with these address fields; every sector is filled
    // with `fill`.
    uint8_t Format(int cylinder, int head, const std::vector<SectorId>& ids, uint8_t fill);

private:
    struct Track {
        std::vector<SectorId> ids;
        std::vector<size_t> offsets;
        std::vector<uint8_t> data;
        uint32_t formatted = 0;  // when it was last formatted (0: as loaded)
        // Plain and of the file's layout, its bytes are only in the image
        // file, at its place there; otherwise in `data` (and, when plain,
        // written through to the file).
        bool inFile = false;
        // From a container: what it records of each sector besides its
        // bytes (container::kGood ...; empty: all good), the recording, and
        // what changed since the container was last written.
        std::vector<uint8_t> recorded;
        // An ImageDisk track not yet written: its bytes are still only in
        // the file, sector by sector where `sources` says.
        bool inContainer = false;
        std::vector<ContainerSector> sources;
        uint8_t rate = 0, mode = 0;
        uint8_t fill = 0;
        bool reformatted = false;
        std::vector<bool> changed;
        int Find(const SectorId& id) const;
    };
    struct Layout {
        int cylinders = 0, heads = 0, sectors = 0;
        bool operator==(const Layout&) const = default;
        uint64_t bytes() const { return uint64_t(cylinders) * heads * sectors * 512; }
    };

    Diskette() = default;
    const Track& At(int cylinder, int head) const { return tracks_[size_t(cylinder * 2 + head)]; }
    // Brings a track's bytes from the file into memory; false when the
    // image cannot be read.
    bool Materialize(int cylinder, int head) const;
    // Reads sector `index` of a track whose bytes are in the container file
    // into `out` (its room, zeros past the bytes the file holds).
    bool ReadFromContainer(const Track& t, size_t index, uint8_t* out, size_t room) const;
    uint64_t FileOffset(int cylinder, int head, uint8_t sector) const;
    Track& At(int cylinder, int head) { return tracks_[size_t(cylinder * 2 + head)]; }
    // True when the track is sectors 1..n of 512 bytes with its own
    // cylinder and head in every address field: what a raw image holds.
    bool Plain(int cylinder, int head, int sectors) const;
    Layout CurrentLayout() const;
    void FillTrackImage(int cylinder, int head, uint8_t* out) const;
    bool SaveTrack(int cylinder, int head);
    bool SaveAll();
    const uint8_t* Peek(int cylinder, int head, uint8_t sector) const;
    // Takes a container's tracks as read (their bytes, or where the file
    // holds them) and the layout they make.
    void TakeContainerTracks(std::vector<ContainerTrack>& read);
    // A container cut short loses its last tracks whole: the boot sector
    // then gives more cylinders than it holds. Why the diskette is damaged
    // so, or empty.
    std::string MissingCylinders() const;
    bool IsDefect(int cylinder, int head, uint8_t sector) const;

    // The recorded state of a sector that fails: a BIOS status, or kOk.
    uint8_t Recorded(const Track& t, int index) const;
    uint8_t FormatContainerTrack(int cylinder, int head, Track track);

    // A drive's sector through the session, as a BIOS status.
    uint8_t DriveRead(int cylinder, int head, const SectorId& id, std::span<uint8_t> out) const;

    std::unique_ptr<Image> image_;
    ImageFormat format_;  // Raw, or the container's
    // A drive of the host, and the sectors of its first track that tell
    // the diskette's layout (read again after a write there, a format or a
    // change of diskette).
    std::unique_ptr<DriveSession> drive_;
    mutable std::map<uint8_t, std::vector<uint8_t>> firstTrack_;
    bool dirty_ = false;  // a container with changes not yet saved
    mutable std::vector<Track> tracks_;
    Layout layout_;
    std::set<uint32_t> defects_;
    uint32_t formats_ = 0;  // tracks formatted so far
};

}  // namespace machine
