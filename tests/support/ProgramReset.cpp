/*
 * Returns every global to its load-time value: ProgramState by assigning a default-built one, and
 * the other folders' state through their own reset calls.
 */
#include "support/ProgramReset.h"

#include "core/ProgramState.h"
#include "directory/DirectoryState.h"
#include "disk/ErrorReport.h"
#include "screen/ScreenState.h"
#include "shell/Resident.h"

namespace qbtest {

void ResetProgram() {
    using namespace quenbrix;
    State() = ProgramState{};  // core
    ResetScreenState();        // screen
    ResetDiskState();          // disk
    ResetDirectoryState();     // directory
    ResetResident();           // shell
}

}  // namespace qbtest
