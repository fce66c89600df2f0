#pragma once
// The user's program on the virtual PC once Quenbrix has made itself
// resident: a small command prompt of our own, so that there is a program
// to pop up over. It does all its work through DOS, as a command
// interpreter of the time would, so the resident hooks meet real DOS calls:
// it reads lines with DOS buffered input (function 0Ah, where F3 brings back
// the previous line) and knows
//   A: B: ...   make that drive the default one
//   DIR TYPE CD MD RD DEL REN COPY VOL VER CLS HELP EXIT
//   QUENBRIX [options]  starts Quenbrix again (which then finds the resident copy)
//   KEYS        a tiny test program that polls the BIOS keyboard service
//               (INT 16h function 1) and shows each key it gets
#include <functional>
#include <string>

#include "machine/Machine.h"

namespace app {

// Starts another copy of Quenbrix with this command tail (as DOS passes it:
// the text after the command's name); returns its exit code.
using StartQuenbrix = std::function<int(const std::string& tail)>;

// Runs until EXIT; returns the exit code. Keys run out and program ends
// unwind through it as exceptions, as in any program. Without
// `startQuenbrix` the QUENBRIX command is unknown.
int RunCommandPrompt(machine::Machine& pc, const StartQuenbrix& startQuenbrix = {});

}  // namespace app
