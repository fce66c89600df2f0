/*
 * Edits a new name in two framed fields, the 8-byte name and the 3-byte extension of
 * State().newName, through the shared field editor with the name filter. Each part is copied into
 * fieldBuffer for editing. It goes back to newName only when the edit is kept, in upper case and
 * cut at its first blank, so a refused name edit leaves the previous name in place.
 */
#include "fileservices/NameEntry.h"

#include <cstddef>
#include <cstring>

#include "core/ProgramState.h"
#include "directory/Messages.h"
#include "screen/KeyInput.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// Puts a name entered into `newName` (8 or 3 bytes) in upper case and cut
// at its first blank.
void StoreNamePart(uint8_t* to, const char* field, size_t length) {
    // From the first blank on, every byte becomes a blank: "ab c" gives "AB  ".
    bool ended = false;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(field[i]);
        if (c == ' ') ended = true;
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
        to[i] = ended ? uint8_t(' ') : c;
    }
}

struct Field {
    uint8_t row;
    size_t offset, length;  // in newName
};
constexpr Field kNamePart{12, 0, 8}, kExtPart{13, 8, 3};
constexpr uint8_t kFieldColumn = 23;

void ShowField(const Field& f) {
    const ProgramState& s = State();
    WriteText(Pos(f.row, kFieldColumn), s.attr.normal,
              reinterpret_cast<const char*>(s.newName + f.offset), uint16_t(f.length));
}

FieldEnd EditPart(const Field& f) {
    ProgramState& s = State();
    std::memcpy(s.fieldBuffer, s.newName + f.offset, f.length);
    s.fieldPosition = Pos(f.row, kFieldColumn);
    s.fieldLength = uint16_t(f.length);
    // The name filter holds only for this one edit and is cleared afterwards, so other fields are
    // not filtered.
    s.inputFilter = kNameField;
    const FieldEnd end = EditField(0);
    s.inputFilter = 0;
    return end;
}

}  // namespace

EntryResult NameExtEntry() {
    ProgramState& s = State();
    const uint8_t normal = s.attr.normal;
    // Each closing bracket sits right after its field: column 31 is 23 plus 8, and column 26 is 23
    // plus 3.
    ShowMessage(Msg::DirArgumentName, Pos(12, 17), normal);
    WriteText(Pos(12, 31), normal, "]");
    ShowMessage(Msg::DirArgumentExt, Pos(13, 17), normal);
    WriteText(Pos(13, 26), normal, "]");
    ShowField(kNamePart);
    ShowField(kExtPart);
    ShowCursor();
    for (bool accepted = false; !accepted;) {
        FieldEnd end = EditPart(kNamePart);
        if (end.result == kInputEsc) {
            HideCursor();
            return EntryResult::Escape;
        }
        if (end.result == kInputOther || s.fieldBuffer[0] == ' ') {
            // Up or another key that means nothing here, or a name that
            // would not name a file: the name as it was before this edit.
            Beep();
            ShowField(kNamePart);
            continue;
        }
        StoreNamePart(s.newName, s.fieldBuffer, kNamePart.length);
        ShowField(kNamePart);
        end = EditPart(kExtPart);
        if (end.result == kInputEsc) {
            HideCursor();
            return EntryResult::Escape;
        }
        StoreNamePart(s.newName + kExtPart.offset, s.fieldBuffer, kExtPart.length);
        ShowField(kExtPart);
        // An extension edit ended with Up still stores the extension and then goes back to the
        // name field; any other ending accepts both parts.
        accepted = !(end.result == kInputOther && end.key.scan == Keys::kUp);
    }
    HideCursor();
    return EntryResult::Accepted;
}

}  // namespace quenbrix
