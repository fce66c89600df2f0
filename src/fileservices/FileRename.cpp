#include "fileservices/FileRename.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/EntryFilter.h"
#include "directory/FileList.h"
#include "disk/FilePaths.h"
#include "disk/LongNames.h"
#include "fileservices/FileNames.h"
#include "fileservices/Messages.h"
#include "fileservices/NameEntry.h"
#include "platform/Dos.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// What became of one file.
enum class Outcome : uint8_t { Renamed, Bypassed, Ended };

// The new name for the current file; false on ESC.
bool EnterNewName() {
    ProgramState& s = State();
    const uint8_t normal = s.attr.normal;
    std::memcpy(s.newName, s.fromName, 11);
    ClearRows(3, 24);
    char line[80];
    uint16_t length = 0;
    FillNameTemplate(Msg::RenameBeingRenamed, s.fromName, line, &length);
    WriteText(Pos(6, 0), normal, line, length);
    ShowMessage(Msg::CopyEnterNewName, Pos(8, 0), normal);
    ShowMessage(Msg::CopyEscWillEnd, Pos(9, 0), normal);
    return NameExtEntry() == EntryResult::Accepted;
}

enum class Answer : uint8_t { Yes, Again, Bypass, Esc };

Answer Confirm() {
    const ProgramState& s = State();
    const uint8_t normal = s.attr.normal;
    ClearRows(6, 13);
    char line[80];
    uint16_t length = 0;
    FillNameTemplate(Msg::RenameToBeRenamed, s.fromName, line, &length);
    FormatName12(s.newName, line + 33);
    WriteText(Pos(10, 0), normal, line, length);
    ShowMessage(Msg::RenameConfirm, Pos(12, 0), normal);
    ShowMessage(Msg::RenameReenter, Pos(13, 16), normal);
    ShowMessage(Msg::RenameBypass, Pos(14, 16), normal);
    ShowMessage(Msg::RenameEscToReturn, Pos(15, 16), normal);
    for (;;) {
        switch (ReadKey().ascii) {
            case Keys::kEsc: return Answer::Esc;
            case 'Y':
            case 'y': return Answer::Yes;
            case 'N':
            case 'n': return Answer::Again;
            case 'B':
            case 'b': return Answer::Bypass;
            default: Beep();
        }
    }
}

// Asks for a new name until the file is renamed, bypassed or the cycle ends.
Outcome RenameFile(DirEntry& entry) {
    ProgramState& s = State();
    s.currentEntry = &entry;
    std::memcpy(s.fromName, NameBytes(entry), 11);
    for (;;) {
        if (!EnterNewName()) return Outcome::Ended;
        const Answer answer = Confirm();
        if (answer == Answer::Esc) return Outcome::Ended;
        if (answer == Answer::Bypass) return Outcome::Bypassed;
        if (answer == Answer::Again) continue;
        const FilePath from = SourceFilePath(s.fromName), to = SourceFilePath(s.newName);
        // A long name belongs to the old short name: it goes before the
        // rename (a stop in between leaves the file under its old short name
        // alone), unless DOS will refuse the new name as taken.
        const uint8_t kinds =
            uint8_t(FileAttribute::Hidden | FileAttribute::System | FileAttribute::Directory);
        platform::Dos::SetTransferAddress(s.dosTransferArea);
        if (!platform::Dos::FindFirst(to.text, kinds))
            DropLongName(s.driveInfo.loadedDrive, s.currentDirCluster,
                         uint32_t(&entry - DirFirst()), s.fromName);
        if (platform::Dos::Rename(from.text, to.text)) {
            // The list shows the new name in the old place.
            std::memcpy(NameBytes(entry), s.newName, 11);
            if (entry.name[0] == kEntryDeleted) entry.name[0] = kEntryE5Escape;
            return Outcome::Renamed;
        }
        const uint8_t bright = s.attr.bright;
        Beep();
        ClearRows(11, 15);
        ShowMessage(Msg::RenameFailed, Pos(14, 0), bright);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(15, 0), bright);
        ReadKey();
    }
}

}  // namespace

void FileRename() {
    ServiceHeader(MessageText(Msg::RenameTitle));
    LoadDrive();
    ShowVolumeLabel();
    for (;;) {
        if (SelectFiles() == SelectResult::Escape) return;
        DirEntry* entry = TakeNextMarked();
        if (!entry) continue;
        ShowPathLine();
        Outcome outcome = Outcome::Renamed;
        for (; entry && outcome != Outcome::Ended; entry = TakeNextMarked())
            outcome = RenameFile(*entry);
        // Files still marked when the cycle ended are given up.
        while (TakeNextMarked()) {
        }
        ShowPathLine();
    }
}

}  // namespace quenbrix
