/*
 * Wraps DOS services as typed calls: INT 21h functions through Call21, which puts the function
 * number in AH, and absolute sector reads and writes through INT 25h/26h. The services read
 * strings and paths from machine memory, so these are copied into the program image's scratch
 * area. Path slot 0 sits at its start, slot 1 at 128 bytes and the absolute-disk packet at 256,
 * and WriteString and GetCurrentDirectory use its start too. Each call can overwrite what an
 * earlier one left there. Functions that report failure by carry come back as a Result through
 * ToResult.
 */
#include "platform/Dos.h"

#include <cstring>

#include "platform/Machine.h"

namespace platform::Dos {

namespace {

// The room of each path slot; a longer path is cut to 127 characters so the terminating NUL still
// fits.
constexpr uint16_t kPathRoom = 128;

Registers Call(uint8_t number, Registers regs) {
    Interrupt(number, regs);
    return regs;
}

Registers Call21(uint8_t function, Registers regs = {}) {
    regs.set_ah(function);
    return Call(0x21, regs);
}

// With carry set the result is a failure carrying AX as its error code; otherwise it is a success
// carrying AX as its value, such as a handle or a byte count.
Result ToResult(const Registers& r) {
    if (r.carry()) return Result{false, r.ax, 0};
    return Result{true, 0, r.ax};
}

// Copies a NUL-terminated path into slot 0 or 1 of the scratch area.
FarPtr Marshal(const char* path, int slot) {
    ProgramImage image = Image();
    // Slot 1 starts 128 bytes past slot 0, so Rename can pass two paths at once.
    FarPtr at = image.scratch + uint32_t(slot * kPathRoom);
    size_t length = std::strlen(path);
    if (length >= kPathRoom) length = kPathRoom - 1;
    auto room = Memory::Span(at, length + 1);
    std::memcpy(room.data(), path, length);
    room[length] = 0;
    return at;
}

Registers WithPath(const char* path) {
    FarPtr at = Marshal(path, 0);
    Registers r;
    r.ds = at.segment;
    r.dx = at.offset;
    return r;
}

}  // namespace

void WriteString(const char* text) {
    size_t length = std::strlen(text);
    ProgramImage image = Image();
    FarPtr at = image.scratch;
    // Function 09h stops at the first '$', so the text is cut to leave room for that terminator
    // inside the scratch area.
    if (length + 1 > image.scratchSize) length = image.scratchSize - 1u;
    auto room = Memory::Span(at, length + 1);
    std::memcpy(room.data(), text, length);
    room[length] = '$';
    WriteDollarString(at);
}
void WriteDollarString(FarPtr text) {
    Registers r;
    r.ds = text.segment;
    r.dx = text.offset;
    Call21(0x09, r);
}
void BufferedInput(FarPtr buffer) {
    Registers r;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    Call21(0x0A, r);
}

void FlushBuffers() { Call21(0x0D); }
uint8_t SelectDrive(uint8_t drive) {
    Registers r;
    r.set_dl(drive);
    return Call21(0x0E, r).al();
}
uint8_t CurrentDrive() { return Call21(0x19).al(); }
void SetTransferAddress(FarPtr dta) {
    Registers r;
    r.ds = dta.segment;
    r.dx = dta.offset;
    Call21(0x1A, r);
}
FarPtr GetTransferAddress() {
    Registers r = Call21(0x2F);
    return {r.es, r.bx};
}
AllocationInfo GetAllocationInfo(uint8_t drive) {
    Registers r;
    r.set_dl(drive);
    r = Call21(0x1C, r);
    AllocationInfo info;
    info.sectorsPerCluster = r.al();
    // AL = FFh means an invalid drive; the info then holds only that FFh, and its other fields
    // keep their defaults.
    if (r.al() == 0xFF) return info;
    info.bytesPerSector = r.cx;
    info.clusters = r.dx;
    // The media byte is not in a register: DS:BX points at it in DOS memory.
    info.mediaByte = Memory::Byte({r.ds, r.bx});
    return info;
}
Result GetDriveParameterBlock(FarPtr* block) {
    Registers r = Call21(0x1F);
    // Function 1Fh reports an invalid drive only by AL = FFh, without carry, so the error code is
    // supplied here.
    if (r.al() == 0xFF) return Result{false, uint16_t(DosError::InvalidDrive), 0};
    if (block) *block = {r.ds, r.bx};
    return Result{};
}
FreeSpace GetFreeSpace(uint8_t drive) {
    Registers r;
    r.set_dl(drive);
    r = Call21(0x36, r);
    // The four registers are passed through as returned, with no check for an invalid drive.
    return FreeSpace{r.ax, r.bx, r.cx, r.dx};
}

void SetVector(uint8_t number, FarPtr handler) {
    Registers r;
    r.set_al(number);
    r.ds = handler.segment;
    r.dx = handler.offset;
    Call21(0x25, r);
}
FarPtr GetVector(uint8_t number) {
    Registers r;
    r.set_al(number);
    r = Call21(0x35, r);
    return {r.es, r.bx};
}

Date GetDate() {
    Registers r = Call21(0x2A);
    return Date{r.cx, r.dh(), r.dl(), r.al()};
}
Time GetTime() {
    Registers r = Call21(0x2C);
    return Time{r.ch(), r.cl(), r.dh(), r.dl()};
}
uint16_t Version() { return Call21(0x30).ax; }

void KeepResident(uint8_t code, uint16_t paragraphs) {
    Registers r;
    r.set_al(code);
    r.dx = paragraphs;
    Call21(0x31, r);
    // Functions 31h and 4Ch end the program, so control is not expected back here.
    __builtin_unreachable();
}
void Terminate(uint8_t code) {
    Registers r;
    r.set_al(code);
    Call21(0x4C, r);
    __builtin_unreachable();
}

Result MakeDirectory(const char* path) { return ToResult(Call21(0x39, WithPath(path))); }
Result RemoveDirectory(const char* path) { return ToResult(Call21(0x3A, WithPath(path))); }
Result ChangeDirectory(const char* path) { return ToResult(Call21(0x3B, WithPath(path))); }
// buffer64 must hold 64 bytes; the path is copied out of the scratch area and its last byte forced
// to NUL even if DOS filled all 64.
Result GetCurrentDirectory(uint8_t drive, char* buffer64) {
    FarPtr at = Image().scratch;
    Registers r;
    r.set_dl(drive);
    r.ds = at.segment;
    r.si = at.offset;
    r = Call21(0x47, r);
    if (r.carry()) return ToResult(r);
    auto text = Memory::Span(at, 64);
    std::memcpy(buffer64, text.data(), 64);
    buffer64[63] = 0;
    return Result{};
}

Result Create(const char* path, uint8_t attributes) {
    Registers r = WithPath(path);
    r.cx = attributes;
    return ToResult(Call21(0x3C, r));
}
Result Open(const char* path, uint8_t mode) {
    Registers r = WithPath(path);
    r.set_al(mode);
    return ToResult(Call21(0x3D, r));
}
Result Close(uint16_t handle) {
    Registers r;
    r.bx = handle;
    return ToResult(Call21(0x3E, r));
}
Result Read(uint16_t handle, FarPtr buffer, uint16_t count) {
    Registers r;
    r.bx = handle;
    r.cx = count;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    return ToResult(Call21(0x3F, r));
}
Result Write(uint16_t handle, FarPtr buffer, uint16_t count) {
    Registers r;
    r.bx = handle;
    r.cx = count;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    return ToResult(Call21(0x40, r));
}
Result Delete(const char* path) { return ToResult(Call21(0x41, WithPath(path))); }
Result Seek(uint16_t handle, uint8_t method, int32_t distance, uint32_t* position) {
    Registers r;
    r.set_al(method);
    r.bx = handle;
    // The signed distance is split into CX (high word) and DX (low word); -1 gives CX = DX =
    // FFFFh, one byte back. The new position comes back in DX:AX.
    r.cx = uint16_t(uint32_t(distance) >> 16);
    r.dx = uint16_t(distance);
    r = Call21(0x42, r);
    if (!r.carry() && position) *position = uint32_t(r.dx) << 16 | r.ax;
    return ToResult(r);
}
Result GetAttributes(const char* path, uint8_t* attributes) {
    Registers r = WithPath(path);
    r.set_al(0);
    r = Call21(0x43, r);
    if (!r.carry() && attributes) *attributes = uint8_t(r.cx);
    return ToResult(r);
}
Result SetAttributes(const char* path, uint8_t attributes) {
    Registers r = WithPath(path);
    r.set_al(1);
    r.cx = attributes;
    return ToResult(Call21(0x43, r));
}
Result FindFirst(const char* pattern, uint8_t attributes) {
    Registers r = WithPath(pattern);
    r.cx = attributes;
    return ToResult(Call21(0x4E, r));
}
Result FindNext() { return ToResult(Call21(0x4F)); }
Result Rename(const char* from, const char* to) {
    Registers r = WithPath(from);
    // The new name goes in slot 1 so it does not overwrite the old name in slot 0.
    FarPtr second = Marshal(to, 1);
    r.es = second.segment;
    r.di = second.offset;
    return ToResult(Call21(0x56, r));
}
Result GetFileDateTime(uint16_t handle, uint16_t* date, uint16_t* time) {
    Registers r;
    r.set_al(0);
    r.bx = handle;
    r = Call21(0x57, r);
    if (!r.carry()) {
        if (date) *date = r.dx;
        if (time) *time = r.cx;
    }
    return ToResult(r);
}
Result SetFileDateTime(uint16_t handle, uint16_t date, uint16_t time) {
    Registers r;
    r.set_al(1);
    r.bx = handle;
    r.cx = time;
    r.dx = date;
    return ToResult(Call21(0x57, r));
}

namespace {
// What INT 25h/26h answer (AX, carry set) when the old form is used on a
// drive of more than 65,535 sectors.
constexpr uint16_t kLargeDriveRefusal = 0x0207;

// Reads or writes sectors through INT 25h or 26h in one of two forms. The old register form puts
// the 16-bit first sector in DX, the count in CX and the buffer in DS:BX. The packet form sets CX
// = FFFFh and points DS:BX at the first sector as a dword, then the count, then the buffer's far
// pointer.
Result Absolute(uint8_t number, uint8_t drive, uint32_t firstSector, uint16_t count,
                FarPtr buffer) {
    auto call = [&](bool packetForm) {
        Registers r;
        r.set_al(drive);
        if (!packetForm) {
            r.cx = count;
            r.dx = uint16_t(firstSector);
            r.ds = buffer.segment;
            r.bx = buffer.offset;
        } else {
            // Packet form: 10 bytes in the scratch area after the two path slots.
            FarPtr packet = Image().scratch + 2 * kPathRoom;
            Memory::SetWord(packet, uint16_t(firstSector));
            Memory::SetWord(packet + 2, uint16_t(firstSector >> 16));
            Memory::SetWord(packet + 4, count);
            Memory::SetFar(packet + 6, buffer);
            r.cx = 0xFFFF;
            r.ds = packet.segment;
            r.bx = packet.offset;
        }
        return Call(number, r);
    };
    // A count of FFFFh cannot go in the old form (it would mean a packet).
    bool packetForm = firstSector > 0xFFFF || count == 0xFFFF;
    Registers r = call(packetForm);
    // A drive of more than 65,535 sectors takes the packet form only; DOS
    // refuses the old form with AX = 0207h.
    if (!packetForm && r.carry() && r.ax == kLargeDriveRefusal) r = call(true);
    // Only AL is kept as the error code; AH holds a separate BIOS status.
    if (r.carry()) return Result{false, uint16_t(r.al()), 0};
    return Result{};
}
}  // namespace

Result AbsoluteRead(uint8_t drive, uint32_t firstSector, uint16_t count, FarPtr buffer) {
    return Absolute(0x25, drive, firstSector, count, buffer);
}
Result AbsoluteWrite(uint8_t drive, uint32_t firstSector, uint16_t count, FarPtr buffer) {
    return Absolute(0x26, drive, firstSector, count, buffer);
}

}  // namespace platform::Dos
