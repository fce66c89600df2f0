#include "shell/MainLoop.h"

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "disk/FileOps.h"
#include "platform/Bios.h"
#include "platform/Dos.h"
#include "screen/DriveSelect.h"
#include "screen/KeyInput.h"
#include "screen/TextScreen.h"
#include "shell/MainMenu.h"
#include "shell/Messages.h"

namespace quenbrix {

namespace {

namespace Dos = platform::Dos;

constexpr uint8_t kExitLetter = 'X';
constexpr uint8_t kHotKeyLetter = 'Z';

// "Are you sure...?" True when the answer is yes.
bool ConfirmExit() {
    ShowMessage(Msg::ExitQuestion, Pos(12, 32), State().attr.bright);
    const uint8_t answer = ReadKey().ascii;
    return answer == 'Y' || answer == 'y';
}

// Leaves the program: the start drive is made current again, and the
// screen is left clean with the print-screen vector put back. A pop-up of
// the resident program leaves screen and vectors to the pop-up, which puts
// the interrupted program's back when the main loop returns.
int Exit() {
    ProgramState& state = State();
    if (Dos::CurrentDrive() != state.startDrive) Dos::SelectDrive(state.startDrive);
    if (state.screenFlags & kResident) return 0;
    ClearScreen();
    platform::Bios::SetCursorPosition(0, 0);
    ShowCursor();
    Dos::SetVector(0x05, state.oldInt05);
    return 0;
}

bool HasModeStep(Selection selection) {
    return selection == Selection::ModeDrive || selection == Selection::ModeSourceTarget ||
           selection == Selection::ModeFirstSecond || selection == Selection::SubDirDrive;
}

void RunService(const ServiceEntry& entry) {
    const ServiceMode mode = State().serviceMode;
    const bool second = HasModeStep(entry.selection) && mode != ServiceMode::File;
    const ServiceRoutine routine = second ? entry.diskRoutine : entry.fileRoutine;
    if (routine) routine();
}

}  // namespace

void ResetForService() {
    ProgramState& state = State();
    static constexpr uint8_t kAllFiles[11] = {'*', ' ', ' ', ' ', ' ', ' ',
                                              ' ', ' ', '*', ' ', ' '};
    for (int i = 0; i < 11; ++i) state.selectionArgument[i] = kAllFiles[i];
    state.iteratorFlags = 0;
    state.listFlags &= kHasSubdirs;
    state.chooserFlags = 0;
    state.inputFilter = 0;
    ReleaseServiceSpace();
    CloseSlot(state.sourceHandle);
    CloseSlot(state.targetHandle);
}

bool RunSelection(Selection selection) {
    ProgramState& state = State();
    switch (selection) {
        case Selection::None: return true;
        case Selection::Drive: return SelectDrive();
        case Selection::ModeDrive: return ChooseFileOrDisk() && SelectDrive();
        case Selection::ModeSourceTarget:
            return ChooseFileOrDisk() && SelectSourceDrive() && SelectTargetDrive();
        case Selection::ModeFirstSecond:
            return ChooseFileOrDisk() && SelectFirstDrive() && SelectSecondDrive();
        case Selection::SubDirDrive: return ChooseFileOrSubDir() && SelectDrive();
        case Selection::FormatDrive:
            // Only diskettes are formatted: a fixed disk is never offered.
            if (state.selectedDriveLetter >= 'C') {
                state.selectedDriveLetter = 'A';
                state.selectedDrive = 0;
            }
            return SelectDrive();
    }
    return false;
}

int MainLoop() {
    for (;;) {
        try {
            HideCursor();
            ResetForService();
            const uint8_t letter = ShowMainMenu();
            if (letter == kExitLetter) {
                if (ConfirmExit()) return Exit();
                continue;
            }
            if (letter == kHotKeyLetter) return Exit();
            const ServiceEntry* entry = FindService(letter);
            if (!entry) {
                Beep();
                continue;
            }
            if (!RunSelection(entry->selection)) continue;
            RunService(*entry);
        } catch (const ReturnToMenuSignal&) {
            // The service was abandoned; the reset above cleans up after it.
        }
    }
}

}  // namespace quenbrix
