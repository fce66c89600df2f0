/*
 * Asks in boxes over the menu screen which service mode to use and which drive or pair of drives
 * to work on, storing the answers in ProgramState. Each mode menu is two MenuItems linked on the
 * stack and run by RunMenu, starting from the last choice. Each drive prompt puts the current
 * letter inside the bracket of a message and edits that one cell with EditField through AskLetter.
 * A pair is asked first then second, and on a single-diskette machine the second step folds the
 * pair onto drive A.
 */
#include "screen/DriveSelect.h"

#include <cstring>
#include <string>

#include "core/ProgramState.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Menu.h"
#include "screen/Messages.h"
#include "screen/ScreenState.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// One choice of a mode menu: its word, and the connector with what the
// choice means, each with where it is drawn.
struct ModeChoice {
    MessageId word;
    // Positions come from Pos, with the row in the high byte and the column in the low one, as
    // EditField unpacks them.
    uint16_t wordAt;
    MessageId meaning;
    uint16_t meaningAt;
};
constexpr ModeChoice kFileOrDisk[2] = {
    {Msg::ModeFile, Pos(9, 40), Msg::ModeFileService, Pos(9, 44)},
    {Msg::ModeDisk, Pos(10, 40), Msg::ModeDiskService, Pos(10, 44)},
};
constexpr ModeChoice kFileOrSubDir[2] = {
    {Msg::ModeFile, Pos(9, 40), Msg::ModeUndeleteFile, Pos(9, 44)},
    {Msg::ModeSubDir, Pos(10, 40), Msg::ModeUndeleteSubDir, Pos(10, 47)},
};

// A mode menu's two items, File first; each item's action is its mode.
struct TwoChoiceMenu {
    // The two items are each other's Up and Down, so either arrow toggles. They point into `texts`
    // and at each other, so the menu must stay where it was built, which is why copying is
    // deleted.
    MenuItem first, second;
    MenuText texts[2][2];

    // Only the second item's mode varies. The first item always means ServiceMode::File.
    TwoChoiceMenu(const ModeChoice (&choices)[2], ServiceMode secondMode) {
        for (int i = 0; i < 2; ++i) {
            texts[i][0] = ItemText(choices[i].word, choices[i].wordAt);
            texts[i][1] = ItemText(choices[i].meaning, choices[i].meaningAt);
        }
        first.down = first.up = &second;
        second.down = second.up = &first;
        first.action = uint16_t(ServiceMode::File);
        second.action = uint16_t(secondMode);
        first.textCount = second.textCount = 2;
        first.texts = texts[0];
        second.texts = texts[1];
    }
    TwoChoiceMenu(const TwoChoiceMenu&) = delete;
    TwoChoiceMenu& operator=(const TwoChoiceMenu&) = delete;

    // A remembered mode that is not the second item's starts the menu on File.
    MenuItem* ItemOf(ServiceMode mode) {
        return mode == ServiceMode(second.action) ? &second : &first;
    }
};

constexpr uint16_t kModeBox = Pos(7, 38);
constexpr uint8_t kModeBoxRows = 5;
constexpr uint16_t kFirstBox = Pos(11, 38);
constexpr uint16_t kSecondBox = Pos(13, 38);
constexpr uint8_t kDriveBoxRows = 6;

// Runs a mode menu from its last choice (`remembered`), which takes the
// new one, as serviceMode does.
bool RunModeMenu(TwoChoiceMenu& menu, ServiceMode& remembered, MessageId question) {
    DrawPromptBox(kModeBox, kModeBoxRows);
    ShowMessage(question, Pos(8, 40), State().attr.normal);
    HideCursor();
    const MenuOutcome outcome = RunMenu(menu.ItemOf(remembered));
    // Any result other than Chosen, such as Esc, returns false and leaves serviceMode and
    // `remembered` unchanged, with no done box drawn.
    if (outcome.result != MenuResult::Chosen) return false;
    const ServiceMode chosen = ServiceMode(outcome.item->action);
    State().serviceMode = chosen;
    // The menu's own memory takes the choice too, so the next run of this menu opens on it.
    remembered = chosen;
    DrawDoneBox(kModeBox, kModeBoxRows);
    return true;
}

// A drive prompt: its text, whose bracket holds the drive letter, written
// blank-padded over `length` cells.
struct DrivePrompt {
    MessageId text;
    uint8_t length;
};
constexpr DrivePrompt kOnePrompt{Msg::DrivePromptOne, 20};
constexpr DrivePrompt kSourcePrompt{Msg::DrivePromptSource, 27};
constexpr DrivePrompt kFirstPrompt{Msg::DrivePromptFirst, 27};
constexpr DrivePrompt kTargetPrompt{Msg::DrivePromptTarget, 37};
constexpr DrivePrompt kSecondPrompt{Msg::DrivePromptSecond, 37};

// Where the drive letter lies in a prompt.
uint8_t PromptLetterIndex(const DrivePrompt& prompt) {
    // This is the index just past the first '['. If the text holds no '[', npos + 1 wraps to 0,
    // the first cell.
    return uint8_t(MessageText(prompt.text).find('[') + 1);
}

void ShowPrompt(const DrivePrompt& prompt, uint16_t position, uint8_t letter) {
    std::string line(MessageText(prompt.text));
    // The message is padded with blanks to `length` cells before the letter is placed.
    line.resize(prompt.length, ' ');
    line[PromptLetterIndex(prompt)] = char(letter);
    WriteText(position, State().attr.normal, line);
}

void ShowRange(uint16_t position) {
    std::string line(MessageText(Msg::DriveRange));
    // The last 'y' of the range message becomes the highest valid drive letter.
    line[line.rfind('y')] = char(State().lastDriveLetter);
    WriteText(position, State().attr.normal, line);
}

// Edits the one-letter field at `position` until a valid drive letter is
// given. Returns the upper-case letter, or 0 for Esc. `store` records the
// letter; the entry is asked again (beep) when it ended with Up or a
// function key.
template <class Store>
uint8_t AskLetter(uint16_t position, uint8_t letter, Store store) {
    ProgramState& state = State();
    for (;;) {
        state.fieldBuffer[0] = char(letter);
        state.fieldPosition = position;
        state.fieldLength = 1;
        // A zero filter lets EditField store any printable character, and the drive check below
        // does the refusing.
        state.inputFilter = 0;
        const FieldEnd end = EditField(0);
        if (end.result == kInputEsc) return 0;
        // OR 0x20 folds A-Z to a-z, and clearing the bit gives upper case. Example: 'c' or 'C'
        // gives 0x63 and then 0x43. Anything that folds below 'a', or whose upper form is past
        // lastDriveLetter, is refused; '{' becomes 0x5B and fails that test.
        const uint8_t lower = uint8_t(state.fieldBuffer[0] | 0x20);
        const uint8_t upper = uint8_t(lower & ~0x20);
        if (lower < 'a' || upper > state.lastDriveLetter) {
            Beep();
            continue;
        }
        // The letter is stored before the end key is checked, so after Up or a function key the
        // retry starts on the new letter. Down ends with kInputEnter and is accepted like Enter.
        letter = store(upper);
        if (end.result == kInputOther) {
            Beep();
            continue;
        }
        return letter;
    }
}

bool SelectFirstOfPair(const DrivePrompt& prompt, bool doneBox, bool mapSingle) {
    ProgramState& state = State();
    ShowCursor();
    DrawPromptBox(kFirstBox, kDriveBoxRows);
    ShowPrompt(prompt, Pos(12, 40), state.selectedDriveLetter);
    ShowRange(Pos(14, 40));
    ShowMessage(Msg::PressEscForMenu, Pos(15, 40), state.attr.normal);
    // The field is the letter cell inside the prompt written at column 40.
    const uint16_t field = Pos(12, uint8_t(40 + PromptLetterIndex(prompt)));
    const uint8_t letter = AskLetter(field, state.selectedDriveLetter, [&](uint8_t upper) {
        // Only SelectDrive asks for this. On a single-diskette machine B is taken as A, and the
        // byte at kSingleDriveByte is set to 0 (A).
        if (mapSingle && upper == 'B' && (state.runFlags & kSingleDiskette)) {
            platform::Memory::SetByte(platform::BiosData::kSingleDriveByte, 0);
            upper = 'A';
        }
        SetSelectedDrive(upper);
        return upper;
    });
    if (letter == 0) return false;
    // The pair steps mark the box done, while SelectDrive leaves it as drawn.
    if (doneBox) DrawDoneBox(kFirstBox, kDriveBoxRows);
    HideCursor();
    return true;
}

bool SelectSecondOfPair(const DrivePrompt& prompt) {
    ProgramState& state = State();
    ShowCursor();
    // Blanks 37 cells of row 15, the first box's Esc line, before the second box is drawn over it.
    EraseCells(Pos(15, 40), 37);
    DrawPromptBox(kSecondBox, kDriveBoxRows);
    ShowPrompt(prompt, Pos(14, 40), state.targetDriveLetter);
    ShowRange(Pos(16, 40));
    ShowMessage(Msg::PressEscForMenu, Pos(17, 40), state.attr.normal);
    const uint16_t field = Pos(14, uint8_t(40 + PromptLetterIndex(prompt)));
    const uint8_t letter = AskLetter(field, state.targetDriveLetter, [&](uint8_t upper) {
        state.targetDriveLetter = upper;
        state.targetDrive = uint8_t(upper - 'A');
        return upper;
    });
    if (letter == 0) return false;
    DrawDoneBox(kSecondBox, kDriveBoxRows);
    HideCursor();
    // kSameDrive is cleared on every answered pair and set again only by the single-diskette
    // mapping below.
    state.runFlags &= uint8_t(~kSameDrive);
    if (state.runFlags & kSingleDiskette) {
        uint8_t source = state.selectedDriveLetter;
        uint8_t target = state.targetDriveLetter;
        // Example: source B and target A become A and B with kSameDrive set, while source C and
        // target B become C and A without it.
        if (MapSingleDiskettePair(source, target)) state.runFlags |= kSameDrive;
        // SetSelectedDrive runs only when the source changed, because it also clears the path in
        // selectedPath.
        if (source != state.selectedDriveLetter) SetSelectedDrive(source);
        state.targetDriveLetter = target;
        state.targetDrive = uint8_t(target - 'A');
        platform::Memory::SetByte(platform::BiosData::kSingleDriveByte, 0);
    }
    return true;
}

}  // namespace

bool ChooseFileOrDisk() {
    TwoChoiceMenu menu(kFileOrDisk, ServiceMode::Disk);
    return RunModeMenu(menu, ScreenShared().fileOrDisk, Msg::ChooseFileOrDisk);
}

bool ChooseFileOrSubDir() {
    TwoChoiceMenu menu(kFileOrSubDir, ServiceMode::SubDirectory);
    return RunModeMenu(menu, ScreenShared().fileOrSubDirectory, Msg::ChooseFileOrSubDir);
}

// Only SelectDrive maps B to A itself; for a pair the mapping waits until both letters are known.
bool SelectDrive() { return SelectFirstOfPair(kOnePrompt, false, true); }
bool SelectSourceDrive() { return SelectFirstOfPair(kSourcePrompt, true, false); }
bool SelectFirstDrive() { return SelectFirstOfPair(kFirstPrompt, true, false); }
bool SelectTargetDrive() { return SelectSecondOfPair(kTargetPrompt); }
bool SelectSecondDrive() { return SelectSecondOfPair(kSecondPrompt); }

// selectedPath holds its drive letter at index 5 and its path from index 8. The 70 bytes from
// there are zeroed, so it must hold at least 78 bytes.
void SetSelectedDrive(uint8_t letter) {
    ProgramState& state = State();
    state.selectedDriveLetter = letter;
    state.selectedDrive = uint8_t(letter - 'A');
    state.selectedPath[5] = char(letter);
    std::memset(state.selectedPath + 8, 0, 70);
}

// Traced: A,B returns true unchanged and A with any other target returns false unchanged. B,A
// swaps to A,B and returns true, B,B becomes A,A, and B,C becomes A,C. For any other source, only
// a target of B changes, to A.
bool MapSingleDiskettePair(uint8_t& source, uint8_t& target) {
    if (source == 'A') return target == 'B';
    if (source == 'B') {
        if (target == 'A') {
            source = 'A';
            target = 'B';
            return true;
        }
        if (target == 'B') target = 'A';  // B,B becomes A,A
        source = 'A';
        return false;
    }
    if (target == 'B') target = 'A';
    return false;
}

}  // namespace quenbrix
