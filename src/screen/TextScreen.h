#pragma once
// The program's only way of putting text on the display: characters and
// attributes written straight into the text-mode video buffer.
#include <cstdint>
#include <string_view>

#include "platform/Registers.h"
#include "screen/MessageCatalog.h"

namespace quenbrix {

// A screen position: row in the high byte, column in the low byte.
constexpr uint16_t Pos(uint8_t row, uint8_t column) { return uint16_t(row << 8 | column); }

void WriteText(uint16_t position, uint8_t attribute, const char* text, uint16_t length);
void WriteText(uint16_t position, uint8_t attribute, std::string_view text);
// Copies `count` character/attribute pairs from machine memory to the screen.
void WriteCells(uint16_t position, platform::FarPtr cells, uint16_t count);
// blankFill: `count` blanks with the attribute; else only the attributes change.
void FillCells(uint16_t position, uint8_t attribute, uint16_t count, bool blankFill);
// Clears State().windowTopLeft .. windowBottomRight with blanks of 0x07.
void ClearWindow();
void ClearScreen();  // (0,0)-(24,79) through ClearWindow
void ShowMessage(MessageId number, uint16_t position, uint8_t attribute);
// A message with `letter` (a drive letter) written over its character at
// `index`.
void ShowWithLetter(MessageId message, uint16_t position, uint8_t attribute, uint8_t index,
                    uint8_t letter);
void Beep();
void HideCursor();
void ShowCursor();
void BlockCursor();
void SetCursor(uint16_t position);
void DrawPromptBox(uint16_t position, uint8_t height);
void DrawDoneBox(uint16_t position, uint8_t height);
// The standard service screen: cleared, title at (0,0), rule on row 1.
void ServiceHeader(std::string_view title);

// Reads back one cell (character in the low byte, attribute in the high).
uint16_t ReadCell(uint16_t position);
// Copies `count` character/attribute pairs from the screen to machine memory
// (the counterpart of WriteCells, to save a piece of screen).
void ReadCells(uint16_t position, platform::FarPtr to, uint16_t count);
// Clears the cells of one row from `position` over `count` columns with
// blanks of attribute 0x07 (erasing a text).
void EraseCells(uint16_t position, uint16_t count);

// The character a printer receives for a screen character when the screen
// is printed.
uint8_t PrintedChar(uint8_t screenChar);

// Forgets what the writer learnt about the display's status register
// (start-up calls this; see TextScreen.cpp).
void ResetRetraceWatch();

// Installs the print-screen handler over INT 05h, chaining to the one found.
void InstallPrintScreen();

}  // namespace quenbrix
