#pragma once
// The thin layer over the DOS handle functions that every file service
// uses. Each operation repeats its DOS call while ErrorReport answers Retry
// and returns only on success (Esc in the box leaves through ReturnToMenu);
// the one exception is ReadFile under SilentErrors. Paths are NUL-terminated.
// Callers keep every handle they open in State().sourceHandle or
// State().targetHandle so that the main loop can close it.
#include <cstdint>

#include "disk/ErrorReport.h"
#include "platform/Dos.h"
#include "platform/Registers.h"

namespace quenbrix {

// Makes the DOS call until it succeeds; each failure shows the error box,
// whose only way back here is Retry (Esc leaves through ReturnToMenu).
template <typename Call>
platform::Dos::Result Persist(Call call) {
    for (;;) {
        const platform::Dos::Result r = call();
        if (r) return r;
        ErrorReport(ErrorClass::DosFunction, uint8_t(r.error));
    }
}

uint16_t OpenForRead(const char* path);                     // 3Dh, access 0
uint16_t OpenForWrite(const char* path);                    // 3Dh, access 1
uint16_t OpenForUpdate(const char* path);                   // 3Dh, access 2
uint16_t CreateFile(const char* path, uint8_t attributes);  // 3Ch; truncates

struct FileRead {
    bool ok = true;      // false only under SilentErrors
    uint16_t bytes = 0;  // fewer than asked at end of file; 0 at end of file
};
// 3Fh into `buffer` (machine memory).
FileRead ReadFile(uint16_t handle, uint16_t count, platform::FarPtr buffer);
// 40h from `buffer` (machine memory). Returns the bytes written.
uint16_t WriteFile(uint16_t handle, uint16_t count, platform::FarPtr buffer);
// 3Eh.
void CloseFile(uint16_t handle);
// Closes the handle held in a slot when it is 1..0x8000, and sets the slot
// to 0 (the main loop's clean-up of sourceHandle and targetHandle).
void CloseSlot(uint16_t& slot);

// 40h on DOS handle 4, the standard printer.
void PrintByte(uint8_t byte);
void PrintNewLine();  // 0x0D 0x0A

}  // namespace quenbrix
