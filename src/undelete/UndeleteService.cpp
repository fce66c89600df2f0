#include "undelete/UndeleteService.h"

#include <cstring>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "directory/Messages.h"
#include "directory/SelectionArgument.h"
#include "disk/DiskArea.h"
#include "disk/FatTable.h"
#include "disk/Messages.h"
#include "disk/SectorIo.h"
#include "platform/Machine.h"
#include "screen/DumpLines.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"
#include "undelete/FileUndelete.h"
#include "undelete/Messages.h"
#include "undelete/SubdirectoryUndelete.h"

namespace quenbrix {

namespace {

constexpr uint8_t kF2 = Keys::kF1 + 1;

// The row 22 hint. Hidden while the directory chooser that opens the list
// the first time is on the screen; the list reveals it when it appears.
void ShowHint() {
    const ProgramState& s = State();
    const bool chooserFirst = !(s.chooserFlags & kChooserListShown) && HasSubdirectories();
    ClearRows(22, 22);
    ShowMessage(Msg::UndeleteHint, Pos(22, 16), chooserFirst ? s.attr.hidden : s.attr.bright);
}

// Row 4: the entry as the list showed it, with the new first character
// once there is one.
void ShowInformationLine(const DirEntry& entry, uint8_t firstCharacter) {
    char line[80];
    FormatListingLine(entry, line);
    if (firstCharacter != 0)
        line[4] = char(firstCharacter == kEntryE5Escape ? kEntryDeleted : firstCharacter);
    WriteText(Pos(4, 0), State().attr.normal, line, 80);
}

// "NAME.EXT" from the 11 directory bytes: the name without its trailing
// blanks, then the dot and the extension when there is one. Returns the
// length (at most 12).
int DottedName(const uint8_t* name11, char* out) {
    int n = 8;
    while (n > 1 && name11[n - 1] == ' ') --n;
    std::memcpy(out, name11, size_t(n));
    int e = 3;
    while (e > 0 && name11[8 + e - 1] == ' ') --e;
    if (e > 0) {
        out[n++] = '.';
        std::memcpy(out + n, name11 + 8, size_t(e));
        n += e;
    }
    return n;
}

// Whether any slot of the current directory holds exactly these 11 bytes.
bool NameInUse(const uint8_t* name11) {
    for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit; ++e)
        if (std::memcmp(NameBytes(*e), name11, 11) == 0) return true;
    return false;
}

// Asks for the lost first character until the user gives one that makes a
// name not yet in the directory; the new name goes to State().newName.
// False when the user pressed ESC.
bool AskFirstCharacter(const DirEntry& entry) {
    ProgramState& s = State();
    const Attributes& a = s.attr;
    for (;;) {
        ShowInformationLine(entry, 0);
        ClearRows(12, 14);
        ShowMessage(Msg::UndeleteEnterFirst, Pos(12, 20), a.normal);
        char shown[12];
        const int length = DottedName(NameBytes(entry), shown);
        WriteText(Pos(12, 42), a.normal, shown, uint16_t(length));

        s.fieldBuffer[0] = '?';
        s.fieldPosition = Pos(12, 42);
        s.fieldLength = 1;
        s.inputFilter = kNameField;
        ShowCursor();
        const FieldEnd end = EditField(0);
        HideCursor();
        s.inputFilter = 0;
        if (end.result == kInputEsc) return false;

        uint8_t first = uint8_t(s.fieldBuffer[0]);
        // A name cannot begin with a blank: DOS could never find the file.
        if (end.result == kInputOther || first == '?' || first == ' ') {
            Beep();
            continue;
        }
        // A name that really begins with 0xE5 is stored with 0x05, or the
        // entry would still read as deleted.
        if (first == kEntryDeleted) first = kEntryE5Escape;

        std::memcpy(s.newName, NameBytes(entry), 11);
        s.newName[0] = first;
        ShowInformationLine(entry, first);
        if (!NameInUse(s.newName)) return true;
        ShowMessage(Msg::UndeleteAlreadyExists, Pos(14, 20), a.normal);
        ReadKey();
        ClearRows(14, 14);
    }
}

enum class Choice : uint8_t { Automatic, Manual, Back };

// The F1/F2 question when the start cluster is free.
Choice ChooseRecovery() {
    const Attributes& a = State().attr;
    ClearWorkRows();
    ShowMessage(Msg::Rule, Pos(5, 0), a.normal);
    ShowMessage(Msg::UndeleteUseFunctionKeys, Pos(12, 20), a.normal);
    ShowMessage(Msg::UndeleteF1Automatic, Pos(13, 20), a.normal);
    ShowMessage(Msg::UndeleteF2Manual, Pos(14, 20), a.normal);
    ShowMessage(Msg::UndeleteEscReturn, Pos(15, 19), a.normal);
    for (;;) {
        const Key key = ReadKey();
        if (key.ascii == Keys::kEsc) return Choice::Back;
        if (key.ascii == 0 && key.scan == Keys::kF1) return Choice::Automatic;
        if (key.ascii == 0 && key.scan == kF2) return Choice::Manual;
        Beep();
    }
}

// The start cluster is taken: only manual recovery is left. False on ESC.
bool AcceptManualOnly() {
    const Attributes& a = State().attr;
    ClearWorkRows();
    ShowMessage(Msg::UndeleteImpossible, Pos(12, 20), a.normal);
    ShowMessage(Msg::UndeleteUseManual, Pos(13, 20), a.normal);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(14, 20), a.normal);
    ShowMessage(Msg::DirPressEscToExit, Pos(16, 20), a.normal);
    return ReadKey().ascii != Keys::kEsc;
}

void ShowFileUndeleted() {
    const Attributes& a = State().attr;
    ClearWorkRows();
    ShowMessage(Msg::UndeleteFileDone, Pos(12, 10), a.normal);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(12, 44), a.normal);
    ReadKey();
}

}  // namespace

void UndeleteService() {
    ProgramState& s = State();
    const bool subdirectories = s.serviceMode == ServiceMode::SubDirectory;
    ServiceHeader(MessageText(Msg::UndeleteTitle));
    SetFilterMode(subdirectories ? kFilterDeletedSubdirectories : kFilterDeletedFiles);
    s.listFlags |= kListSingle;
    LoadDrive();
    ShowVolumeLabel();
    for (;;) {
        ShowHint();
        if (SelectFiles() == SelectResult::Escape) return;
        DirEntry* entry = TakeNextMarked();
        if (!entry) continue;
        ShowPathLine(PathLine::PathOnly);
        ClearWorkRows();
        if (!AskFirstCharacter(*entry)) continue;
        if (subdirectories) {
            UndeleteSubdirectory(*entry);
            s.runFlags |= kTreeStale;
            return;
        }
        Recovery result = Recovery::NotDone;
        if (AutomaticRecoveryPossible(*entry)) {
            const Choice choice = ChooseRecovery();
            if (choice == Choice::Back) continue;
            result = choice == Choice::Automatic
                         ? RecoverAutomatically(*entry, ClustersNeeded(entry->size))
                         : RecoverManually(*entry);
        } else {
            if (!AcceptManualOnly()) continue;
            result = RecoverManually(*entry);
        }
        if (result == Recovery::Done) {
            ShowFileUndeleted();
            CountEntries();
            RefreshFreeSpace();
        }
    }
}

}  // namespace quenbrix
