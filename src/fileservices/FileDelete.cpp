#include "fileservices/FileDelete.h"

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/EntryFilter.h"
#include "directory/FileList.h"
#include "directory/Messages.h"
#include "directory/SelectionArgument.h"
#include "disk/FileOps.h"
#include "disk/FilePaths.h"
#include "disk/LongNames.h"
#include "fileservices/FileNames.h"
#include "fileservices/Messages.h"
#include "platform/Dos.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

namespace Dos = platform::Dos;

enum class Cycle : uint8_t { Goes, Ends };

bool IsYes(uint8_t c) { return c == 'Y' || c == 'y'; }
bool IsNo(uint8_t c) { return c == 'N' || c == 'n'; }

// Whether another entry of the list is still marked (its mark stays).
bool AnotherMarked() {
    for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit; ++e)
        if (e->name[0] != kEntryNeverUsed && Has(e->attributes, kEntryMarked) &&
            IsPlausibleEntry(*e))
            return true;
    return false;
}

// "You have selected multiple files to delete.": true with "Y", false with
// "N"; ESC ends the cycle.
Cycle AskDeleteAll(bool& noConfirm) {
    const Attributes& a = State().attr;
    ClearRows(3, 24);
    ShowMessage(Msg::DeleteMultiple, Pos(10, 16), a.normal);
    ShowMessage(Msg::DeleteAllQuestion1, Pos(12, 16), a.normal);
    ShowMessage(Msg::DeleteAllQuestion2, Pos(13, 16), a.normal);
    ShowMessage(Msg::DeleteAllQuestion3, Pos(14, 16), a.normal);
    ShowMessage(Msg::DirPressEscToExit, Pos(16, 16), a.bright);
    for (;;) {
        const uint8_t c = ReadKey().ascii;
        if (c == Keys::kEsc) return Cycle::Ends;
        if (IsYes(c) || IsNo(c)) {
            noConfirm = IsYes(c);
            return Cycle::Goes;
        }
    }
}

// Clears the attributes, repeated through the error box until DOS takes
// it (ESC in the box abandons the service).
void ClearAttributes(const char* path) {
    Persist([&] { return Dos::SetAttributes(path, 0); });
}

// Deletes the current entry's file. On success the list no longer shows it.
void DeleteFile(DirEntry& entry) {
    const FilePath stored = StoredFilePath(NameBytes(entry));
    const char* path = stored.text;
    ClearAttributes(path);
    // The long name goes first: a stop in between leaves the file under its
    // short name alone, which every checker accepts.
    const ProgramState& s = State();
    DropLongName(s.driveInfo.loadedDrive, s.currentDirCluster, uint32_t(&entry - DirFirst()),
                 NameBytes(entry));
    if (Dos::Delete(path)) {
        entry.name[0] = kEntryDeleted;
        return;
    }
    // The file stays: so do its attributes.
    Dos::SetAttributes(path, uint8_t(entry.attributes & ~kEntryMarked));
    const Attributes& a = State().attr;
    Beep();
    ShowMessage(Msg::DeleteFailed, Pos(16, 0), a.bright);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(16, 36), a.bright);
    ReadKey();
    ClearRows(16, 16);
}

// One file: its line, the confirmation (or, without confirmations, a look
// for ESC) and the deletion.
Cycle HandleFile(DirEntry& entry, bool noConfirm) {
    ProgramState& s = State();
    const Attributes& a = s.attr;
    s.currentEntry = &entry;
    for (int i = 0; i < 11; ++i) s.fromName[i] = NameBytes(entry)[i];
    ClearRows(3, 24);
    char line[80];
    uint16_t length = 0;
    FillNameTemplate(Msg::DeleteToBeDeleted, s.fromName, line, &length);
    WriteText(Pos(10, 0), a.normal, line, length);
    if (noConfirm) {
        ShowMessage(Msg::DirPressEscToExit, Pos(12, 0), a.bright);
        if (EscPressed()) return Cycle::Ends;
        DeleteFile(entry);
        return Cycle::Goes;
    }
    ShowMessage(Msg::DeleteConfirm, Pos(12, 0), a.normal);
    ShowMessage(Msg::DeleteBypass, Pos(13, 16), a.normal);
    ShowMessage(Msg::DirPressEscToExit, Pos(15, 16), a.normal);
    while (KeyWaiting()) ReadKey();
    for (;;) {
        const uint8_t c = ReadKey().ascii;
        if (c == Keys::kEsc) return Cycle::Ends;
        if (IsYes(c)) {
            DeleteFile(entry);
            return Cycle::Goes;
        }
        if (IsNo(c)) return Cycle::Goes;
        Beep();
    }
}

// The files marked in one visit of the list.
void DeleteMarked(DirEntry* first) {
    ShowPathLine();
    bool noConfirm = false;
    Cycle cycle = Cycle::Goes;
    if (AnotherMarked()) cycle = AskDeleteAll(noConfirm);
    for (DirEntry* e = first; e && cycle == Cycle::Goes; e = TakeNextMarked())
        cycle = HandleFile(*e, noConfirm);
    // Whatever is left marked is given up.
    while (TakeNextMarked()) {
    }
    ShowPathLine();
    RefreshFreeSpace();
}

}  // namespace

void FileDelete() {
    ServiceHeader(MessageText(Msg::DeleteTitle));
    LoadDrive();
    ShowVolumeLabel();
    for (;;) {
        CountEntries();
        if (SelectFiles() == SelectResult::Escape) return;
        DirEntry* first = TakeNextMarked();
        if (first) DeleteMarked(first);
    }
}

}  // namespace quenbrix
