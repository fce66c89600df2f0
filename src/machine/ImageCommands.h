#pragma once
// Commands that work on disk images without a screen, through the same
// drive and DOS code the program uses. Each returns 0 on success, or a
// non-zero exit code with one line in `error`.
#include <string>
#include <vector>

#include "machine/Config.h"

namespace machine {

// --new-image FILE SIZE: SIZE is 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M,
// or 1M to 1024G for a hard disk with an MBR and one FAT partition: FAT12
// up to 16 MB, FAT16 up to 2 GB (type 04h below 32 MB, 06h from there on),
// FAT32 beyond (type 0Ch, reached by logical block addresses). `fat` 32
// (--fat 32) asks for FAT32 from 33 MB on; 0 chooses by size.
inline constexpr uint32_t kLargestDiskMegabytes = 2048;      // FAT16's largest
inline constexpr uint32_t kLargestFat32Megabytes = 1048576;  // 1024G
inline constexpr uint32_t kSmallestFat32Megabytes = 33;
int NewImage(const std::string& path, const std::string& size, bool force, std::string& error,
             unsigned fat = 0);

// --put HOSTFILE L:\PATH\NAME.EXT, --get L:\PATH\NAME.EXT HOSTFILE, --mkdir L:\PATH,
// on a machine built from `config`. DOS names must fit 8.3 as given. Lines
// about what was done besides (an image attached read-only, a temporary of
// an interrupted --put removed) go to `notices`. --get writes HOSTFILE only
// when it is "-" (standard output), a regular file or none yet, /dev/null or
// a terminal, and never one of the images. A PowerCut from the machine's
// power switch goes through to the caller.
int PutFile(const Config& config, const std::string& hostFile, const std::string& dosPath,
            std::string& error, std::vector<std::string>* notices = nullptr);
int GetFile(const Config& config, const std::string& dosPath, const std::string& hostFile,
            std::string& error, std::vector<std::string>* notices = nullptr);
int MakeDirectory(const Config& config, const std::string& dosPath, std::string& error,
                  std::vector<std::string>* notices = nullptr);

// Removes the temporaries interrupted --put runs left (QBPUTnnn.$$$) from
// every drive of `pc` that may be written, and returns a line for each: a
// --put killed before its rename leaves one behind, and the next run that
// may write the image takes it away. A one-drive machine's B: (the same
// diskette drive as A:) is left out.
class Machine;
std::vector<std::string> RemovePutLeftovers(Machine& pc);

// Makes the demo disks in the user's data directory on first run and
// returns their paths (diskette first, then the hard disk).
std::vector<std::string> EnsureDemoDisks(std::string& error);

}  // namespace machine
