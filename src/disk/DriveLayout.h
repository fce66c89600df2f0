#pragma once
// The selected drive's layout: its boot sector's parameter block, checked
// against what DOS reports, or DOS's own drive parameter block, and the
// values derived from it (State().driveInfo).
#include <array>
#include <cstdint>
#include <optional>

#include "core/ProgramState.h"

namespace quenbrix {

// Fills State().driveInfo for State().selectedDrive from the boot sector
// (checked against DOS's allocation information) or, when the boot sector
// disagrees, from DOS's drive parameter block; then computes the derived
// values. False: the layout cannot be trusted (the caller reports a damaged
// FAT). A read error of the boot sector goes through ErrorReport. A drive
// that DOS does not read and that holds another system's volume (or an
// empty partition table) is named in one line, and after a key the service
// is abandoned (RefuseForeignDrive).
bool DeriveDriveInfo();

// The drive's allocation information as DOS reports it (function 1Ch).
struct DosDriveFacts {
    uint16_t bytesPerSector = 0;
    uint8_t sectorsPerCluster = 0;
    uint8_t mediaByte = 0;
};

// The 16 bytes at offsets 0x0E..0x1D that a boot sector with media 0xFE and
// 2 sectors per cluster must hold (the 160 KB diskette's parameters).
inline constexpr std::array<uint8_t, 16> kReference160K = {
    0x01, 0x00, 0x02, 0x40, 0x00, 0x40, 0x01, 0xFE, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00};

// Whether a boot sector (at least 30 bytes) may be trusted for a drive of
// which DOS reports `dos`.
bool BootSectorAcceptable(const uint8_t* bootSector, const DosDriveFacts& dos);

// The parameter block of a boot sector (its first 62 bytes): the DOS 2/3
// block, with the 32-bit total and hidden sector counts of the extended
// block when the 16-bit total is 0 or the extended block's signature (29h
// at 26h) is there.
DriveParameters ParametersOfBootSector(const uint8_t* bootSector);

// The parameter block built from DOS's drive parameter block (function
// 1Fh; the fields up to the root directory's sector are used), or nothing
// when the block does not belong to `drive`, disagrees with `dos`, or
// gives a FAT too short for its clusters (its one-byte FAT size cannot
// count a FAT of 256 sectors or more).
std::optional<DriveParameters> ParametersFromDpb(const uint8_t* dpb, uint8_t drive,
                                                 const DosDriveFacts& dos);

// The highest clusterLimit of a volume the program reads: 65,524 clusters,
// the most a FAT16 volume has (from 65,525 on a volume is FAT32's, and its
// cluster numbers would reach the reserved values of 16-bit entries).
inline constexpr uint32_t kHighestClusterLimit = 65524 + 2;

// Computes rootDirSector, rootSectors, firstDataSector, clusterLimit and
// dataAreaBytes from info.boot. False when the values are impossible (a
// zero divisor, the data area before its start, or more clusters than
// 16-bit FAT entries can number).
bool ComputeDerivedValues(DriveInfo& info);

}  // namespace quenbrix
