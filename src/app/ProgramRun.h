#pragma once
// One run of Quenbrix on a virtual PC, whatever front end shows it: the
// terminal, a headless script or the web page.
#include <string>
#include <vector>

#include "machine/FrontEnd.h"
#include "machine/Machine.h"

namespace app {

// Loads the program into `pc` and runs it until it ends or the front end
// has no key left (machine::ScriptEnded). A program that made itself
// resident leaves the PC at the command prompt, over which the hot key pops
// it up, until EXIT. Then hands the last screen to `frontEnd.Finish` and
// flushes the drives: `unsaved` gets a line for each image whose changes
// could not be saved, and the run then fails. Returns the exit code;
// machine::PowerCut passes through.
int RunProgram(machine::Machine& pc, machine::FrontEnd& frontEnd,
               std::vector<std::string>& unsaved);

}  // namespace app
