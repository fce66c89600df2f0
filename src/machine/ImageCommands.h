#pragma once
// Commands that work on disk images without a screen, through the same
// drive and DOS code the program uses. Each returns 0 on success, or a
// non-zero exit code with one line in `error`.
#include <string>
#include <vector>

#include "machine/Config.h"

namespace machine {

// --new-image FILE SIZE: SIZE is 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M,
// or 1M to 32M for a hard disk with an MBR and one FAT partition.
int NewImage(const std::string& path, const std::string& size, bool force, std::string& error);

// --put HOSTFILE L:\PATH\NAME.EXT, --get L:\PATH\NAME.EXT HOSTFILE, --mkdir L:\PATH,
// on a machine built from `config`.
int PutFile(const Config& config, const std::string& hostFile, const std::string& dosPath,
            std::string& error);
int GetFile(const Config& config, const std::string& dosPath, const std::string& hostFile,
            std::string& error);
int MakeDirectory(const Config& config, const std::string& dosPath, std::string& error);

// Makes the demo disks in the user's data directory on first run and
// returns their paths (diskette first, then the hard disk).
std::vector<std::string> EnsureDemoDisks(std::string& error);

}  // namespace machine
