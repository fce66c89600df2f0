#pragma once
// Reads the program's screen back cell by cell, for in-process tests.
#include <cstdint>
#include <string>

#include "screen/TextScreen.h"

namespace testing_support {

// The text of `length` cells from (row, column), as code page 437 bytes.
inline std::string ScreenText(int row, int column, int length) {
    std::string out;
    for (int i = 0; i < length; ++i)
        out += char(quenbrix::ReadCell(quenbrix::Pos(uint8_t(row), uint8_t(column + i))) & 0xFF);
    return out;
}

inline uint8_t ScreenAttr(int row, int column) {
    return uint8_t(quenbrix::ReadCell(quenbrix::Pos(uint8_t(row), uint8_t(column))) >> 8);
}

}  // namespace testing_support
