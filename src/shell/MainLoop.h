#pragma once
// The main loop: per-service reset, main menu, selection steps, service,
// and the exit.
#include <cstdint>

namespace quenbrix {

// Runs until the user ends the program; returns the exit code.
int MainLoop();

// The reset at the start of every iteration: per-service state cleared and
// any file a service left open closed.
void ResetForService();

// A service routine: reads what it needs from ProgramState, returns when
// done or cancelled.
using ServiceRoutine = void (*)();

// The selection steps that precede a service.
enum class Selection : uint8_t {
    None,              // straight to the service
    Drive,             // one drive
    ModeDrive,         // FILE or DISK, then one drive
    ModeSourceTarget,  // FILE or DISK, source drive, target drive
    ModeFirstSecond,   // FILE or DISK, first drive, second drive
    SubDirDrive,       // FILE or SUB-DIRECTORY, then one drive
    FormatDrive,       // drive A in place of a fixed disk, then one drive
};

struct ServiceEntry {
    uint8_t letter;
    Selection selection;
    ServiceRoutine fileRoutine;  // also the only routine of a single-mode service
    ServiceRoutine diskRoutine;  // used when serviceMode is Disk (or SubDirectory)
};

// The entry for a service letter, or nullptr.
const ServiceEntry* FindService(uint8_t letter);

// Runs the selection steps; false when one of them was cancelled.
bool RunSelection(Selection selection);

}  // namespace quenbrix
