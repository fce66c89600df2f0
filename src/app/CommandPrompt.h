#pragma once
// A small command prompt that runs on the virtual PC after Quenbrix has made
// itself resident, so that there is a program to pop up over: it reads
// lines through DOS buffered input, as COMMAND.COM does, and knows only
// EXIT (ends the run), CLS and VER.
#include "machine/Machine.h"

namespace app {

// Runs until EXIT; returns the exit code. Keys run out and program ends
// unwind through it as exceptions, as in any program.
int RunCommandPrompt(machine::Machine& pc);

}  // namespace app
