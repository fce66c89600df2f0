/*
 * Runs start-up inside a ForegroundCopy, then ends, installs resident (which never returns) or
 * enters the main loop.
 */
#include "shell/RunProgram.h"

#include "shell/MainLoop.h"
#include "shell/Resident.h"
#include "shell/StartUp.h"

namespace quenbrix {

int RunProgram() {
    ForegroundCopy copy;
    switch (StartUp()) {
        case StartResult::Failed: return 0;
        case StartResult::Resident: InstallResident();  // ends through DOS
        case StartResult::Run: break;
    }
    return MainLoop();
}

}  // namespace quenbrix
