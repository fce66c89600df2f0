#pragma once
// Runs Quenbrix as the command line asks: an image command, or the
// program on the virtual PC with a terminal or headless front end.
#include "app/CommandLine.h"

namespace app {

// Returns the process exit code.
int Run(const Options& options);

}  // namespace app
