#pragma once
// Whole rows and runs of cells blanked: small helpers of every screen that
// clears its work area.
#include <cstdint>

#include "core/ProgramState.h"
#include "screen/TextScreen.h"

namespace quenbrix {

// Clears rows top..bottom (all 80 columns) through ClearWindow.
inline void ClearRows(uint8_t top, uint8_t bottom) {
    ProgramState& s = State();
    s.windowTopLeft = Pos(top, 0);
    s.windowBottomRight = Pos(bottom, 79);
    ClearWindow();
}

// Blanks `count` cells of one row in attrNormal.
inline void ClearCells(uint8_t row, uint8_t column, uint16_t count) {
    FillCells(Pos(row, column), State().attr.normal, count, true);
}

}  // namespace quenbrix
