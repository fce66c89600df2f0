#pragma once
// ImageDisk (.IMD) files read here, as the format's description lays them
// out, rather than through LibDsk's helper: a diskette's worth in a
// millisecond, where starting the helper and LibDsk's own reading cost
// several times the whole of a search of the disk. LibDsk still writes
// them (DisketteContainer).
//
//   "IMD v.vv: date time" CR LF, a comment, 1Ah
//   per track: mode (0-5: data rate and FM or MFM), cylinder, head (bit 7:
//   a cylinder map follows, bit 6: a head map), sector count, size code
//   (0-6, or FFh: a table of 16-bit sizes follows the maps), the sector
//   numbering map, the maps, then one record per sector: 00h no data,
//   01h/03h/05h/07h the data, 02h/04h/06h/08h one byte the whole sector
//   is filled with (03h-04h deleted data, 05h-08h read with a data error).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/drives/DisketteContainer.h"
#include "machine/drives/Image.h"

namespace machine {

inline constexpr char kImageDiskSignature[] = "IMD ";

// The tracks of an ImageDisk file held in `file` (those of cylinders a
// drive reaches), with their bytes; false with `why` (one clause) for a
// file that is not one or is damaged or cut short.
bool ReadImageDisk(std::span<const uint8_t> file, std::vector<ContainerTrack>& tracks,
                   std::string& why);
// The same of the ImageDisk file `image`, but each sector's bytes left
// where the file holds them (ContainerSector::dataAt, or `fill` for a
// sector recorded as one byte over and over): a diskette reads them from
// the file as it reads a raw image, through the image's read-ahead.
bool IndexImageDisk(const Image& image, std::vector<ContainerTrack>& tracks, std::string& why);

}  // namespace machine
