#pragma once
// Linked menu records and the general menu driver. A menu is a static set
// of MenuItem records joined by their down/up/left/right references; the
// down references form the ring that is drawn. The main menu, the FILE or
// DISK choice and the menus of some services all run through RunMenu.
#include <cstdint>
#include <string_view>

#include "screen/MessageCatalog.h"

namespace quenbrix {

// One text of an item: `length` code page 437 characters at `position`
// (row in the high byte, column in the low byte), not terminated.
struct MenuText {
    uint8_t length = 0;
    uint16_t position = 0;
    const char* chars = nullptr;
};

// A catalog message as a text of an item, at `position`.
MenuText ItemText(MessageId message, uint16_t position);

// itemFlags
enum MenuItemFlag : uint8_t {
    kHasField = 0x80,       // the second text is an entry field
    kDigitsOnly = 0x40,     // the field accepts only the digits 0 to 9
    kChooseOnReach = 0x20,  // chosen the moment it becomes highlighted
};

struct MenuItem {
    MenuItem* down = nullptr;
    MenuItem* up = nullptr;
    MenuItem* left = nullptr;
    MenuItem* right = nullptr;
    uint16_t action = 0;    // what choosing the item means to its menu
    uint8_t textCount = 0;  // texts[0] is the label
    uint8_t itemFlags = 0;
    const MenuText* texts = nullptr;
};

enum class MenuResult : uint8_t { Chosen, Accepted, Cancelled, HotKey };

// No accept key: Esc's code, which Esc's own test always takes first.
inline constexpr uint8_t kNoAcceptKey = 0x1B;
// Room of the field input: 19 characters and the closing carriage return.
inline constexpr uint8_t kMenuFieldRoom = 19;

// How a run of a menu ended.
struct MenuOutcome {
    MenuResult result = MenuResult::Cancelled;
    const MenuItem* item = nullptr;       // highlighted last (the chosen one, for Chosen)
    char fieldText[kMenuFieldRoom] = {};  // what was typed into a chosen item's field
    uint8_t fieldLength = 0;

    std::string_view Field() const { return {fieldText, fieldLength}; }
};

// Runs the menu whose down ring holds `start`, with `start` highlighted.
// `acceptKey` (an upper-case letter or other character) ends the run with
// Accepted on whichever item is highlighted.
MenuOutcome RunMenu(const MenuItem* start, uint8_t acceptKey = kNoAcceptKey);

// Draws a text, or erases its cells (blanks of attribute 0x07).
void DrawMenuText(const MenuText& text, uint8_t attribute);
void EraseMenuText(const MenuText& text);

}  // namespace quenbrix
