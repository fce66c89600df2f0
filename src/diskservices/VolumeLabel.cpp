#include "diskservices/VolumeLabel.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/SelectionArgument.h"
#include "disk/DiskArea.h"
#include "disk/ErrorReport.h"
#include "disk/FileOps.h"
#include "disk/LongNames.h"
#include "disk/SectorIo.h"
#include "diskservices/Messages.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

namespace Dos = platform::Dos;

constexpr uint16_t kFieldPosition = Pos(9, 28);
constexpr uint16_t kLabelLength = 11;
constexpr char kNoName[12] = "NO NAME    ";

// The first volume-label entry of the root, as the entry filter passes it.
DirEntry* FindLabelEntry() {
    const uint8_t mode = FilterMode();
    SetFilterMode(kFilterVolumeLabel);
    DirEntry* label = NextEntry(DirFirst());
    SetFilterMode(mode);
    return label;
}

// Edits the label field; false on ESC. Up and function keys beep and give
// the field back as it was before the edit.
bool EditLabel(char* label11) {
    ProgramState& s = State();
    for (;;) {
        std::memset(s.fieldBuffer, ' ', sizeof s.fieldBuffer);
        std::memcpy(s.fieldBuffer, label11, kLabelLength);
        s.fieldPosition = kFieldPosition;
        s.fieldLength = kLabelLength;
        s.inputFilter = kNameField;
        const FieldEnd end = EditField(0);
        s.inputFilter = 0;
        if (end.result == kInputEsc) return false;
        if (end.result == kInputEnter) {
            for (uint16_t i = 0; i < kLabelLength; ++i) {
                char c = s.fieldBuffer[i];
                label11[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            }
            return true;
        }
        Beep();
        WriteText(kFieldPosition, s.attr.normal, label11, kLabelLength);
    }
}

// Removes the label entry: first byte 0xE5 and attribute 0, in memory and
// in the root directory sector that holds it. The sector is taken from the
// disk, not from memory, where entries of the root may carry the marks of
// an earlier service's file list; it is written only when the entry there
// is still this label.
void RemoveLabelEntry(DirEntry* entry) {
    const ProgramState& s = State();
    const DriveInfo& info = s.driveInfo;
    const uint16_t bps = info.boot.bytesPerSector;
    const uint32_t offset = uint32_t(entry - DirFirst()) * sizeof(DirEntry);
    const uint32_t sector = info.rootDirSector + offset / bps;
    const platform::FarPtr scratch = ScratchSector();
    const bool read = ReadSectors(s.selectedDrive, sector, 1, scratch);
    DirEntry& onDisk =
        RecordAt<DirEntry>(platform::Memory::Span(scratch, bps).data() + offset % bps);
    const bool same = read && std::memcmp(&onDisk, entry, sizeof(DirEntry)) == 0;
    entry->name[0] = kEntryDeleted;
    entry->attributes = FileAttribute::None;
    if (!same) return;
    // A long name made for the label goes with it, in the same write where
    // it shares the sector.
    const uint32_t slot = offset / sizeof(DirEntry);
    DeleteLongName(s.selectedDrive, 0, slot,
                   FindLongName(s.selectedDrive, 0, slot, NameBytes(onDisk)),
                   platform::Memory::Span(scratch, bps));
    onDisk.name[0] = kEntryDeleted;
    onDisk.attributes = FileAttribute::None;
    WriteSectors(s.selectedDrive, sector, 1, scratch);
}

// A boot sector with the extended parameter block keeps a copy of the
// label, which later systems and disk checkers compare with the root's
// entry: when the label is removed, the copy says so too.
void ClearBootSectorLabel() {
    const ProgramState& s = State();
    const platform::FarPtr scratch = ScratchSector();
    if (!ReadSectors(s.selectedDrive, 0, 1, scratch)) return;
    auto bytes = platform::Memory::Span(scratch, s.driveInfo.boot.bytesPerSector);
    BootSector& boot = RecordAt<BootSector>(bytes.data());
    if (boot.extendedSignature != platform::kExtendedBootSignature) return;
    if (std::memcmp(boot.volumeLabel, kNoName, 11) == 0) return;
    std::memcpy(boot.volumeLabel, kNoName, 11);
    WriteSectors(s.selectedDrive, 0, 1, scratch);
}

// Creates the label through DOS, repeating through the error box.
void CreateLabel(const char* label11) {
    const ProgramState& s = State();
    char path[24];
    LabelCreatePath(char(s.selectedDriveLetter), label11, path);
    for (;;) {
        Dos::FlushBuffers();
        const Dos::Result made = Dos::Create(path, uint8_t(FileAttribute::VolumeLabel));
        if (made) {
            CloseFile(made.value);
            return;
        }
        // DOS 2 makes the label and then fails to open it as a file.
        if ((s.dosVersion & 0xFF) == 2 && made.error == uint16_t(DosError::FileNotFound)) return;
        ErrorReport(ErrorClass::DosFunction, uint8_t(made.error));
    }
}

}  // namespace

void LabelCreatePath(char driveLetter, const char* label11, char* path) {
    char label[kLabelLength];
    uint16_t lead = 0;
    while (lead < kLabelLength && label11[lead] == ' ') ++lead;
    std::memset(label, ' ', kLabelLength);
    std::memcpy(label, label11 + lead, kLabelLength - lead);
    path[0] = driveLetter;
    path[1] = ':';
    path[2] = '\\';
    std::memcpy(path + 3, label, 8);
    path[11] = '.';
    std::memcpy(path + 12, label + 8, 3);
    path[15] = 0;
}

void VolumeLabelService() {
    ProgramState& s = State();
    const Attributes& a = s.attr;
    ServiceHeader(MessageText(Msg::LabelTitle));
    LoadDrive(LoadScope::RootOnly);
    s.runFlags |= kTreeStale;

    DirEntry* old = FindLabelEntry();
    char label[kLabelLength];
    std::memset(label, ' ', kLabelLength);
    if (old) std::memcpy(label, NameBytes(*old), kLabelLength);

    ShowMessage(Msg::LabelDrive, Pos(5, 0), a.normal);
    const char letter = char(s.selectedDriveLetter);
    WriteText(Pos(5, 6), a.normal, &letter, 1);
    ShowMessage(Msg::LabelCurrent, Pos(7, 0), a.normal);
    if (old) WriteText(Pos(7, 21), a.normal, label, kLabelLength);
    else ShowMessage(Msg::LabelNone, Pos(7, 21), a.normal);
    ShowMessage(Msg::LabelEnter, Pos(9, 0), a.normal);
    ShowMessage(Msg::DiskPressEscToExit, Pos(11, 0), a.normal);

    ShowCursor();
    if (EditLabel(label)) {
        if (old) RemoveLabelEntry(old);
        bool blank = true;
        for (char c : label) blank = blank && c == ' ';
        if (blank) {
            if (old) ClearBootSectorLabel();
        } else {
            CreateLabel(label);
        }
    }
    s.iteratorFlags = 0;
    HideCursor();
}

}  // namespace quenbrix
