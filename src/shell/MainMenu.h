#pragma once
// The main menu: sixteen services in one column (the items of the service
// table), the highlighted one with its description joined to it by a line.
#include <cstdint>

#include "screen/Menu.h"
#include "shell/ServiceTable.h"

namespace quenbrix {

// Draws the main menu screen and runs it from the remembered item. Returns
// the chosen service's letter, "X" when cancelled, "Z" for the hot key.
uint8_t ShowMainMenu();

// Draws the fixed texts of the main menu screen on a cleared screen.
void DrawMainMenuScreen();

// The items in screen order (0 = DIRECTORY ... 15 = End Quenbrix).
const MenuItem& MainMenuItem(int index);
// The item the menu starts on next time (State().mainMenuItem).
const MenuItem* RememberedMainMenuItem();

}  // namespace quenbrix
