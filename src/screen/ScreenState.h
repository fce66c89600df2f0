#pragma once
// What the screen folder keeps from one service to the next, beside the
// screen fields of ProgramState: what the text writer learnt about the
// display, and where the two mode menus start. One block, one reset.
#include "core/ProgramState.h"

namespace quenbrix {

struct ScreenState {
    // The display's status register never changed while the writer waited
    // for a retrace: it writes without waiting for the rest of the run.
    bool retraceSilent = false;
    // The last choice of the FILE or DISK menu and of the FILE or SUB-DIR
    // menu, the item each starts on next time.
    ServiceMode fileOrDisk = ServiceMode::File;
    ServiceMode fileOrSubDirectory = ServiceMode::File;
};

ScreenState& ScreenShared();
// Everything as at load time.
void ResetScreenState();

}  // namespace quenbrix
