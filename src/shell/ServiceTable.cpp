/*
 * Builds the main menu's service table at compile time, one entry per item in screen order, and
 * looks entries up by their letter. Item packs up to three description lines into a fixed array
 * and records how many there are. ServiceTable hands the table out as a fixed-size span for
 * drawing the menu, and FindService scans the same table for dispatch.
 */
#include "shell/ServiceTable.h"

#include <initializer_list>

#include "directoryservice/DirectoryService.h"
#include "diskservices/DiskCompare.h"
#include "diskservices/DiskCopy.h"
#include "diskservices/DiskMap.h"
#include "diskservices/DiskVerify.h"
#include "diskservices/Format.h"
#include "diskservices/VolumeLabel.h"
#include "fileservices/FileCompare.h"
#include "fileservices/FileCopy.h"
#include "fileservices/FileDelete.h"
#include "fileservices/FileLocator.h"
#include "fileservices/FilePrint.h"
#include "fileservices/FileRename.h"
#include "fileservices/FileStatus.h"
#include "fileservices/FileVerify.h"
#include "shell/Messages.h"
#include "sysinfo/SystemInfo.h"
#include "undelete/UndeleteService.h"
#include "viewedit/Search.h"
#include "viewedit/ViewEdit.h"

namespace quenbrix {

namespace {

// The list must hold at most three lines: kServices is constexpr, so a longer list fails to
// compile as an out-of-bounds write.
constexpr ServiceEntry Item(MessageId label, std::initializer_list<MessageId> lines, uint8_t letter,
                            Selection selection, ServiceRoutine fileRoutine,
                            ServiceRoutine diskRoutine = nullptr) {
    // The description slots are value-initialised first; only the first descriptionLines of them
    // are filled below.
    ServiceEntry entry{label,       {},         uint8_t(lines.size()), letter, selection,
                       fileRoutine, diskRoutine};
    int i = 0;
    for (MessageId line : lines) entry.description[i++] = line;
    return entry;
}

// A FILE or DISK form without a routine returns to the menu at once, after
// its selection steps.
constexpr ServiceEntry kServices[kMainMenuItems] = {
    Item(Msg::MenuDirectory, {Msg::MenuDirectory1, Msg::MenuDirectory2, Msg::MenuDirectory3}, 'D',
         Selection::Drive, DirectoryService),
    Item(Msg::MenuCopy, {Msg::MenuCopy1, Msg::MenuCopy2}, 'C', Selection::ModeSourceTarget,
         FileCopy, DiskCopy),
    Item(Msg::MenuCompare, {Msg::MenuCompare1}, 'K', Selection::ModeFirstSecond, FileCompare,
         DiskCompare),
    Item(Msg::MenuSearch, {Msg::MenuSearch1, Msg::MenuSearch2, Msg::MenuSearch3}, 'S',
         Selection::ModeDrive, SearchFile, SearchDisk),
    Item(Msg::MenuRename, {Msg::MenuRename1}, 'R', Selection::ModeDrive, FileRename,
         VolumeLabelService),
    Item(Msg::MenuDelete, {Msg::MenuDelete1}, 'L', Selection::Drive, FileDelete),
    Item(Msg::MenuVerify, {Msg::MenuVerify1, Msg::MenuVerify2, Msg::MenuVerify3}, 'V',
         Selection::ModeDrive, FileVerify, DiskVerify),
    Item(Msg::MenuViewEdit, {Msg::MenuViewEdit1, Msg::MenuViewEdit2}, 'E', Selection::ModeDrive,
         ViewEditFile, ViewEditDisk),
    Item(Msg::MenuUndelete, {Msg::MenuUndelete1, Msg::MenuUndelete2, Msg::MenuUndelete3}, 'U',
         Selection::SubDirDrive, UndeleteService, UndeleteService),
    Item(Msg::MenuStatus, {Msg::MenuStatus1, Msg::MenuStatus2}, 'T', Selection::Drive, FileStatus),
    Item(Msg::MenuMapping, {Msg::MenuMapping1, Msg::MenuMapping2}, 'M', Selection::Drive, MapDisk),
    Item(Msg::MenuSystemInfo, {Msg::MenuSystemInfo1, Msg::MenuSystemInfo2}, 'I', Selection::None,
         ShowSystemInfo),
    Item(Msg::MenuPrint, {Msg::MenuPrint1}, 'P', Selection::Drive, FilePrint),
    Item(Msg::MenuLocate, {Msg::MenuLocate1, Msg::MenuLocate2}, 'F', Selection::Drive, FileLocator),
    Item(Msg::MenuFormat, {Msg::MenuFormat1}, '4', Selection::FormatDrive, FormatService),
    Item(Msg::MenuEnd, {Msg::MenuEnd1, Msg::MenuEnd2}, 'X', Selection::None, nullptr),
};

}  // namespace

// The array converts to a span of the declared extent without copying, so callers walk the rows in
// screen order.
std::span<const ServiceEntry, kMainMenuItems> ServiceTable() { return kServices; }

// A linear scan returns the first row with the letter, so a repeated letter would hide the later
// row. For example, 'X' finds End Quenbrix, whose routines are both null, and an unknown letter
// gives nullptr.
const ServiceEntry* FindService(uint8_t letter) {
    for (const ServiceEntry& entry : kServices)
        if (entry.letter == letter) return &entry;
    return nullptr;
}

}  // namespace quenbrix
