#pragma once
// The services of the main menu, one row each in the menu's order: the
// item's label and description lines, its letter, the selection steps
// before the service and the service's routines. The main menu draws its
// items from it and the main loop dispatches through it, so a service is
// added in one place.
#include <cstdint>
#include <span>

#include "screen/MessageCatalog.h"

namespace quenbrix {

inline constexpr int kMainMenuItems = 16;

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
    MessageId label;           // the menu item's label
    MessageId description[3];  // its description lines, descriptionLines of them
    uint8_t descriptionLines;
    uint8_t letter;  // what choosing the item returns
    Selection selection;
    ServiceRoutine fileRoutine;  // also the only routine of a single-mode service
    ServiceRoutine diskRoutine;  // used when serviceMode is Disk (or SubDirectory)
};

// Every item of the main menu in screen order; the last, End Quenbrix
// (letter "X"), has no routine: the main loop asks before it ends.
std::span<const ServiceEntry, kMainMenuItems> ServiceTable();

// The entry for a service letter, or nullptr.
const ServiceEntry* FindService(uint8_t letter);

}  // namespace quenbrix
