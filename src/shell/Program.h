#pragma once
// The program as the machine's loader sees it.
#include <cstdint>
#include <span>

namespace quenbrix {

// The bytes placed at the start of the program's code segment (its title
// block among them), and where in them the title block lies.
std::span<const uint8_t> CodeImage();
uint16_t TitleBlockOffset();

// Runs the program after the loader has placed it: start-up, then the main
// loop. Returns the exit code; ends through DOS when it terminates itself.
int RunProgram();

}  // namespace quenbrix
