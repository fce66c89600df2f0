/*
 * Keeps the program's single ProgramState, built on first use, and turns WorkBuffer offsets into
 * far addresses.
 */
#include "core/ProgramState.h"

namespace quenbrix {

ProgramState& State() {
    static ProgramState state;
    return state;
}

platform::FarPtr WorkAt(uint32_t offset) {
    uint32_t linear = (uint32_t(State().workSegment) << 4) + offset;
    return platform::FarPtr{uint16_t(linear >> 4), uint16_t(linear & 15)};
}

}  // namespace quenbrix
