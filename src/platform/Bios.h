#pragma once
// Typed calls of the BIOS services. Each fills a register block and goes
// through the vector table, so a handler installed over a vector sees it.
#include <cstdint>

#include "platform/Registers.h"

namespace platform::Bios {

struct Key {
    uint8_t ascii = 0;
    uint8_t scan = 0;
    uint16_t Word() const { return uint16_t(scan << 8 | ascii); }
};

// INT 10h
void SetVideoMode(uint8_t mode);      // 00h
void SetCursorShape(uint16_t shape);  // 01h: start line high, end line low
void SetCursorPosition(uint8_t row, uint8_t column, uint8_t page = 0);  // 02h
void ScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
              uint8_t right);  // 06h; lines 0 clears the window
struct VideoState {
    uint8_t mode, columns, page;
};
VideoState GetVideoState();  // 0Fh
void Teletype(char c);       // 0Eh

// INT 11h, 12h
uint16_t EquipmentList();
uint16_t MemorySizeKb();

// INT 16h
Key ReadKey();                         // 00h: waits
bool KeyWaiting(Key* peek = nullptr);  // 01h: does not take it
uint8_t ShiftFlags();                  // 02h

// INT 13h diskette services. Result: the status byte (0 = success).
uint8_t DiskReset(uint8_t drive);  // 00h
uint8_t DiskRead(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector, uint8_t count,
                 FarPtr buffer, uint8_t* done = nullptr);  // 02h
uint8_t DiskWrite(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector, uint8_t count,
                  FarPtr buffer, uint8_t* done = nullptr);  // 03h
uint8_t DiskVerify(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector, uint8_t count,
                   uint8_t* done = nullptr);  // 04h
// 05h: buffer holds 4 bytes (C, H, R, N) per sector of the track.
uint8_t DiskFormatTrack(uint8_t drive, uint8_t head, uint8_t cylinder, FarPtr idTable);
uint8_t DiskType(uint8_t drive);  // 15h: AH result (0 none, 1 no change line, 2 change line)
uint8_t SetMediaType(uint8_t drive, uint8_t type);  // 17h: AL type; result status
// 08h: the drive's type (BL: 1 360K, 2 1.2M, 3 720K, 4 1.44M; 0 when the
// BIOS has no such function or no such drive).
uint8_t DiskDriveType(uint8_t drive);
// 18h: media type for format by tracks (1-1024) and sectors per track;
// result status.
uint8_t SetFormatGeometry(uint8_t drive, uint16_t tracks, uint8_t sectors);

// INT 05h
void PrintScreen();

}  // namespace platform::Bios
