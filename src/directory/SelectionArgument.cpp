#include "directory/SelectionArgument.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/Messages.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

uint8_t FilterMode() { return State().iteratorFlags & (kFilterModeMask | kFilterExact); }

void SetFilterMode(uint8_t mode) {
    State().iteratorFlags = uint8_t((State().iteratorFlags & ~(kFilterModeMask | kFilterExact)) |
                                    (mode & (kFilterModeMask | kFilterExact)));
}

bool IsDeletedMode(uint8_t mode) {
    uint8_t kind = mode & kFilterModeMask;
    return kind == kFilterDeletedFiles || kind == kFilterDeletedSubdirectories;
}

bool MatchesArgument(const uint8_t* name, const uint8_t* argument, uint8_t mode) {
    if (mode & kFilterExact) return std::memcmp(name, argument, 11) == 0;
    int i = 0;
    if (IsDeletedMode(mode)) {
        // The first byte on disk is 0xE5: it is never compared.
        i = argument[0] == '*' ? 8 : 1;
    }
    while (i < 11) {
        uint8_t a = argument[i];
        if (a == '?') {
            ++i;
        } else if (a == '*') {
            if (i >= 8) return true;
            i = 8;
        } else {
            if (a != name[i]) return false;
            ++i;
        }
    }
    return true;
}

bool PassesFilter(const DirEntry& entry, const uint8_t* argument, uint8_t mode) {
    uint8_t first = entry.name[0];
    if (first == kEntryNeverUsed || !IsPlausibleEntry(entry)) return false;
    bool deleted = first == kEntryDeleted;
    bool volume = Has(entry.attributes, FileAttribute::VolumeLabel);
    bool directory = Has(entry.attributes, FileAttribute::Directory);
    bool nameTest = false;
    switch (mode & kFilterModeMask) {
        case kFilterFiles:
            if (deleted || volume || directory) return false;
            nameTest = true;
            break;
        case kFilterSubdirectories:
            if (deleted || first == '.' || !directory) return false;
            break;
        case kFilterDeletedFiles:
            if (!deleted || entry.name[1] == kFormatterFill || volume || directory ||
                entry.size == 0)
                return false;
            nameTest = true;
            break;
        case kFilterDeletedSubdirectories:
            if (!deleted || entry.name[1] == kFormatterFill || volume || !directory) return false;
            nameTest = true;
            break;
        case kFilterVolumeLabel:
            if (deleted || !volume) return false;
            break;
        default: return false;
    }
    return !nameTest || MatchesArgument(NameBytes(entry), argument, mode);
}

WorkView<DirEntry> CurrentDirectory() {
    const ProgramState& s = State();
    uint32_t entries = s.dirEnd > s.dirStart ? (s.dirEnd - s.dirStart) / sizeof(DirEntry) : 0;
    return ViewAt<DirEntry>(s.dirStart, entries);
}

DirEntry* DirFirst() { return CurrentDirectory().begin(); }
DirEntry* DirLimit() { return CurrentDirectory().end(); }

DirEntry* NextEntry(DirEntry* position, Direction direction) {
    DirEntry* first = DirFirst();
    DirEntry* limit = DirLimit();
    const uint8_t* argument = State().selectionArgument;
    uint8_t mode = FilterMode();
    if (direction == Direction::Forward) {
        if (position == nullptr || position < first) position = first;
        for (DirEntry* e = position; e < limit; ++e)
            if (PassesFilter(*e, argument, mode)) return e;
        return nullptr;
    }
    if (position == nullptr || position > limit) position = limit;
    for (DirEntry* e = position; e > first;) {
        --e;
        if (PassesFilter(*e, argument, mode)) return e;
    }
    return nullptr;
}

void SetMatchAll(uint8_t* argument) {
    std::memset(argument, ' ', 11);
    argument[0] = '*';
    argument[8] = '*';
}

namespace {

uint8_t gFileSelection[11] = {'*', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '*', ' ', ' '};

// Upper case, and a part that is entirely blank becomes "*".
void NormalizePart(uint8_t* part, int length) {
    bool blank = true;
    for (int i = 0; i < length; ++i) {
        if (part[i] >= 'a' && part[i] <= 'z') part[i] = uint8_t(part[i] - 'a' + 'A');
        if (part[i] != ' ') blank = false;
    }
    if (blank) part[0] = '*';
}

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
        s.inputFilter = 0;
        if (end.result == kInputEsc) return PartEnd::Cancel;
        if (end.result == kInputEnter) {
            std::memcpy(part, s.fieldBuffer, size_t(length));
            NormalizePart(part, length);
            return PartEnd::Next;
        }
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
            while (field < 2) {
                PartEnd end = field == 0 ? EditPart(argument, 8, Pos(14, 23), false)
                                         : EditPart(argument + 8, 3, Pos(15, 23), true);
                ShowArgumentFields(argument);
                if (end == PartEnd::Cancel) return cancel();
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
    if (result == ArgumentResult::Accepted) CountEntries();
    return result;
}

ArgumentResult EnterFileSelectionArgument() {
    uint8_t* listArgument = State().selectionArgument;
    uint8_t kept[11];
    std::memcpy(kept, listArgument, 11);
    ArgumentResult result = EditArgumentScreen(listArgument);
    if (result == ArgumentResult::Accepted) std::memcpy(gFileSelection, listArgument, 11);
    std::memcpy(listArgument, kept, 11);
    if (result == ArgumentResult::Accepted) CountEntries(gFileSelection);
    return result;
}

const uint8_t* FileSelectionArgument() { return gFileSelection; }
void ResetFileSelectionArgument() { SetMatchAll(gFileSelection); }

}  // namespace quenbrix
