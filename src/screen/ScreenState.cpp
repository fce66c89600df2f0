/*
 * Keeps one screen state block, created on first use and reset by assignment.
 */
#include "screen/ScreenState.h"

namespace quenbrix {

ScreenState& ScreenShared() {
    static ScreenState state;
    return state;
}

void ResetScreenState() { ScreenShared() = ScreenState{}; }

}  // namespace quenbrix
