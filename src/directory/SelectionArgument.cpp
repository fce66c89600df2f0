/*
 * Shows a screen where the user edits an 11-byte name pattern (8 name bytes, then 3 extension
 * bytes) in two entry fields and then confirms or rejects it. EditArgumentScreen edits the buffer
 * it is given in place and copies the saved bytes back on cancel. EnterArgument uses this on the
 * Directory List argument. EnterFileSelectionArgument edits that same buffer, copies an accepted
 * result into the shared file-selection argument, and then puts the list argument back. Both count
 * the entries again only when the pattern is accepted.
 */
#include "directory/SelectionArgument.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/DirectoryState.h"
#include "directory/DirectoryTree.h"
#include "directory/Messages.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// Upper case, and a part that is entirely blank becomes "*".
void NormalizePart(uint8_t* part, int length) {
    // Lower-case letters are folded first, and blank stays true only if every byte is a space.
    // Example: "ab      " becomes "AB      ", and eight spaces become "*" followed by seven
    // spaces.
    bool blank = true;
    for (int i = 0; i < length; ++i) {
        if (part[i] >= 'a' && part[i] <= 'z') part[i] = uint8_t(part[i] - 'a' + 'A');
        if (part[i] != ' ') blank = false;
    }
    if (blank) part[0] = '*';
}

// Each part is written at column 23 and closed by a ']' so the end of the field shows: the name
// ends at column 31, the extension at column 26.
void ShowArgumentFields(const uint8_t* argument) {
    const Attributes& a = State().attr;
    char line[10];
    std::memcpy(line, argument, 8);
    line[8] = ']';
    ShowMessage(Msg::DirArgumentName, Pos(14, 17), a.normal);
    WriteText(Pos(14, 23), a.normal, line, 9);
    std::memcpy(line, argument + 8, 3);
    line[3] = ']';
    ShowMessage(Msg::DirArgumentExt, Pos(15, 17), a.normal);
    WriteText(Pos(15, 23), a.normal, line, 4);
}

// Next is returned after Enter (the part stored), Back after Up in the extension field, Blank
// after F10 and Cancel after ESC.
enum class PartEnd : uint8_t { Next, Back, Blank, Cancel };

// Edits one part of the argument in the entry field.
PartEnd EditPart(uint8_t* part, int length, uint16_t position, bool upGoesBack) {
    ProgramState& s = State();
    for (;;) {
        std::memset(s.fieldBuffer, ' ', sizeof s.fieldBuffer);
        std::memcpy(s.fieldBuffer, part, size_t(length));
        s.fieldPosition = position;
        s.fieldLength = uint16_t(length);
        s.inputFilter = kNameField | kWildcardsAllowed;
        FieldEnd end = EditField(0);
        // Reset so that later input is not held to the name-and-wildcard filter.
        s.inputFilter = 0;
        if (end.result == kInputEsc) return PartEnd::Cancel;
        if (end.result == kInputEnter) {
            std::memcpy(part, s.fieldBuffer, size_t(length));
            NormalizePart(part, length);
            return PartEnd::Next;
        }
        // F10 leaves `part` as it was; the caller then puts in the match-all pattern.
        if (end.key.ascii == 0 && end.key.scan == Keys::kF10) return PartEnd::Blank;
        if (upGoesBack && end.key.ascii == 0 && end.key.scan == Keys::kUp) return PartEnd::Back;
        Beep();
    }
}

ArgumentResult EditArgumentScreen(uint8_t* argument) {
    const Attributes& a = State().attr;
    ClearRows(5, 24);
    static constexpr MessageId kHelp[] = {Msg::DirArgumentHelp1, Msg::DirArgumentHelp2,
                                          Msg::DirArgumentHelp3, Msg::DirArgumentHelp4,
                                          Msg::DirArgumentHelp5, Msg::DirArgumentHelp6};
    for (int i = 0; i < 6; ++i) ShowMessage(kHelp[i], Pos(uint8_t(6 + i), 12), a.normal);
    // Kept so that cancel, from either the fields or the confirmation, brings the argument back
    // unchanged.
    uint8_t saved[11];
    std::memcpy(saved, argument, 11);
    ShowArgumentFields(argument);
    ShowMessage(Msg::DirArgumentConfirm, Pos(17, 12), a.normal);
    ShowMessage(Msg::DirArgumentKeys, Pos(24, 16), a.bright);
    ShowCursor();

    auto cancel = [&] {
        std::memcpy(argument, saved, 11);
        ClearRows(3, 24);
        HideCursor();
        return ArgumentResult::Cancelled;
    };

    bool editFields = true;
    for (;;) {
        if (editFields) {
            int field = 0;
            // field runs 0 (name), 1 (extension), 2 (done). Up in the extension field returns to
            // 0. Up in the name field only beeps, because upGoesBack is false there.
            while (field < 2) {
                PartEnd end = field == 0 ? EditPart(argument, 8, Pos(14, 23), false)
                                         : EditPart(argument + 8, 3, Pos(15, 23), true);
                ShowArgumentFields(argument);
                if (end == PartEnd::Cancel) return cancel();
                // F10 in either field replaces the whole pattern with match-all and skips straight
                // to confirmation.
                if (end == PartEnd::Blank) {
                    SetMatchAll(argument);
                    ShowArgumentFields(argument);
                    break;
                }
                field += end == PartEnd::Back ? -1 : 1;
            }
        }
        // Confirmation.
        editFields = false;
        SetCursor(Pos(17, 60));
        Key key = ReadKey();
        // Enter or Y accepts. N edits both fields again, starting from the name. F10 sets
        // match-all and stays at the question. ESC cancels.
        if (key.ascii == Keys::kEnter || key.ascii == 'Y' || key.ascii == 'y') break;
        if (key.ascii == 'N' || key.ascii == 'n') {
            editFields = true;
        } else if (key.ascii == 0 && key.scan == Keys::kF10) {
            SetMatchAll(argument);
            ShowArgumentFields(argument);
        } else if (key.ascii == Keys::kEsc) {
            return cancel();
        } else {
            Beep();
        }
    }
    // Rows 3 to 24 are cleared on acceptance as on cancel.
    ClearRows(3, 24);
    HideCursor();
    return ArgumentResult::Accepted;
}

}  // namespace

void ShowArgumentHeading(MessageId heading) {
    ClearRows(4, 4);
    ShowMessage(heading, Pos(4, 5), State().attr.normal);
}

ArgumentResult EnterArgument() {
    ArgumentResult result = EditArgumentScreen(State().selectionArgument);
    // The totals are recomputed under the new pattern.
    if (result == ArgumentResult::Accepted) CountEntries();
    return result;
}

ArgumentResult EnterFileSelectionArgument() {
    uint8_t* listArgument = State().selectionArgument;
    // The screen edits in place, so the list argument is copied first and written back whatever
    // the outcome.
    uint8_t kept[11];
    std::memcpy(kept, listArgument, 11);
    ArgumentResult result = EditArgumentScreen(listArgument);
    if (result == ArgumentResult::Accepted)
        std::memcpy(DirectoryShared().fileSelection, listArgument, 11);
    std::memcpy(listArgument, kept, 11);
    // Counted after the restore, with the file-selection pattern passed in explicitly.
    if (result == ArgumentResult::Accepted) CountEntries(DirectoryShared().fileSelection);
    return result;
}

const uint8_t* FileSelectionArgument() { return DirectoryShared().fileSelection; }

}  // namespace quenbrix
