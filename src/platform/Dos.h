#pragma once
// Typed calls of DOS (INT 21h and the absolute disk services INT 25h/26h).
// Calls that can fail return a Result: ok, or the DOS error code (the codes
// and the attribute bits are in DosRecords.h).
// Paths are NUL-terminated strings; the wrapper copies them into the
// program's scratch area in machine memory before the call.
#include <cstdint>

#include "platform/DosRecords.h"
#include "platform/Registers.h"

namespace platform::Dos {

struct Result {
    bool ok = true;
    uint16_t error = 0;  // DOS error code (or device error for 25h/26h) when !ok
    uint16_t value = 0;  // AX on success (handle, count, ...)
    explicit operator bool() const { return ok; }
};

inline constexpr uint16_t kPrinterHandle = 4;

// Console
void WriteString(const char* text);   // 09h: the wrapper adds the '$'
void WriteDollarString(FarPtr text);  // 09h from machine memory
// 0Ah: buffer[0] = capacity, buffer[1] = count typed, then text and CR
void BufferedInput(FarPtr buffer);

// Disks and drives
void FlushBuffers();                  // 0Dh
uint8_t SelectDrive(uint8_t drive);   // 0Eh: returns number of logical drives
uint8_t CurrentDrive();               // 19h
void SetTransferAddress(FarPtr dta);  // 1Ah
FarPtr GetTransferAddress();          // 2Fh
struct AllocationInfo {
    uint8_t sectorsPerCluster = 0;  // 0xFF when the drive is invalid
    uint16_t bytesPerSector = 0;
    uint16_t clusters = 0;
    uint8_t mediaByte = 0;
};
AllocationInfo GetAllocationInfo(uint8_t drive);  // 1Ch: drive 0 = default, 1 = A
// 1Fh: drive parameter block of the default drive; far pointer or !ok
Result GetDriveParameterBlock(FarPtr* block);
struct FreeSpace {
    uint16_t sectorsPerCluster = 0xFFFF;  // 0xFFFF when the drive is invalid
    uint16_t freeClusters = 0;
    uint16_t bytesPerSector = 0;
    uint16_t totalClusters = 0;
};
FreeSpace GetFreeSpace(uint8_t drive);  // 36h: drive 0 = default, 1 = A

// Vectors
void SetVector(uint8_t number, FarPtr handler);  // 25h
FarPtr GetVector(uint8_t number);                // 35h

// Date, time, version
struct Date {
    uint16_t year;
    uint8_t month, day, weekday;
};
struct Time {
    uint8_t hour, minute, second, hundredths;
};
Date GetDate();      // 2Ah
Time GetTime();      // 2Ch
uint16_t Version();  // 30h: major low byte, minor high
[[noreturn]] void KeepResident(uint8_t code, uint16_t paragraphs);  // 31h
[[noreturn]] void Terminate(uint8_t code);                          // 4Ch

// Directories
Result MakeDirectory(const char* path);    // 39h
Result RemoveDirectory(const char* path);  // 3Ah
Result ChangeDirectory(const char* path);  // 3Bh
// 47h: 64-byte buffer, path without drive and leading backslash
Result GetCurrentDirectory(uint8_t drive, char* buffer64);

// Files
Result Create(const char* path, uint8_t attributes);           // 3Ch: value = handle
Result Open(const char* path, uint8_t mode);                   // 3Dh: 0 read, 1 write, 2 both
Result Close(uint16_t handle);                                 // 3Eh
Result Read(uint16_t handle, FarPtr buffer, uint16_t count);   // 3Fh: value = bytes
Result Write(uint16_t handle, FarPtr buffer, uint16_t count);  // 40h: value = bytes
Result Delete(const char* path);                               // 41h
// 42h: method 0 start, 1 current, 2 end; position = new 32-bit position
Result Seek(uint16_t handle, uint8_t method, int32_t distance, uint32_t* position = nullptr);
Result GetAttributes(const char* path, uint8_t* attributes);  // 43h/00h
Result SetAttributes(const char* path, uint8_t attributes);   // 43h/01h
// 4Eh/4Fh: result in the current transfer area (43 bytes)
Result FindFirst(const char* pattern, uint8_t attributes);
Result FindNext();
Result Rename(const char* from, const char* to);                          // 56h
Result GetFileDateTime(uint16_t handle, uint16_t* date, uint16_t* time);  // 57h/00h
Result SetFileDateTime(uint16_t handle, uint16_t date, uint16_t time);    // 57h/01h

// Absolute disk access (INT 25h, 26h): error = DOS device error code 0-12.
// A first sector above 0xFFFF uses the packet form (CX = 0xFFFF, DS:BX ->
// {uint32 sector, uint16 count, far buffer}), as later DOS versions do; so
// does every transfer on a drive of more than 65,535 sectors, which refuses
// the old form (AX = 0207h) and is then asked again with the packet.
Result AbsoluteRead(uint8_t drive, uint32_t firstSector, uint16_t count, FarPtr buffer);
Result AbsoluteWrite(uint8_t drive, uint32_t firstSector, uint16_t count, FarPtr buffer);

}  // namespace platform::Dos
