#pragma once
// Track-level access to diskettes through the BIOS diskette services, for
// the services that work below DOS: the program's own diskette parameter
// table and how it is put in place around each BIOS call, the retry rule
// every track operation follows, the drive and media types of the AT, the
// sector address table a track is formatted with, the probe that tells a
// diskette's layout, and the track map that disk copy and compare draw.
// Drives are BIOS drive numbers (0 = A, 1 = B); sectors are 512 bytes.
#include <cstdint>

#include "core/WorkBuffer.h"
#include "platform/Registers.h"
#include "screen/MessageCatalog.h"

namespace quenbrix {

// The layout of the diskette being worked on, kept by the service that
// works on it: filled by DetectDisketteFormat, or by Format from the
// chosen format.
struct DisketteFormat {
    uint8_t tracks = 40;
    uint8_t heads = 2;
    uint8_t sectorsPerTrack = 9;
    uint16_t bytesPerTrack = 9 * 512;
};
// The next track side after (track, head) in the layout; false past the
// last track.
bool NextTrackSide(const DisketteFormat& format, uint8_t& track, uint8_t& head);

// BIOS status bytes the services tell apart.
namespace DisketteStatus {
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kAddressMark = 0x02;
inline constexpr uint8_t kSectorNotFound = 0x04;
inline constexpr uint8_t kDiskChanged = 0x06;
inline constexpr uint8_t kCrc = 0x10;
inline constexpr uint8_t kNotReady = 0x80;
}  // namespace DisketteStatus

// A sector that the medium itself cannot give (no address mark, no such
// sector, bad CRC), as opposed to a drive or controller failure.
bool IsSectorDefect(uint8_t status);
// What disk copy and compare show in the error box: a disk change is
// shown as "not ready".
uint8_t ReportedStatus(uint8_t status);

// The program's copy of the BIOS diskette parameter table (11 bytes in
// machine memory). SetupDisketteParams copies the table INT 1Eh points to;
// called at the start of Format and Disk copy.
void SetupDisketteParams();
// Sets the copy's last sector number (byte 4) and format gap (byte 7).
void SetFormatParams(uint8_t sectorsPerTrack, uint8_t formatGap);
// The gap for formatting a track of this many sectors.
uint8_t FormatGap(uint8_t sectorsPerTrack);

enum class TrackOp : uint8_t { Read = 0x02, Write = 0x03, Verify = 0x04, Format = 0x05 };
enum class ParamTable : uint8_t { Bios, Private };

// One BIOS diskette request: `count` sectors from `sector` of the track
// at (track, head); `buffer` is where data goes or comes from (the sector
// address table for Format, unused for Verify).
struct TrackAccess {
    uint8_t drive = 0;
    uint8_t track = 0;
    uint8_t head = 0;
    uint8_t sector = 1;
    uint8_t count = 1;
    platform::FarPtr buffer;
};

inline constexpr int kDisketteAttempts = 3;

// Runs the request up to `attempts` times; after each failed attempt the
// diskette system is reset. With ParamTable::Private INT 1Eh points at the
// copy for each attempt on its own and back at the table it pointed to
// after it, so that the BIOS's table is in force whenever no call is under
// way. Returns 0, or
// the status of the last failed attempt. Shows nothing.
uint8_t DisketteCall(TrackOp op, const TrackAccess& access, ParamTable table,
                     int attempts = kDisketteAttempts);
void ResetDiskette(uint8_t drive);

// AT only (atMachine): a drive that signals disk changes (function 15h
// answers 2) counts as high capacity. Elsewhere every drive is low capacity.
bool IsHighCapacityDrive(uint8_t drive);
// AT only: the BIOS drive type (3 = 720K, 4 = 1.44M for a 3.5" drive; 1, 2
// for 5.25" drives); 0 when unknown.
uint8_t DisketteDriveType(uint8_t drive);
inline bool IsThreeInchType(uint8_t type) { return type == 3 || type == 4; }
// AT only, under the retry rule: function 17h with type 1 (low-capacity
// diskette in a low-capacity drive), 2 (low in high) or 3 (high in high).
// Without atMachine nothing is set and the result is 0.
uint8_t SetFormatMediaType(uint8_t drive, uint8_t type, int attempts = kDisketteAttempts);
// AT only, under the retry rule: function 18h, the media type of a 3.5"
// drive given by tracks and sectors per track.
uint8_t SetFormatGeometry(uint8_t drive, uint8_t tracks, uint8_t sectorsPerTrack,
                          int attempts = kDisketteAttempts);

// The sector address table: kMaxSectorIds entries of 4 bytes (track, head,
// sector number from 1, size code 2), in the order the BIOS formats them.
inline constexpr uint8_t kMaxSectorIds = 18;
// Fills the table's fixed bytes. Called at each service start.
void PlaceSectorIdTable();
// Where the table lies: in the program's data, or in the scratch sector
// when the data lies too near a 64 KB boundary for the diskette
// controller, which cannot read across one.
platform::FarPtr SectorIdTable();
// Writes the track and head into the entries of sectors 1 to
// sectorsPerTrack.
void PrepareSectorIds(uint8_t track, uint8_t head, uint8_t sectorsPerTrack);

// Probes the diskette in `drive` with one-sector verifies (BIOS table in
// force): 15 sectors on track 1 means 80 tracks (18 sectors: 1.44M);
// otherwise 40 tracks of 9 or 8 sectors with one or two heads, and 80
// tracks when a 9-sector, two-head diskette has its last track 79. On
// success fills `format`; returns 0 or the status that ended the probe
// (and `format` is left as it was).
uint8_t DetectDisketteFormat(uint8_t drive, DisketteFormat& format);

}  // namespace quenbrix
