/*
 * Wraps the DOS handle functions so callers see only successful results. Each call goes through
 * Persist, which shows the error box on failure and repeats the call after Retry. ReadFile instead
 * returns failure while SilentErrors is active, and CloseSlot calls DOS directly, without Persist.
 * Printer output first copies its bytes to the PrinterBytes area, because WriteFile reads from
 * machine memory.
 */
#include "disk/FileOps.h"

#include "core/ProgramState.h"
#include "disk/DiskArea.h"
#include "disk/ErrorReport.h"
#include "platform/Dos.h"
#include "platform/Machine.h"

namespace quenbrix {

namespace {

// Persist hands back only a successful result, so value is the new handle.
uint16_t Open(const char* path, uint8_t access) {
    return Persist([&] { return platform::Dos::Open(path, access); }).value;
}

}  // namespace

uint16_t OpenForRead(const char* path) { return Open(path, 0); }
uint16_t OpenForWrite(const char* path) { return Open(path, 1); }
uint16_t OpenForUpdate(const char* path) { return Open(path, 2); }

uint16_t CreateFile(const char* path, uint8_t attributes) {
    return Persist([&] { return platform::Dos::Create(path, attributes); }).value;
}

FileRead ReadFile(uint16_t handle, uint16_t count, platform::FarPtr buffer) {
    for (;;) {
        platform::Dos::Result r = platform::Dos::Read(handle, buffer, count);
        if (r) return FileRead{true, r.value};
        if (SilentErrors::Active()) return FileRead{false, 0};
        // After a Retry the loop reads again with the same handle, count and buffer.
        ErrorReport(ErrorClass::DosFunction, uint8_t(r.error));
    }
}

uint16_t WriteFile(uint16_t handle, uint16_t count, platform::FarPtr buffer) {
    return Persist([&] { return platform::Dos::Write(handle, buffer, count); }).value;
}

void CloseFile(uint16_t handle) {
    Persist([&] { return platform::Dos::Close(handle); });
}

// The result of Close is not checked, and the slot is zeroed either way, so a second call finds 0
// and closes nothing.
void CloseSlot(uint16_t& slot) {
    // A value above 0x8000 means no file is open; the clean-up never asks
    // the user anything.
    if (slot >= 1 && slot <= 0x8000) platform::Dos::Close(slot);
    slot = 0;
}

void PrintByte(uint8_t byte) {
    platform::FarPtr at = PrinterBytes();
    platform::Memory::SetByte(at, byte);
    WriteFile(platform::Dos::kPrinterHandle, 1, at);
}

void PrintNewLine() {
    platform::FarPtr at = PrinterBytes();
    platform::Memory::SetByte(at, 0x0D);
    platform::Memory::SetByte(at + 1, 0x0A);
    WriteFile(platform::Dos::kPrinterHandle, 2, at);
}

}  // namespace quenbrix
