#pragma once
// The main loop: per-service reset, main menu, selection steps, service
// (through the service table), and the exit.
#include <cstdint>

#include "shell/ServiceTable.h"

namespace quenbrix {

// Runs until the user ends the program; returns the exit code.
int MainLoop();

// The reset at the start of every iteration: per-service state cleared and
// any file a service left open closed.
void ResetForService();

// Runs the selection steps; false when one of them was cancelled.
bool RunSelection(Selection selection);

}  // namespace quenbrix
