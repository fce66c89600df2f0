/*
 * Starts host programs for tests and collects their exit code and output: Spawn forks, redirects
 * and polls against a deadline, RunTool wraps it with a temporary output file, and RunShell goes
 * through the shell instead. The FAT tool wrappers build mkfs.fat, mtools and fsck.fat command
 * lines on image files, while FsckVolumeAt, FsckBytes and MtoolsOn first stage a volume or an
 * in-memory image as a file in a temporary directory that is deleted on return.
 */
#include "support/Tools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/DosRecords.h"
#include "support/TempDir.h"

namespace qbtest {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ToolResult Spawn(const std::vector<std::string>& argv, const fs::path& cwd,
                 const std::vector<std::pair<std::string, std::string>>& env, const fs::path& out,
                 const fs::path& err, int timeoutSeconds, bool* timedOut) {
    ToolResult result;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Exit code 127 marks a child whose setup or exec failed.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // setenv runs after fork, so only the child's environment changes.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // When both paths are the same, one descriptor serves stdout and stderr, so their output
        // interleaves in one file instead of two truncating opens overwriting each other.
        int e = err == out ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (true) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // Polls every 5 ms; past the deadline the child is killed and reaped, and exitCode stays
        // -1.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (timedOut) *timedOut = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal also gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ToolResult RunTool(const std::vector<std::string>& argv) {
    // The process id plus a random number keeps the output files of concurrent test processes
    // apart.
    fs::path out = fs::temp_directory_path() / ("qbtool-" + std::to_string(getpid()) + "-" +
                                                std::to_string(std::random_device{}()));
    bool timedOut = false;
    // Output and errors share the file; a timeout shows only as exitCode -1.
    ToolResult r = Spawn(argv, {}, {{"MTOOLS_SKIP_CHECK", "1"}}, out, out, 120, &timedOut);
    r.output = Slurp(out);
    fs::remove(out);
    return r;
}

ToolResult RunShell(const std::string& command) {
    // Set in this process so the shell that popen starts inherits it; the added redirect folds
    // stderr into the pipe.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ToolResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ToolResult MkfsFat(const std::string& image, int kilobytes, const std::vector<std::string>& extra) {
    std::vector<std::string> argv{"mkfs.fat", "-C"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(image);
    argv.push_back(std::to_string(kilobytes));
    return RunTool(argv);
}

ToolResult Mcopy(const std::string& image, const std::string& hostFile,
                 const std::string& dosPath) {
    // -o overwrites an existing DOS file and -m keeps the host file's modification time.
    return RunTool({"mcopy", "-o", "-m", "-i", image, hostFile, dosPath});
}

ToolResult McopyOut(const std::string& image, const std::string& dosPath,
                    const std::string& hostFile) {
    return RunTool({"mcopy", "-o", "-n", "-i", image, dosPath, hostFile});
}

ToolResult Mmd(const std::string& image, const std::string& dosPath) {
    return RunTool({"mmd", "-i", image, dosPath});
}

ToolResult Mdir(const std::string& image, const std::string& dosPath) {
    return RunTool({"mdir", "-a", "-i", image, dosPath});
}

ToolResult Mtype(const std::string& image, const std::string& dosPath) {
    return RunTool({"mtype", "-i", image, dosPath});
}

ToolResult FsckFat(const std::string& image) { return RunTool({"fsck.fat", "-n", image}); }

namespace {

// Copies `length` bytes from `offset` of `from` into a new file `to`, only
// the parts of a sparse file that hold data: holes stay holes.
bool CopySparse(const std::string& from, uint64_t offset, uint64_t length, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY);
    const int out = open(to.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // Sizing the output first keeps trailing holes as holes, since only data ranges are written.
    bool ok = in >= 0 && out >= 0 && ftruncate(out, off_t(length)) == 0;
    std::vector<uint8_t> buffer(1 << 20);
    for (off_t at = off_t(offset), end = off_t(offset + length); ok && at < end;) {
        // SEEK_DATA fails when no data lies at or after `at`, which ends the copy.
        off_t data = lseek(in, at, SEEK_DATA);
        if (data < 0 || data >= end) break;
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        for (off_t p = data; ok && p < hole;) {
            const size_t n = size_t(std::min<off_t>(off_t(buffer.size()), hole - p));
            ok = pread(in, buffer.data(), n, p) == ssize_t(n) &&
                 pwrite(out, buffer.data(), n, p - off_t(offset)) == ssize_t(n);
            p += off_t(n);
        }
        at = hole;
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

}  // namespace

ToolResult FsckVolumeAt(const std::string& disk, uint64_t offset) {
    const std::vector<uint8_t> boot = ReadBytes(disk, offset, 512);
    if (boot.size() < sizeof(platform::BootSector)) return {1, disk + ": no boot sector there"};
    const auto& b = platform::RecordAt<platform::BootSector>(boot.data());
    // A zero 16-bit count means the large count holds the size; 2880 sectors of 512 bytes copy
    // 1474560 bytes.
    const uint64_t sectors =
        b.parameters.totalSectors ? b.parameters.totalSectors : b.largeTotalSectors;
    TempDir dir;
    const std::string volume = dir / "volume.img";
    if (!CopySparse(disk, offset, sectors * b.parameters.bytesPerSector, volume))
        return {1, disk + ": the volume could not be copied out"};
    return FsckFat(volume);
}

ToolResult FsckBytes(const std::vector<uint8_t>& bytes) {
    TempDir dir;
    std::vector<uint8_t> judged = bytes;
    if (bytes.size() >= sizeof(platform::BootSector)) {
        const auto& boot = platform::RecordAt<platform::BootSector>(bytes.data());
        const platform::BootParameters& p = boot.parameters;
        const uint32_t copies = p.fatCount, perFat = p.sectorsPerFat, bps = p.bytesPerSector;
        const uint32_t reserved = p.reservedSectors;
        // With three copies of 9 sectors after 1 reserved sector, copies 2 and 3 at sectors 10 and
        // 19 are compared with sector 1; then the header says 10 reserved sectors and 2 FATs, so
        // fsck.fat sees only the last two.
        if (copies > 2 && uint64_t(reserved + copies * perFat) * bps <= bytes.size()) {
            for (uint32_t k = 1; k < copies; ++k)
                if (std::memcmp(&bytes[(reserved + k * perFat) * bps], &bytes[reserved * bps],
                                perFat * bps) != 0)
                    return {1, "FAT copy " + std::to_string(k + 1) + " differs from copy 1"};
            // Only the copy is patched; the caller's bytes are unchanged.
            auto& moved = platform::RecordAt<platform::BootParameters>(judged.data() + 3);
            moved.reservedSectors = uint16_t(reserved + (copies - 2) * perFat);
            moved.fatCount = 2;
        }
    }
    WriteBytes(dir / "judged.img", judged);
    return FsckFat(dir / "judged.img");
}

ToolResult MtoolsOn(std::vector<uint8_t>& bytes, const std::string& command,
                    const std::string& arguments) {
    TempDir dir;
    const std::string image = dir / "tools.img";
    WriteBytes(image, bytes);
    // The image file is read back afterwards so the caller's vector holds what the command wrote.
    ToolResult r = RunShell(command + " -i " + image + " " + arguments);
    bytes = ReadBytes(image);
    return r;
}

}  // namespace qbtest
