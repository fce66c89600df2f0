/*
 * Wraps the FAT32 calls of INT 21h AX=7302h, 7303h and 7305h. Each call builds its request in the
 * program's scratch area in machine memory, raises INT 21h, and copies any result record back to
 * the caller only when carry is clear. Done then turns the carry flag into a Result.
 */
#include "platform/DosFat32.h"

#include <algorithm>
#include <cstring>

#include "platform/Machine.h"

namespace platform::Dos {

namespace {

// The scratch area: the record at 0, a path at 64.
constexpr uint16_t kPathAt = 64;

// Carry set means AX holds the DOS error code. value stays 0 on success, since none of these calls
// returns a count or handle in AX.
Result Done(const Registers& r) { return r.carry() ? Result{false, r.ax, 0} : Result{true, 0, 0}; }

// Shared by ExtendedRead and ExtendedWrite. The DiskIoPacket goes at the start of the scratch area
// and is passed at DS:BX.
Registers Call7305(uint8_t drive, uint32_t firstSector, uint16_t count, FarPtr buffer,
                   uint16_t mode) {
    const FarPtr at = Image().scratch;
    DiskIoPacket packet{firstSector, count, {buffer.offset, buffer.segment}};
    std::memcpy(Memory::Span(at, sizeof packet).data(), &packet, sizeof packet);
    Registers r;
    r.ax = 0x7305;
    // CX = FFFFh tells DOS that DS:BX points to a packet rather than holding a buffer.
    r.cx = 0xFFFF;
    r.set_dl(drive);
    // SI is 0 for a read; a write sets bit 0 plus the DiskWriteKind bits.
    r.si = mode;
    r.ds = at.segment;
    r.bx = at.offset;
    Interrupt(0x21, r);
    return r;
}

}  // namespace

Result GetExtendedDpb(uint8_t drive, ExtendedDriveParameterBlock* block) {
    const FarPtr at = Image().scratch;
    Registers r;
    r.ax = 0x7302;
    r.set_dl(drive);
    r.es = at.segment;
    r.di = at.offset;
    r.cx = sizeof(ExtendedDpbBuffer);
    Interrupt(0x21, r);
    // The copy starts at at + 2 to skip the length word that 7302h writes ahead of the block
    // (ExtendedDpbBuffer).
    if (!r.carry()) std::memcpy(block, Memory::Span(at + 2, sizeof *block).data(), sizeof *block);
    return Done(r);
}

Result GetExtendedFreeSpace(const char* root, ExtendedFreeSpace* space) {
    const FarPtr at = Image().scratch;
    const FarPtr path = at + kPathAt;
    // The path starts at 64, so at most 63 characters plus the NUL end at byte 128, the scratch
    // size required. "C:\" uses 4 bytes.
    const size_t length = std::min<size_t>(std::strlen(root), 63);
    auto room = Memory::Span(path, length + 1);
    std::memcpy(room.data(), root, length);
    room[length] = 0;
    Registers r;
    r.ax = 0x7303;
    r.ds = path.segment;
    r.dx = path.offset;
    r.es = at.segment;
    r.di = at.offset;
    r.cx = sizeof(ExtendedFreeSpace);
    Interrupt(0x21, r);
    if (!r.carry()) std::memcpy(space, Memory::Span(at, sizeof *space).data(), sizeof *space);
    return Done(r);
}

Result ExtendedRead(uint8_t drive, uint32_t firstSector, uint16_t count, FarPtr buffer) {
    return Done(Call7305(drive, firstSector, count, buffer, 0));
}

Result ExtendedWrite(uint8_t drive, uint32_t firstSector, uint16_t count, FarPtr buffer,
                     DiskWriteKind kind) {
    // For example, a directory write gives SI = 0001h | 4000h = 4001h.
    return Done(
        Call7305(drive, firstSector, count, buffer, uint16_t(kDiskIoWrite | uint16_t(kind))));
}

}  // namespace platform::Dos
