/*
 * Draws the shared pieces of the View/Edit screens: the title with its FILE or DISK word, the
 * header rule, the relative sector number and the file's name on row 3. It also maps a view's
 * relative sector to a logical one and runs the FILE form's loop of file list, selection and work
 * on one entry.
 */
#include "viewedit/ViewScreen.h"

#include <cstring>
#include <string>

#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "disk/FatTable.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"
#include "viewedit/Messages.h"

namespace quenbrix {

namespace {

// Row 3: the file's name on the left, the sector number from column 20.
constexpr uint8_t kNameRow = 3;
constexpr uint8_t kMessageColumn = 20;
constexpr uint8_t kRelativeDigits = 7;

}  // namespace

void ShowServiceTitle(MessageId titleTemplate) {
    std::string title(MessageText(titleTemplate));
    // The title message carries a four-letter "XXXX" slot that takes the word for the current
    // form.
    const size_t at = title.find("XXXX");
    if (at != std::string::npos)
        title.replace(at, 4, MessageText(FileForm() ? Msg::WordFile : Msg::WordDisk));
    ClearCells(0, 0, 56);
    WriteText(Pos(0, 0), State().attr.normal, title);
}

void ShowServiceHeader(MessageId titleTemplate) {
    ClearScreen();
    ShowServiceTitle(titleTemplate);
    ShowMessage(Msg::Rule, Pos(1, 0), State().attr.normal);
}

void ShowRelativeSector(const SectorView& view) {
    std::string line(MessageText(Msg::RelativeSectorLine));
    // The digits go where the line's 'N' stands, seven wide, so the line's text around them stays
    // fixed.
    const size_t at = line.find('N');
    FormatDecimal(view.relativeSector, line.data() + at, kRelativeDigits);
    WriteText(Pos(kNameRow, kMessageColumn), State().attr.normal, line);
}

void ShowFileName(const DirEntry& entry) {
    char line[20];
    std::memset(line, ' ', sizeof line);
    const std::string_view label = MessageText(Msg::FileNameLabel);
    std::memcpy(line, label.data(), label.size());
    std::memcpy(line + 5, entry.name, 8);
    // A name whose first byte holds the directory's E5 escape is shown with the 0xE5 character
    // itself.
    if (uint8_t(line[5]) == kEntryE5Escape) line[5] = char(0xE5);
    // Trailing blanks of the name are dropped so the dot follows the last letter: "READ    " gives
    // end 4, the dot at line[9] and the extension at line[10] to line[12].
    int end = 8;
    while (end > 0 && entry.name[end - 1] == ' ') --end;
    line[5 + end] = '.';
    std::memcpy(line + 6 + end, entry.extension, 3);
    WriteText(Pos(kNameRow, 0), State().attr.normal, line, sizeof line);
}

uint32_t ViewLogicalSector(const SectorView& view, uint32_t relativeSector) {
    // In the FILE form the file's cluster chain gives the sector, which may be ChainEnd or
    // ChainBad; in the DISK form the relative sector is already the logical one.
    if (FileForm()) return ChainSector(view.startCluster, relativeSector);
    return relativeSector;
}

void RunFileForm(MessageId titleTemplate, FileMarks marks,
                 const std::function<void(DirEntry&)>& work) {
    ProgramState& s = State();
    ShowServiceHeader(titleTemplate);
    LoadDrive();
    ShowVolumeLabel();
    for (;;) {
        ClearRows(3, 24);
        // Set on every pass, before SelectFiles, so the list allows one mark or many as the
        // service asks.
        if (marks == FileMarks::One) s.listFlags |= kListSingle;
        else s.listFlags &= uint8_t(~kListSingle);
        if (SelectFiles() == SelectResult::Escape) break;
        DirEntry* entry = TakeNextMarked();
        if (entry) work(*entry);
    }
    ClearRows(3, 24);
}

}  // namespace quenbrix
