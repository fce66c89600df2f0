#include "shell/MainMenu.h"

#include <cstring>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "screen/Messages.h"
#include "screen/TextScreen.h"
#include "shell/Messages.h"
#include "shell/ServiceTable.h"

namespace quenbrix {

namespace {

constexpr uint8_t kFirstRow = 5;
constexpr uint8_t kDescriptionColumn = 25;
constexpr uint8_t kBendColumn = 18;  // where the line turns up to row 5
constexpr uint8_t kLeftArrow = 0x11, kRightArrow = 0x10;
constexpr uint8_t kLine = 0xC4, kCornerUp = 0xD9;

// Label, "┌─────►" on the first row, "│" on each row between, the line
// on the item's own row, and up to three description lines.
constexpr int kMaxTexts = 1 + 1 + (kMainMenuItems - 2) + 1 + 3;

const char kTopConnector[] = "\xDA\xC4\xC4\xC4\xC4\xC4\x10";
const char kBarText[] = "\xB3";

// The items, their texts and the connector lines drawn for them: built once,
// never changed (where the menu starts is ProgramState's mainMenuItem).
struct MainMenuTable {
    MenuItem items[kMainMenuItems];
    MenuText texts[kMainMenuItems][kMaxTexts];
    char rowLines[kMainMenuItems][kDescriptionColumn];

    MainMenuTable() {
        for (int i = 0; i < kMainMenuItems; ++i) {
            const ServiceEntry& service = ServiceTable()[size_t(i)];
            const uint8_t row = uint8_t(kFirstRow + i);
            MenuText* text = texts[i];
            int count = 0;
            text[count++] = ItemText(service.label, Pos(row, 0));
            const uint8_t labelLength = text[0].length;

            char* line = rowLines[i];
            if (i == 0) {
                // "◄───...───►" from behind the label to the description.
                const uint8_t length = uint8_t(kDescriptionColumn - labelLength);
                std::memset(line, kLine, length);
                line[0] = char(kLeftArrow);
                line[length - 1] = char(kRightArrow);
                text[count++] = {length, Pos(row, labelLength), line};
            } else {
                text[count++] = {7, Pos(kFirstRow, kBendColumn), kTopConnector};
                for (uint8_t r = kFirstRow + 1; r < row; ++r)
                    text[count++] = {1, Pos(r, kBendColumn), kBarText};
                const uint8_t length = uint8_t(kBendColumn + 1 - labelLength);
                std::memset(line, kLine, length);
                line[0] = char(kLeftArrow);
                line[length - 1] = char(kCornerUp);
                text[count++] = {length, Pos(row, labelLength), line};
            }
            for (int d = 0; d < service.descriptionLines; ++d)
                text[count++] = ItemText(service.description[d],
                                         Pos(uint8_t(kFirstRow + d), kDescriptionColumn));

            MenuItem& item = items[i];
            item.down = &items[(i + 1) % kMainMenuItems];
            item.up = &items[(i + kMainMenuItems - 1) % kMainMenuItems];
            item.action = service.letter;
            item.textCount = uint8_t(count);
            item.texts = texts[i];
        }
    }
};

const MainMenuTable& Table() {
    static const MainMenuTable table;
    return table;
}

}  // namespace

const MenuItem& MainMenuItem(int index) { return Table().items[index]; }
const MenuItem* RememberedMainMenuItem() { return &Table().items[State().mainMenuItem]; }

void DrawMainMenuScreen() {
    const Attributes& attr = State().attr;
    ClearScreen();
    WriteText(Pos(1, 32), attr.bright, kProductName, kTitleNameLength);
    WriteText(Pos(1, 42), attr.normal, kVersionMark, kTitleVersionLength);
    WriteText(Pos(2, 17), attr.normal, kNoticeLine, kTitleNoticeLength);
    ShowMessage(Msg::Rule, Pos(3, 0), attr.normal);
    ShowMessage(Msg::MenuHelpArrows, Pos(23, 18), attr.bright);
    ShowMessage(Msg::MenuHelpEnter, Pos(24, 21), attr.bright);
}

uint8_t ShowMainMenu() {
    DrawMainMenuScreen();
    HideCursor();
    const MenuOutcome outcome = RunMenu(RememberedMainMenuItem());
    // The item highlighted last stays highlighted when the menu comes back
    // (after a service, or after the exit question was answered "no").
    State().mainMenuItem = uint8_t(outcome.item - Table().items);
    switch (outcome.result) {
        case MenuResult::Chosen: return uint8_t(outcome.item->action);
        case MenuResult::HotKey: return 'Z';
        default: return 'X';
    }
}

}  // namespace quenbrix
