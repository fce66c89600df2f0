#pragma once
// What the machine and its LibDsk helper (quenbrix-dsk) say to each other
// about a diskette container, over a socket: the tracks a container holds,
// and the changes to write into one. Every record starts with a letter;
// numbers are single bytes but the little-endian 16-bit sector counts.
//
//   T cyl head rate mode count16 { idCyl idHead idSector sizeCode status data }
//       a track, as read (data of 128 << sizeCode bytes, none for a sector
//       whose status is kMissing)
//   F cyl head rate mode filler count16 { idCyl idHead idSector sizeCode }
//       a track to lay down anew, every sector filled with `filler`
//   S cyl head rate mode idCyl idHead idSector sizeCode data
//       a sector to write
//   E   the end of the stream (the helper answers K when all went well)
//   X length16 text   what went wrong, in one line
//
// A drive (a real diskette drive through LibDsk's floppy driver) is spoken
// to a sector at a time, each request answered at once by a status byte
// (kDone ... below) and, for a read that found the sector, its data:
//
//   R cyl head idCyl idHead idSector sizeCode          read a sector
//   W cyl head idCyl idHead idSector sizeCode data     write one
//   F cyl head rate mode filler count16 { idCyl idHead idSector sizeCode }
//                                                       lay down a track
//   E   the end of the session (answered with K)
#include <cstdint>

namespace machine::container {

inline constexpr char kTrack = 'T';
inline constexpr char kFormat = 'F';
inline constexpr char kSector = 'S';
inline constexpr char kEnd = 'E';
inline constexpr char kDone = 'K';
inline constexpr char kFailed = 'X';

// What a container records of a sector besides its bytes.
inline constexpr uint8_t kGood = 0;
inline constexpr uint8_t kDataError = 1;  // its data did not read correctly when it was imaged
inline constexpr uint8_t kMissing = 2;    // its address field was found, its data was not

// What a drive answers a request with.
inline constexpr char kRead = 'R';
inline constexpr char kWrite = 'W';
inline constexpr uint8_t kDriveOk = 0;
inline constexpr uint8_t kDriveDataError = 1;  // read: the data follows all the same
inline constexpr uint8_t kDriveNotFound = 2;   // no such address field, or no data
inline constexpr uint8_t kDriveNotReady = 3;   // no diskette
inline constexpr uint8_t kDriveProtected = 4;  // write-protected
inline constexpr uint8_t kDriveSeek = 5;
inline constexpr uint8_t kDriveNoAddress = 6;  // an unformatted track
inline constexpr uint8_t kDriveChanged = 7;    // the diskette was changed
inline constexpr uint8_t kDriveFailed = 8;

// A track's recording as LibDsk names it: the data rate (0 double density
// at 250/300 kbit/s, 1 high density, 2 extra density) and the mode (0 MFM,
// 1 FM).
inline constexpr uint8_t kDoubleDensity = 0, kHighDensity = 1, kExtraDensity = 2;
inline constexpr uint8_t kMfm = 0, kFm = 1;

// Descriptors the helper finds open: the container as it is, and the new
// file a changed one is written to.
inline constexpr int kSourceDescriptor = 3;
inline constexpr int kTargetDescriptor = 4;

inline constexpr int kPositions = 84;  // cylinders read from a container

}  // namespace machine::container
