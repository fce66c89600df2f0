#pragma once
// Host programs run from tests, above all the FAT tools that judge images
// independently of our own code: mkfs.fat, mtools and fsck.fat.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qbtest {

// What a host program printed (stdout and stderr together) and its exit
// code (-1 when it did not exit normally).
struct ToolResult {
    int exitCode = -1;
    std::string output;
};

// Runs argv (argv[0] looked up in PATH) with MTOOLS_SKIP_CHECK=1.
ToolResult RunTool(const std::vector<std::string>& argv);
// Runs a shell command line.
ToolResult RunShell(const std::string& command);

// Runs argv in `cwd` (if not empty) with `env` added, standard input
// empty and its output in the files `out` and `err` (which may be the
// same); killed after `timeoutSeconds`, which sets `timedOut`.
ToolResult Spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                 const std::vector<std::pair<std::string, std::string>>& env,
                 const std::filesystem::path& out, const std::filesystem::path& err,
                 int timeoutSeconds, bool* timedOut);

// The FAT tools on image files. `image` may carry an mtools offset
// ("disk.img@@32256").
ToolResult MkfsFat(const std::string& image, int kilobytes,
                   const std::vector<std::string>& extra = {});  // mkfs.fat -C
ToolResult Mcopy(const std::string& image, const std::string& hostFile, const std::string& dosPath);
ToolResult McopyOut(const std::string& image, const std::string& dosPath,
                    const std::string& hostFile);
ToolResult Mmd(const std::string& image, const std::string& dosPath);
ToolResult Mdir(const std::string& image, const std::string& dosPath = "::/");
ToolResult Mtype(const std::string& image, const std::string& dosPath);
ToolResult FsckFat(const std::string& image);  // fsck.fat -n: read-only check
// fsck.fat -n on the volume that starts `offset` bytes into `disk` (a
// partition): the volume, as long as its boot sector says, is copied out
// as a sparse file first, since fsck.fat takes no offset.
ToolResult FsckVolumeAt(const std::string& disk, uint64_t offset);

// fsck.fat -n on an image held in memory. fsck.fat handles one or two FAT
// copies only; a volume with more is judged through the same volume seen
// with its copies before the last two counted as reserved sectors (same
// root directory, same data area), after checking that all copies are
// identical (exit code 1 and a report when they are not).
ToolResult FsckBytes(const std::vector<uint8_t>& image);
// An mtools command ("mdel", "mtype", ...) on an image held in memory, with
// `arguments` naming its files as ::NAME; the image is updated in place.
ToolResult MtoolsOn(std::vector<uint8_t>& image, const std::string& command,
                    const std::string& arguments);

}  // namespace qbtest
