#pragma once
// Typed FAT32 calls of DOS 7.10 (INT 21h AX=7302h, 7303h, 7305h), for the
// program's services on FAT32 volumes. Each returns a Dos::Result: on
// failure `error` is the DOS error code (1 when the machine's DOS is earlier
// than 7.10 and has no such call; for 7305h, 19 plus the device error).
// The records are in DosRecords.h. The calls marshal their records through
// the program's scratch area (Image().scratch), which must hold 128 bytes.
#include <cstdint>

#include "platform/Dos.h"
#include "platform/DosRecords.h"

namespace platform::Dos {

// 7302h: the extended drive parameter block of `drive` (0 default, 1 = A).
Result GetExtendedDpb(uint8_t drive, ExtendedDriveParameterBlock* block);
// 7303h: the free space of the drive whose root is `root` ("C:\").
Result GetExtendedFreeSpace(const char* root, ExtendedFreeSpace* space);
// 7305h: `count` sectors from the 32-bit `firstSector` of `drive` (1 = A;
// 0 is refused) into or out of `buffer`. A write says what it writes.
Result ExtendedRead(uint8_t drive, uint32_t firstSector, uint16_t count, FarPtr buffer);
Result ExtendedWrite(uint8_t drive, uint32_t firstSector, uint16_t count, FarPtr buffer,
                     DiskWriteKind kind = DiskWriteKind::Unknown);

}  // namespace platform::Dos
