#pragma once
// One run of the program from its start, as the loader calls it.

namespace quenbrix {

// Runs the program after the loader has placed it: start-up, then the main
// loop. Returns the exit code; ends through DOS when it terminates itself.
int RunProgram();

}  // namespace quenbrix
