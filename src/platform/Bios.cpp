/*
 * Wraps BIOS interrupt services (video 10h, equipment 11h, memory 12h, keyboard 16h, disk 13h,
 * print screen 05h) as typed calls. Each call builds a fresh register block and puts the function
 * number and arguments where the service reads them. It then hands the block to Call and reads any
 * result back from the block Call returns. Disk calls turn the carry flag into a status byte,
 * where 0 means success, and no state is kept between calls.
 */
#include "platform/Bios.h"

#include "platform/Machine.h"

namespace platform::Bios {

namespace {
// Takes the block by value and returns it after Interrupt, so each caller reads the service's
// output registers from the return value.
Registers Call(uint8_t number, Registers regs) {
    Interrupt(number, regs);
    return regs;
}
uint8_t DiskCall(uint8_t function, uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
                 uint8_t count, FarPtr buffer, uint8_t* done) {
    Registers r;
    r.set_ah(function);
    r.set_al(count);
    r.set_ch(cylinder);
    r.set_cl(sector);
    r.set_dh(head);
    r.set_dl(drive);
    r.es = buffer.segment;
    r.bx = buffer.offset;
    r = Call(0x13, r);
    // On failure AL holds how many sectors were done; on success all `count` sectors are taken as
    // done.
    if (done) *done = r.carry() ? r.al() : count;
    // A carry with AH 0 becomes FFh, so a failure never reads as status 0.
    return r.carry() ? (r.ah() ? r.ah() : 0xFF) : 0;
}
}  // namespace

void SetVideoMode(uint8_t mode) {
    Registers r;
    // Writing AX sets AH to 0 (function 00h) and AL to the mode in one store.
    r.ax = mode;
    Call(0x10, r);
}
void SetCursorShape(uint16_t shape) {
    Registers r;
    r.set_ah(0x01);
    r.cx = shape;
    Call(0x10, r);
}
void SetCursorPosition(uint8_t row, uint8_t column, uint8_t page) {
    Registers r;
    r.set_ah(0x02);
    r.set_bh(page);
    r.set_dh(row);
    r.set_dl(column);
    Call(0x10, r);
}
void ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
              uint8_t right) {
    Registers r;
    r.set_ah(0x06);
    r.set_al(lines);
    r.set_bh(attribute);
    r.set_ch(top);
    r.set_cl(left);
    r.set_dh(bottom);
    r.set_dl(right);
    Call(0x10, r);
}
VideoState GetVideoState() {
    Registers r;
    r.set_ah(0x0F);
    r = Call(0x10, r);
    return {r.al(), r.ah(), r.bh()};
}
void Teletype(char c) {
    Registers r;
    r.set_ah(0x0E);
    r.set_al(uint8_t(c));
    Call(0x10, r);
}

uint16_t EquipmentList() { return Call(0x11, Registers{}).ax; }
uint16_t MemorySizeKb() { return Call(0x12, Registers{}).ax; }

Key ReadKey() {
    Registers r;
    r.set_ah(0x00);
    r = Call(0x16, r);
    return {r.al(), r.ah()};
}
bool KeyWaiting(Key* peek) {
    Registers r;
    r.set_ah(0x01);
    r = Call(0x16, r);
    // A set zero flag means no key is waiting; the key stays in the buffer either way.
    if (r.zero()) return false;
    if (peek) *peek = {r.al(), r.ah()};
    return true;
}
uint8_t ShiftFlags() {
    Registers r;
    r.set_ah(0x02);
    return Call(0x16, r).al();
}

uint8_t DiskReset(uint8_t drive) {
    Registers r;
    r.set_ah(0x00);
    r.set_dl(drive);
    r = Call(0x13, r);
    return r.carry() ? r.ah() : 0;
}
uint8_t DiskRead(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector, uint8_t count,
                 FarPtr buffer, uint8_t* done) {
    return DiskCall(0x02, drive, head, cylinder, sector, count, buffer, done);
}
uint8_t DiskWrite(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector, uint8_t count,
                  FarPtr buffer, uint8_t* done) {
    return DiskCall(0x03, drive, head, cylinder, sector, count, buffer, done);
}
uint8_t DiskVerify(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector, uint8_t count,
                   uint8_t* done) {
    return DiskCall(0x04, drive, head, cylinder, sector, count, FarPtr{}, done);
}
uint8_t DiskFormatTrack(uint8_t drive, uint8_t head, uint8_t cylinder, FarPtr idTable) {
    // Formatting passes no sector count and asks for no done count; sector 1 only fills CL.
    return DiskCall(0x05, drive, head, cylinder, 1, 0, idTable, nullptr);
}
uint8_t DiskType(uint8_t drive) {
    Registers r;
    r.set_ah(0x15);
    r.set_dl(drive);
    r = Call(0x13, r);
    return r.carry() ? 0 : r.ah();
}
uint8_t SetMediaType(uint8_t drive, uint8_t type) {
    Registers r;
    r.set_ah(0x17);
    r.set_al(type);
    r.set_dl(drive);
    r = Call(0x13, r);
    return r.carry() ? r.ah() : 0;
}

uint8_t DiskDriveType(uint8_t drive) {
    Registers r;
    r.set_ah(0x08);
    r.set_dl(drive);
    r = Call(0x13, r);
    return r.carry() ? 0 : r.bl();
}
uint8_t SetFormatGeometry(uint8_t drive, uint16_t tracks, uint8_t sectors) {
    Registers r;
    // The last cylinder number has 10 bits: its low 8 go in CH and bits 8-9 go in the top two bits
    // of CL, beside the 6-bit sector count. For 80 tracks of 18 sectors, last is 4Fh, so CH = 4Fh
    // and CL = 12h; for 1024 tracks, last is 3FFh, so CH = FFh and CL gets C0h.
    const uint16_t last = uint16_t(tracks - 1);
    r.set_ah(0x18);
    r.set_ch(uint8_t(last));
    r.set_cl(uint8_t((last >> 2 & 0xC0) | (sectors & 0x3F)));
    r.set_dl(drive);
    r = Call(0x13, r);
    return r.carry() ? (r.ah() ? r.ah() : 0xFF) : 0;
}

void PrintScreen() { Call(0x05, Registers{}); }

}  // namespace platform::Bios
