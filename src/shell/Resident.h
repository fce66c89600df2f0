#pragma once
// Resident operation. With /R the program installs itself and stays in
// memory behind whatever the user runs next; the hot key then pops it up
// over that program. Four hooks watch the interrupted program:
//   HotkeyMonitor        INT 09h  recognises the hot key and sets a request
//   DosCallTracker       INT 21h  follows DOS calls, pops up after a console call
//   KeyboardServiceHook  INT 16h  follows BIOS keyboard calls, pops up after one
//                                 made outside DOS, feeds Enter and F3
//   DiskErrorWatch       INT 13h  suspends the hot key after a BIOS disk error
// DOS cannot be re-entered, so the request is acted on only at a safe point:
// when a DOS console call (functions 01h-0Ch but 0Bh) has returned into the
// tracker, or when a BIOS keyboard call has returned while no DOS call of
// any kind is in progress.
//
// Every handler of this machine is a native function, and a call's frame is
// that function's frame. The pop-up runs inside the hook that caught the
// request, after the interrupted DOS or BIOS call has returned into it, so
// no frame of DOS or of the BIOS lies between the pop-up and the interrupted
// program. When the user leaves, the hook issues the interrupted call again
// with the registers it was made with, so the interrupted program never sees
// the hot key or the Enter that ended its input line.
//
// Whatever leaves the program inside a pop-up stops at the pop-up's
// boundary: ReturnToMenu (the error box's Esc after a failed DOS call, a
// memory shortage) resumes the pop-up's main loop; anything else (a key
// script that has run out, a power cut) takes the pop-up down there (the
// interrupted program's vectors and the hooks' state put back, the screen
// left as the user last saw it) before it goes on from the interrupted
// program's own INT instruction.
#include <cstdint>

#include "core/ProgramState.h"
#include "platform/Machine.h"
#include "platform/Registers.h"
#include "screen/Menu.h"

namespace quenbrix {

enum class PopUpKind : uint8_t { Dos, Keyboard };

// The interrupted program's display as the BIOS data area describes it.
struct SavedDisplay {
    uint8_t mode = 3;
    uint8_t page = 0;
    uint16_t cursor = 0;  // row in the high byte, column in the low byte
    uint16_t shape = 0x0607;
};

// What the resident hooks keep for as long as the program is resident.
struct ResidentState {
    bool installed = false;
    uint16_t top = 0;              // resident top (paragraph): the kept memory ends here
    platform::ProgramImage image;  // where the resident copy lies
    uint8_t hotKeyScan = 0x01;     // Esc, or F1-F10 with /F
    bool ctrlLatched = false;      // Ctrl was down at the hot key; until Ctrl's release
    bool poppedUp = false;         // the program runs over the interrupted one
    PopUpKind kind = PopUpKind::Dos;
    // The vectors found at start-up, which the hooks chain to.
    platform::FarPtr oldInt09, oldInt13, oldInt16, oldInt21;

    // The DOS call being tracked. Each tracked call gets a number; the
    // tracker frame whose number is no longer `trackedCall` when DOS returns
    // into it was given up and returns straight to its caller.
    uint16_t trackedFunction = 0;  // AH:AL of the call
    uint32_t trackedCall = 0;      // 0: none
    uint32_t callsTracked = 0;
    uint16_t dosNesting = 0;         // tracked calls in progress (0 or 1)
    uint16_t untrackedDosCalls = 0;  // untracked DOS calls in progress
    uint16_t keyboardNesting = 0;    // tracked BIOS keyboard calls in progress
    uint16_t keyboardFunction = 0;   // AH:AL of the tracked keyboard call
    bool inDos = false;              // a tracked DOS call is executing
    bool consoleCall = false;        // ... and it is a character I/O call
    bool bufferedInput = false;      // ... and it is 0Ah (or 0Ch with 0Ah)
    bool dosCallActive = false;      // between the call and its return
    bool fromDos = false;            // the pop-up came from the DOS return path
    bool feedF3Armed = false;        // the pop-up ended a buffered input line
    bool pendingEnter = false;       // the next keyboard read returns Enter
    bool pendingF3 = false;          // the next keyboard read returns F3
    bool hotKeySuspended = false;    // after a BIOS disk error, until DOS above 0Ch
    bool adapterSwitched = false;    // the pop-up moved the BIOS to the program's adapter

    SavedDisplay interrupted;           // the interrupted program's display
    uint16_t interruptedCrtc = 0;       // its CRTC port, when the adapter was switched
    uint16_t interruptedEquipment = 0;  // its equipment word, likewise
    platform::FarPtr interruptedDta;

    // Copies of the program started at the prompt while this one is
    // resident (ForegroundCopy); the hot key is not acted on over them.
    int foregroundCopies = 0;
};

ResidentState& Resident();
// Forgets everything (tests; nothing is uninstalled).
void ResetResident();

// The memory at the top of the resident area: the screen save area
// (4,000 bytes), the install-time snapshot of vectors 00h-3Fh and the
// pop-up-time snapshot, each 256 bytes in its own 16 paragraphs. The
// WorkBuffer of the resident program ends where they begin.
inline constexpr uint16_t kResidentTopParagraphs = 0x11A;
platform::FarPtr ScreenSaveArea();
platform::FarPtr InstallVectorSnapshot();
platform::FarPtr PopUpVectorSnapshot();

// Installs the program resident after a start-up with an accepted /R:
// "Quenbrix R1.10 installed.", the four hooks, the vector snapshot, and the
// end of the program through DOS function 31h keeping its memory up to the
// resident top. Ends the program; never returns.
[[noreturn]] void InstallResident();

// Saves the interrupted program's context, sets up the program's own and
// runs the main loop until the user leaves; everything of the interrupted
// program is back when it returns (the caller then issues the interrupted
// call again).
void PopUp(PopUpKind kind);

// The end of a pop-up, once its main loop has returned: restores the
// interrupted program's screen, display, transfer address and vectors, and
// arms F3 after a buffered input. Does nothing when the program is not
// popped up.
void ReturnToInterrupted();

// The hooks (registered at the program's entry points by InstallResident).
void HotkeyMonitor(platform::Registers& regs);
void DosCallTracker(platform::Registers& regs);
void KeyboardServiceHook(platform::Registers& regs);
void DiskErrorWatch(platform::Registers& regs);

// One run of the program from its start. A copy started while another copy
// is resident (the user typed QUENBRIX at the prompt) is this same C++
// program, so the two would share their variables: the resident copy's
// ProgramState (with where its main menu starts) and image are put aside
// while the new copy runs from fresh ones, and come back when it ends, with
// the tree marked stale (the caches outside ProgramState belong to the
// other copy now). The hot key is not acted on over a running copy.
class ForegroundCopy {
public:
    ForegroundCopy();
    ~ForegroundCopy();
    ForegroundCopy(const ForegroundCopy&) = delete;
    ForegroundCopy& operator=(const ForegroundCopy&) = delete;

private:
    bool besideResident_ = false;
    ProgramState state_;
};

}  // namespace quenbrix
