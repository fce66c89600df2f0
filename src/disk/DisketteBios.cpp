/*
 * Wraps the BIOS diskette services for the track-level services. Every operation goes through
 * WithRetries, which resets the diskette system after each failed attempt. With the private table,
 * each attempt creates a PrivateParams guard that points INT 1Eh at the program's copy and points
 * it back when the attempt ends. The sector address table for formatting is placed where the
 * controller's DMA can read it. Its fixed bytes are written once, and its track and head bytes are
 * written before each track. DetectDisketteFormat works out a diskette's layout from which
 * one-sector verifies succeed.
 */
#include "disk/DisketteBios.h"

#include <optional>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "disk/DiskArea.h"
#include "platform/Bios.h"
#include "platform/Machine.h"

namespace quenbrix {

namespace {

namespace Bios = platform::Bios;
namespace Memory = platform::Memory;
using platform::FarPtr;

constexpr uint8_t kParamBytes = 11;
constexpr uint8_t kLastSectorByte = 4;
constexpr uint8_t kFormatGapByte = 7;
constexpr uint8_t kSizeCode512 = 2;
constexpr uint8_t kDiskTypeChangeLine = 2;

// The parameter copy, then the sector address table, in the program's data.
constexpr uint16_t kParamsOffset = DataArea::kDisketteTables;
// The address table starts 16 bytes past the parameter copy; the assert keeps its 18 four-byte
// entries (72 bytes) below the first free byte of the data area.
constexpr uint16_t kSectorIdsOffset = DataArea::kDisketteTables + 0x10;
static_assert(kSectorIdsOffset + kMaxSectorIds * 4 <= DataArea::kFirstFree);

// The INT 1Eh vector in the real-mode interrupt table, linear address 0x1E * 4 = 0x78.
constexpr FarPtr kDisketteVector{0, 0x1E * 4};

FarPtr ParamsCopy() { return DataAt(kParamsOffset); }

// INT 1Eh at the program's copy for as long as the guard lives, and back
// at the table it pointed to before on every way out.
class PrivateParams {
public:
    // The old vector is read before the new one is written, so the destructor can restore it on
    // every exit path.
    PrivateParams() : saved_(Memory::Far(kDisketteVector)) { Point(ParamsCopy()); }
    ~PrivateParams() { Point(saved_); }
    PrivateParams(const PrivateParams&) = delete;
    PrivateParams& operator=(const PrivateParams&) = delete;

private:
    static void Point(FarPtr table) {
        // Interrupts are off so that no interrupt sees the vector while it is only partly written.
        platform::DisableInterrupts();
        Memory::SetFar(kDisketteVector, table);
        platform::EnableInterrupts();
    }
    FarPtr saved_;
};

bool AtMachine() { return State().runFlags & kAtMachine; }

// One-sector verify under the retry rule with the BIOS's own table.
uint8_t Probe(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector) {
    // Uses the BIOS's own table and the default three attempts.
    return DisketteCall(TrackOp::Verify, {drive, track, head, sector, 1, {}}, ParamTable::Bios);
}

// Up to `attempts` calls until one succeeds, the diskette system reset
// after each failure; the last failure's status.
template <class Call>
uint8_t WithRetries(uint8_t drive, int attempts, Call call) {
    uint8_t status = 0;
    // With 3 attempts, a failure, another failure and then success give two resets and a result of
    // 0. With 0 attempts there is no call, and the result is 0.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        status = call();
        if (status == DisketteStatus::kOk) return status;
        ResetDiskette(drive);
    }
    return status;
}

}  // namespace

bool NextTrackSide(const DisketteFormat& format, uint8_t& track, uint8_t& head) {
    // With 80 tracks and 2 heads, (79, 1) becomes (80, 0) and the result is false.
    if (++head >= format.heads) {
        head = 0;
        ++track;
    }
    return track < format.tracks;
}

bool IsSectorDefect(uint8_t status) {
    return status == DisketteStatus::kAddressMark || status == DisketteStatus::kSectorNotFound ||
           status == DisketteStatus::kCrc;
}

uint8_t ReportedStatus(uint8_t status) {
    return status == DisketteStatus::kDiskChanged ? DisketteStatus::kNotReady : status;
}

void SetupDisketteParams() {
    Memory::Copy(ParamsCopy(), Memory::Far(kDisketteVector), kParamBytes);
}

void SetFormatParams(uint8_t sectorsPerTrack, uint8_t formatGap) {
    Memory::SetByte(ParamsCopy() + kLastSectorByte, sectorsPerTrack);
    Memory::SetByte(ParamsCopy() + kFormatGapByte, formatGap);
}

uint8_t FormatGap(uint8_t sectorsPerTrack) {
    // Tracks of 15 to 17 sectors share one gap. Anything under 15, such as 8 or 9, takes the last
    // one.
    if (sectorsPerTrack >= 18) return 0x6C;
    if (sectorsPerTrack >= 15) return 0x54;
    return 0x50;
}

void ResetDiskette(uint8_t drive) { Bios::DiskReset(drive); }

uint8_t DisketteCall(TrackOp op, const TrackAccess& a, ParamTable table, int attempts) {
    return WithRetries(a.drive, attempts, [&] {
        // The guard lives inside the lambda, so the vector is restored before WithRetries resets
        // the drive after a failure.
        std::optional<PrivateParams> params;
        if (table == ParamTable::Private) params.emplace();
        uint8_t status = 0;
        switch (op) {
            case TrackOp::Read:
                status = Bios::DiskRead(a.drive, a.head, a.track, a.sector, a.count, a.buffer);
                break;
            case TrackOp::Write:
                status = Bios::DiskWrite(a.drive, a.head, a.track, a.sector, a.count, a.buffer);
                break;
            case TrackOp::Verify:
                status = Bios::DiskVerify(a.drive, a.head, a.track, a.sector, a.count);
                break;
            case TrackOp::Format:
                status = Bios::DiskFormatTrack(a.drive, a.head, a.track, a.buffer);
                break;
        }
        return status;
    });
}

bool IsHighCapacityDrive(uint8_t drive) {
    if (!AtMachine()) return false;
    return Bios::DiskType(drive) == kDiskTypeChangeLine;
}

uint8_t DisketteDriveType(uint8_t drive) {
    if (!AtMachine()) return 0;
    return Bios::DiskDriveType(drive);
}

uint8_t SetFormatMediaType(uint8_t drive, uint8_t type, int attempts) {
    if (!AtMachine()) return 0;
    return WithRetries(drive, attempts, [&] { return Bios::SetMediaType(drive, type); });
}

uint8_t SetFormatGeometry(uint8_t drive, uint8_t tracks, uint8_t sectorsPerTrack, int attempts) {
    if (!AtMachine()) return 0;
    return WithRetries(drive, attempts,
                       [&] { return Bios::SetFormatGeometry(drive, tracks, sectorsPerTrack); });
}

FarPtr SectorIdTable() {
    // The controller reads the table by DMA, which cannot cross a 64 KB
    // boundary: near one, the table moves to the scratch sector.
    const FarPtr inData = DataAt(kSectorIdsOffset);
    // A table at linear 0x1FF00 has low word 0xFF00, which is at least 0xFE00, so the scratch
    // sector is used instead. Any address below that threshold leaves room for the 72-byte table
    // before the boundary.
    return (inData.Linear() & 0xFFFF) >= 0xFE00 ? ScratchSector() : inData;
}

void PlaceSectorIdTable() {
    const FarPtr table = SectorIdTable();
    // All 18 entries get their sector number (1 to 18) and size code, whatever the format, so only
    // track and head change per track.
    for (uint8_t i = 0; i < kMaxSectorIds; ++i) {
        const FarPtr entry = table + uint32_t(i) * 4;
        Memory::SetByte(entry + 2, uint8_t(i + 1));
        Memory::SetByte(entry + 3, kSizeCode512);
    }
}

void PrepareSectorIds(uint8_t track, uint8_t head, uint8_t sectorsPerTrack) {
    const FarPtr table = SectorIdTable();
    // Stops at kMaxSectorIds even if sectorsPerTrack is larger.
    for (uint8_t i = 0; i < sectorsPerTrack && i < kMaxSectorIds; ++i) {
        const FarPtr entry = table + uint32_t(i) * 4;
        Memory::SetByte(entry, track);
        Memory::SetByte(entry + 1, head);
    }
}

uint8_t DetectDisketteFormat(uint8_t drive, DisketteFormat& format) {
    using namespace DisketteStatus;
    DisketteFormat f;
    // A sector 15 on track 1 exists only on the high-capacity layouts. Any status other than a
    // missing address mark or a missing sector ends the probe.
    uint8_t status = Probe(drive, 1, 0, 15);
    if (status == kOk) {
        f = {80, 2, 15, 0};
        if (Probe(drive, 1, 0, 18) == kOk) f.sectorsPerTrack = 18;
    } else {
        if (status != kAddressMark && status != kSectorNotFound) return status;
        f.tracks = 40;
        status = Probe(drive, 1, 0, 9);
        if (status == kOk) f.sectorsPerTrack = 9;
        else if (status == kSectorNotFound) f.sectorsPerTrack = 8;
        else return status;
        // A missing address mark on side 1 means a single-sided diskette.
        f.heads = Probe(drive, 1, 1, 1) == kAddressMark ? 1 : 2;
        // A 9-sector diskette with two sides and a track 79 is a 720K one.
        if (f.sectorsPerTrack == 9 && f.heads == 2 && Probe(drive, 79, 0, 1) == kOk) f.tracks = 80;
    }
    // For example, 18 sectors give 9216 bytes, and 9 sectors give 4608 bytes.
    f.bytesPerTrack = uint16_t(f.sectorsPerTrack * 512);
    // `format` is written only here, so a failed probe leaves it as it was.
    format = f;
    return kOk;
}

}  // namespace quenbrix
