#pragma once
// The one error box: DOS, absolute-disk and BIOS diskette failures shown
// with their fixed texts, answered by Retry, Ignore (critical errors only)
// or Esc (back to the main menu through ReturnToMenu). And the program's
// critical-error handler on INT 24h.
#include <cstdint>
#include <string>

#include "platform/Registers.h"

namespace quenbrix {

enum class ErrorClass : uint8_t {
    DisketteBios,   // INT 13h status byte, BIOS table
    AbsoluteRead,   // INT 25h device error, translated, BIOS table
    AbsoluteWrite,  // INT 26h device error, translated, BIOS table
    DosFunction,    // INT 21h error code (low byte), DOS table
    CriticalError,  // INT 24h device error, translated, BIOS table; Ignore offered
};

enum class ErrorAnswer : uint8_t { Retry, Ignore };

// Shows the box and waits. Returns Retry, or Ignore in the critical-error
// class; Esc does not return (ReturnToMenu).
ErrorAnswer ErrorReport(ErrorClass errorClass, uint16_t code);

// What the disk folder keeps from one call to the next: the answer last
// given in the box, which tells how a DOS call that met a device error went
// on. One block, one reset.
struct DiskState {
    ErrorAnswer lastErrorAnswer = ErrorAnswer::Retry;
};
DiskState& DiskShared();
// Everything as at load time.
void ResetDiskState();

inline ErrorAnswer LastErrorAnswer() { return DiskShared().lastErrorAnswer; }

// DOS device error code (0-12) to the BIOS table's code; 0xFF (no row,
// an empty error line) beyond 12.
uint8_t TranslateDeviceError(uint8_t deviceCode);

// The 38-character table text the box shows for this class and code (all
// zero bytes for the BIOS table's catch-all row).
std::string ErrorText(ErrorClass errorClass, uint16_t code);

// The box's place: rows 21 to 24, columns 15 to 62.
inline constexpr uint8_t kErrorBoxTop = 21, kErrorBoxLeft = 15;
inline constexpr uint8_t kErrorBoxRows = 4, kErrorBoxColumns = 48;

// Where the program's critical-error handler lives in its code segment.
// Offsets 0x0400-0x04FF of the code segment are reserved for the disk
// layer's native handlers.
inline constexpr uint16_t kCriticalErrorHandlerOffset = 0x0400;

// The INT 24h handler itself. Input: AH (DOS's flags), AL (drive), DI (the
// device error in its low byte). Output: AL = 1 retry, 0 ignore; under
// SilentErrors, AL = 3 (fail), so that the failing DOS function returns
// with carry set to the program's own call, without a box.
void CriticalErrorHandler(platform::Registers& regs);

// Registers the handler at codeSegment:kCriticalErrorHandlerOffset and
// points INT 24h at it (start-up calls this).
void InstallCriticalErrorHandler();

// Silent error reporting for as long as the guard lives: a failing sector
// read (ReadSectors), file read (ReadFile) or DOS call that meets a device
// error (the critical-error handler) returns failure to its caller without
// the error box. Writes are never silent. The guard puts back the reporting
// it found on every way out of its scope, ReturnToMenu included, so guards
// nest and no service leaves reporting silent behind it.
class SilentErrors {
public:
    SilentErrors();
    ~SilentErrors();
    SilentErrors(const SilentErrors&) = delete;
    SilentErrors& operator=(const SilentErrors&) = delete;

    // Whether a guard is alive.
    static bool Active();

private:
    bool before_;
};

// What the handler answers DOS.
inline constexpr uint8_t kCriticalIgnore = 0, kCriticalRetry = 1, kCriticalFail = 3;

}  // namespace quenbrix
