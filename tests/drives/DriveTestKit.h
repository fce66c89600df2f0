#pragma once
// Small helpers for the drive tests: a temporary directory, images whose
// sectors tell their own logical number, INT 13h and INT 25h/26h calls on a
// machine, and the FAT tools that judge images.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "machine/drives/Drives.h"

namespace drivetest {

using machine::FarPtr;
using machine::Registers;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qbdrives.XXXXXX").string();
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        path_ = ::mkdtemp(name.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFile(const std::string& path, uint64_t offset = 0,
                                     size_t length = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    uint64_t size = uint64_t(in.tellg());
    if (!in || offset > size) return {};
    std::vector<uint8_t> bytes(std::min<uint64_t>(length, size - offset));
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every 512-byte sector holds its logical number in its first four bytes
// and `tag` after them.
inline std::vector<uint8_t> NumberedSectors(size_t bytes, uint8_t tag = 0) {
    std::vector<uint8_t> image(bytes, tag);
    for (size_t s = 0; s < bytes / 512; ++s) {
        for (int i = 0; i < 4; ++i) image[s * 512 + size_t(i)] = uint8_t(s >> (8 * i));
    }
    return image;
}

inline uint32_t SectorNumber(const uint8_t* sector) {
    return uint32_t(sector[0]) | uint32_t(sector[1]) << 8 | uint32_t(sector[2]) << 16 |
           uint32_t(sector[3]) << 24;
}

// A transfer buffer at 2000:0000, clear of any 64 KB boundary.
inline constexpr FarPtr kBuffer{0x2000, 0x0000};

struct BiosResult {
    uint8_t status;  // AH
    uint8_t done;    // AL
    bool carry;
};

inline BiosResult Int13(machine::Machine& pc, uint8_t function, uint8_t drive, uint8_t cylinder,
                        uint8_t head, uint8_t sector, uint8_t count, FarPtr buffer = kBuffer) {
    Registers r;
    r.set_ah(function);
    r.set_al(count);
    r.set_ch(cylinder);
    r.set_cl(sector);
    r.set_dh(head);
    r.set_dl(drive);
    r.es = buffer.segment;
    r.bx = buffer.offset;
    pc.Interrupt(0x13, r);
    return {r.ah(), r.al(), r.carry()};
}

struct DosResult {
    bool carry;
    uint8_t error;  // AL when carry
};

// INT 25h (read) or 26h (write); a first sector above 0xFFFF goes in a
// packet at 3000:0000.
inline DosResult Absolute(machine::Machine& pc, bool write, uint8_t drive, uint32_t sector,
                          uint16_t count, FarPtr buffer = kBuffer) {
    Registers r;
    r.set_al(drive);
    if (sector <= 0xFFFF) {
        r.cx = count;
        r.dx = uint16_t(sector);
        r.ds = buffer.segment;
        r.bx = buffer.offset;
    } else {
        uint32_t p = 0x30000;
        uint8_t packet[10] = {uint8_t(sector),       uint8_t(sector >> 8),
                              uint8_t(sector >> 16), uint8_t(sector >> 24),
                              uint8_t(count),        uint8_t(count >> 8),
                              uint8_t(buffer.offset), uint8_t(buffer.offset >> 8),
                              uint8_t(buffer.segment), uint8_t(buffer.segment >> 8)};
        for (int i = 0; i < 10; ++i) pc.WriteByte(p + uint32_t(i), packet[i]);
        r.cx = 0xFFFF;
        r.ds = 0x3000;
        r.bx = 0;
    }
    pc.Interrupt(write ? 0x26 : 0x25, r);
    return {r.carry(), r.al()};
}

// Lays down one track through function 05h with sectors 1..count, the way
// the formatter does: the address table at 1000:0000 and the sector count
// in byte 4 of the table the INT 1Eh vector points to.
inline uint8_t FormatTrack(machine::Machine& pc, uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t count,
                    uint8_t idCylinder) {
    FarPtr table = pc.Vector(0x1E);
    pc.raw()[table.Linear() + 4] = count;
    for (uint8_t s = 0; s < count; ++s) {
        uint8_t* entry = pc.raw() + 0x10000 + s * 4;
        entry[0] = idCylinder;
        entry[1] = head;
        entry[2] = uint8_t(s + 1);
        entry[3] = 2;
    }
    return Int13(pc, 0x05, drive, cylinder, head, 1, 1, FarPtr{0x1000, 0}).status;
}

inline uint8_t* Memory(machine::Machine& pc, FarPtr at = kBuffer) { return pc.raw() + at.Linear(); }

struct ToolResult {
    int exitCode;
    std::string output;
};

// Runs a shell command with its output (both streams) captured.
inline ToolResult Tool(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace drivetest
