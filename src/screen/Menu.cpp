/*
 * Runs the linked-item menus and reads their entry fields. RunMenu first clears Num Lock and any
 * pending hot-key request, then draws every label and field along the down ring. It then loops on
 * ReadKey: arrows follow the current item's links, Enter or reaching a kChooseOnReach item chooses
 * it, Esc cancels and a matching upper-cased letter accepts. Choosing an item that has a field
 * first reads text into the outcome through DOS buffered input. The hot-key exits read and clear
 * the activationRequest flag shared through ProgramState.
 */
#include "screen/Menu.h"

#include "core/Program.h"
#include "core/ProgramState.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

namespace Memory = platform::Memory;

// The DOS buffered-input block of menu fields: capacity, count, text.
platform::FarPtr InputBlock() { return DataAt(DataArea::kMenuInput); }

// Esc's scan code. Esc also arrives with an ASCII code, so the Esc branch of RunMenu takes it
// before this scan test is reached.
constexpr uint8_t kEscScanCode = 0x01;

void DrawLabel(const MenuItem& item, uint8_t attribute) {
    if (item.textCount > 0) DrawMenuText(item.texts[0], attribute);
}

// An item needs both the flag and a second text. A flagged item with only a label counts as having
// no field, so Enter chooses it without reading input.
bool HasField(const MenuItem& item) { return (item.itemFlags & kHasField) && item.textCount > 1; }

void Highlight(const MenuItem& item) {
    const Attributes& attr = State().attr;
    DrawLabel(item, attr.select);
    for (uint8_t i = 1; i < item.textCount; ++i) {
        const bool field = i == 1 && HasField(item);
        DrawMenuText(item.texts[i], field ? attr.bright : attr.normal);
    }
}

// Texts after the field are erased rather than redrawn, so they are visible only while their item
// is highlighted.
void Unhighlight(const MenuItem& item) {
    const Attributes& attr = State().attr;
    DrawLabel(item, attr.normal);
    for (uint8_t i = 1; i < item.textCount; ++i) {
        if (i == 1 && HasField(item)) DrawMenuText(item.texts[i], attr.normal);
        else EraseMenuText(item.texts[i]);
    }
}

// Reads the field of a hasField item through DOS into the outcome. True
// when something acceptable was typed.
bool ReadField(const MenuItem& item, MenuOutcome& outcome) {
    // Callers reach this only when HasField holds, so texts[1] exists.
    const MenuText& field = item.texts[1];
    const platform::FarPtr block = InputBlock();
    // The input buffer holds 19 characters and the carriage return; a longer
    // field is read only as far as the buffer goes.
    const uint8_t room = field.length < kMenuFieldRoom ? field.length : kMenuFieldRoom;
    for (;;) {
        // In the DOS buffered-input block, the first byte is the capacity counting the carriage
        // return, so it is room + 1. DOS returns the typed count in the second byte, which is
        // cleared first. For example, a field of length 8 gives capacity 9.
        Memory::SetByte(block, uint8_t(room + 1));
        Memory::SetByte(block + 1, 0);
        SetCursor(field.position);
        ShowCursor();
        platform::Dos::BufferedInput(block);
        HideCursor();
        uint8_t count = Memory::Byte(block + 1);
        if (count > room) count = room;
        // A bare Enter returns false, so the caller does not choose the item and the menu keeps
        // waiting for keys.
        if (count == 0) return false;
        bool digits = true;
        for (uint8_t i = 0; i < count; ++i) {
            uint8_t c = Memory::Byte(block + (2u + i));
            outcome.fieldText[i] = char(c);
            if (c < '0' || c > '9') digits = false;
        }
        outcome.fieldLength = count;
        // Rejected text beeps, the field is redrawn bright over what was typed, and input is asked
        // for again. fieldText is overwritten on the next try.
        if ((item.itemFlags & kDigitsOnly) && !digits) {
            Beep();
            DrawMenuText(field, State().attr.bright);
            continue;
        }
        return true;
    }
}

// A hot key counts only in resident mode and only when a request has arrived since RunMenu cleared
// the flag.
bool ResidentRequestPending() {
    const ProgramState& state = State();
    return (state.screenFlags & kResident) && state.activationRequest;
}

MenuOutcome Finish(MenuOutcome& outcome, MenuResult result, const MenuItem* item) {
    outcome.result = result;
    outcome.item = item;
    return outcome;
}

}  // namespace

// The view points into the packed catalog, a static string that lives for the whole run.
MenuText ItemText(MessageId message, uint16_t position) {
    const std::string_view text = MessageText(message);
    return {uint8_t(text.size()), position, text.data()};
}

void DrawMenuText(const MenuText& text, uint8_t attribute) {
    WriteText(text.position, attribute, text.chars, text.length);
}

void EraseMenuText(const MenuText& text) { EraseCells(text.position, text.length); }

MenuOutcome RunMenu(const MenuItem* start, uint8_t acceptKey) {
    ProgramState& state = State();
    MenuOutcome outcome;
    // The keypad must give arrows, whatever Num Lock was.
    Memory::SetByte(
        platform::BiosData::kKeyboardFlags,
        uint8_t(Memory::Byte(platform::BiosData::kKeyboardFlags) & ~platform::kNumLock));
    // Only a hot key pressed while the menu is shown counts.
    state.activationRequest = false;

    const MenuItem* item = start;
    // Every label of the ring, with the entry fields.
    const MenuItem* walk = start;
    // The walk stops at a null down link or on returning to start, so an open chain is drawn to
    // its end. Only labels and fields are drawn here; other texts appear on highlight.
    do {
        DrawLabel(*walk, state.attr.normal);
        if (HasField(*walk)) DrawMenuText(walk->texts[1], state.attr.normal);
        walk = walk->down;
    } while (walk && walk != start);

    bool reached = true;  // the current item has just become current
    for (;;) {
        if (reached) {
            reached = false;
            // Such an item is chosen without being highlighted. If its field is left empty, it
            // stays current but unhighlighted until the next key.
            if (item->itemFlags & kChooseOnReach) {
                if (!HasField(*item) || ReadField(*item, outcome))
                    return Finish(outcome, MenuResult::Chosen, item);
            } else {
                Highlight(*item);
            }
        }
        const Key key = ReadKey();
        if (key.ascii == Keys::kEnter) {
            if (!HasField(*item) || ReadField(*item, outcome))
                return Finish(outcome, MenuResult::Chosen, item);
            continue;
        }
        if (key.ascii == Keys::kEsc) {
            // Esc returns HotKey instead of Cancelled while a resident request is pending, and
            // clears the request so it is not taken twice.
            if (ResidentRequestPending()) {
                state.activationRequest = false;
                return Finish(outcome, MenuResult::HotKey, item);
            }
            return Finish(outcome, MenuResult::Cancelled, item);
        }
        // ASCII 0 marks an extended key, tested against the hot key's scan code and then the
        // arrows. An arrow whose link is null is ignored.
        if (key.ascii == 0) {
            if (state.hotKeyScan != kEscScanCode && key.scan == state.hotKeyScan &&
                ResidentRequestPending()) {
                state.activationRequest = false;
                return Finish(outcome, MenuResult::HotKey, item);
            }
            const MenuItem* next = nullptr;
            switch (key.scan) {
                case Keys::kUp: next = item->up; break;
                case Keys::kDown: next = item->down; break;
                case Keys::kLeft: next = item->left; break;
                case Keys::kRight: next = item->right; break;
                default: break;
            }
            if (next) {
                Unhighlight(*item);
                item = next;
                reached = true;
            }
            continue;
        }
        uint8_t c = key.ascii;
        // Lower-case letters are folded so acceptKey 'A' also matches 'a'. With kNoAcceptKey
        // (0x1B), Esc has already returned above, so no key accepts.
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
        if (c == acceptKey) return Finish(outcome, MenuResult::Accepted, item);
    }
}

}  // namespace quenbrix
