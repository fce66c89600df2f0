#pragma once
// Small helpers for the drive tests: images whose sectors tell their own
// logical number, and INT 13h and INT 25h/26h calls on a machine; the
// temporary directory, host files and tools are the shared rig's.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "machine/drives/Drives.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace drivetest {

using machine::FarPtr;
using machine::Registers;

using qbtest::TempDir;
using qbtest::ToolResult;
inline std::vector<uint8_t> ReadFile(const std::string& path, uint64_t offset = 0,
                                     size_t length = SIZE_MAX) {
    return qbtest::ReadBytes(path, offset, length);
}
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    qbtest::WriteBytes(path, bytes);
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

// INT 25h (read) or 26h (write); a first sector above 0xFFFF (or any, with
// `packet`) goes in a packet at 3000:0000.
inline DosResult Absolute(machine::Machine& pc, bool write, uint8_t drive, uint32_t sector,
                          uint16_t count, FarPtr buffer = kBuffer, bool packet = false) {
    Registers r;
    r.set_al(drive);
    if (sector <= 0xFFFF && !packet) {
        r.cx = count;
        r.dx = uint16_t(sector);
        r.ds = buffer.segment;
        r.bx = buffer.offset;
    } else {
        uint32_t p = 0x30000;
        uint8_t packet[10] = {uint8_t(sector),         uint8_t(sector >> 8),
                              uint8_t(sector >> 16),   uint8_t(sector >> 24),
                              uint8_t(count),          uint8_t(count >> 8),
                              uint8_t(buffer.offset),  uint8_t(buffer.offset >> 8),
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
inline uint8_t FormatTrack(machine::Machine& pc, uint8_t drive, uint8_t cylinder, uint8_t head,
                           uint8_t count, uint8_t idCylinder) {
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

// Runs a shell command with its output (both streams) captured.
inline ToolResult Tool(const std::string& command) { return qbtest::RunShell(command); }

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace drivetest
