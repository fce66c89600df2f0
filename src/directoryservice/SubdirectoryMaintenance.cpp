#include "directoryservice/SubdirectoryMaintenance.h"

#include <array>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/EntryFilter.h"
#include "directory/Messages.h"
#include "directoryservice/Messages.h"
#include "disk/DiskArea.h"
#include "disk/FatTable.h"
#include "disk/LongNames.h"
#include "disk/SectorIo.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

constexpr uint32_t kEntryBytes = sizeof(DirEntry);

// A DOS path: drive, ":\", up to 64 characters below the root (what DOS
// 2 and 3 accept), a name of 12 and the terminator, with room to spare.
constexpr size_t kPathRoom = 100;
constexpr size_t kDosPathLimit = 64;

bool IsDirectory(const DirEntry& e) { return Has(e.attributes, FileAttribute::Directory); }

uint16_t SectorBytes() { return State().driveInfo.boot.bytesPerSector; }

// The chooser's references into the tree, which the tree edits keep on
// their nodes.
std::array<NodeRef*, 2> ChooserRefs() {
    ChooserState& c = Chooser();
    return {&c.selected, &c.dosCurrent};
}

// A message of maintenance: row 23 the text, row 24 "Press any key to
// continue" at the same column, in attrSelect with a beep; waits for a key.
void Tell(MessageId message, uint8_t column, bool keepEntryFields = false) {
    const Attributes& a = State().attr;
    if (keepEntryFields) {
        ClearCells(23, 0, 32);
        ClearCells(24, 0, 32);
    } else {
        ClearRows(23, 24);
    }
    ShowMessage(message, Pos(23, column), a.select);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(24, column), a.select);
    HideCursor();
    Beep();
    ReadKey();
}

constexpr uint8_t kMessageColumn = 0, kRemoveColumn = 27;

void ShowNameFields(const uint8_t* name11) {
    const Attributes& a = State().attr;
    char field[9];
    ShowMessage(Msg::DirArgumentName, Pos(23, 32), a.normal);
    std::memcpy(field, name11, 8);
    field[8] = ']';
    WriteText(Pos(23, 38), a.normal, field, 9);
    ShowMessage(Msg::DirArgumentExt, Pos(24, 32), a.normal);
    std::memcpy(field, name11 + 8, 3);
    field[3] = ']';
    WriteText(Pos(24, 38), a.normal, field, 4);
}

// The name entry of rename and create: the name and the extension edited
// in place in `name11`. False on ESC.
bool EnterName(uint8_t* name11) {
    ProgramState& s = State();
    ClearRows(22, 24);
    ShowMessage(Msg::DirNewNamePrompt, Pos(22, 13), s.attr.bright);
    ShowNameFields(name11);
    ShowCursor();
    int field = 0;
    bool accepted = false;
    for (;;) {
        uint8_t* part = field == 0 ? name11 : name11 + 8;
        const uint16_t length = field == 0 ? 8 : 3;
        std::memset(s.fieldBuffer, ' ', sizeof s.fieldBuffer);
        std::memcpy(s.fieldBuffer, part, length);
        s.fieldPosition = Pos(uint8_t(23 + field), 38);
        s.fieldLength = length;
        // Letters become capitals; "?" and "*" are refused, since a name
        // written into a directory entry must be a name, not a pattern.
        s.inputFilter = kNameField;
        const FieldEnd end = EditField(0);
        s.inputFilter = 0;
        if (end.result == kInputEsc) break;
        std::memcpy(part, s.fieldBuffer, length);
        if (end.result == kInputEnter) {
            if (field == 1) {
                accepted = true;
                break;
            }
            field = 1;
            continue;
        }
        if (field == 1 && end.key.ascii == 0 && end.key.scan == Keys::kUp) {
            field = 0;
            continue;
        }
        Beep();
    }
    HideCursor();
    return accepted;
}

// "X:\" and the path of a directory of the loaded drive (kNoNode: the
// root) into `out` (kPathRoom bytes); the length, or 0 when the path is
// longer than DOS accepts.
size_t DirectoryPath(NodeRef node, char* out) {
    const ProgramState& s = State();
    out[0] = char(s.selectedDriveLetter);
    out[1] = ':';
    out[2] = '\\';
    const size_t length = NodePath(node, out + 3, kDosPathLimit);
    if (length > kDosPathLimit) return 0;
    out[3 + length] = 0;
    return 3 + length;
}

// The path of the listed directory: from the tree when the directory is in
// it, else as the listing's path line holds it.
size_t ListedPath(char* out) {
    const ProgramState& s = State();
    const NodeRef node = NodeOfCluster(s.currentDirCluster);
    if (s.currentDirCluster == 0 || node != kNoNode) return DirectoryPath(node, out);
    size_t n = 0;
    for (const char* p = s.selectedPath + 5;
         n + 1 < kPathRoom && n < sizeof s.selectedPath - 5 && *p; ++p)
        out[n++] = *p;
    out[n] = 0;
    return n;
}

// Appends "\NAME.EXT" (blanks at the ends of both parts left out) to a
// directory path of `length` characters.
void AppendName(char* path, size_t length, const uint8_t* name11) {
    size_t at = length;
    if (at == 0 || path[at - 1] != '\\') path[at++] = '\\';
    int n = 8;
    while (n > 0 && name11[n - 1] == ' ') --n;
    for (int i = 0; i < n; ++i) path[at++] = char(name11[i]);
    int e = 3;
    while (e > 0 && name11[8 + e - 1] == ' ') --e;
    if (e > 0) {
        path[at++] = '.';
        for (int i = 0; i < e; ++i) path[at++] = char(name11[8 + i]);
    }
    path[at] = 0;
}

// The name as DOS keeps it in an entry: a first byte 0xE5 is stored as
// 0x05, since 0xE5 there marks a deleted entry.
void StoredForm(uint8_t* name11) {
    if (name11[0] == kEntryDeleted) name11[0] = kEntryE5Escape;
}

// The logical sector that holds entry `slot` of a directory (kNoNode:
// the root), and the entry's byte offset in it; false beyond its end.
bool EntrySector(NodeRef parent, uint32_t slot, uint32_t* sector, uint32_t* offset) {
    const ProgramState& s = State();
    const uint32_t bps = SectorBytes();
    const uint32_t at = slot * kEntryBytes;
    const uint32_t index = at / bps;
    *offset = at % bps;
    if (parent == kNoNode) {
        if (index >= s.driveInfo.rootSectors) return false;
        *sector = s.driveInfo.rootDirSector + index;
        return true;
    }
    const uint32_t found = ChainSector(Nodes(LoadedTree())[parent].startCluster, index);
    if (found == ChainEnd || found == ChainBad) return false;
    *sector = found;
    return true;
}

// The node's name and extension in the 11 bytes of its entry (a name
// holds no ".", so the first one starts the extension).
void NodeName11(const DirNode& n, uint8_t* name11) {
    std::memset(name11, ' ', 11);
    int dot = 0;
    while (dot < 12 && n.name[dot] != '.') ++dot;
    for (int i = 0; i < 8 && i < dot; ++i) name11[i] = uint8_t(n.name[i]);
    for (int k = 0; k < 3 && dot + 1 + k < 12; ++k) name11[8 + k] = uint8_t(n.name[dot + 1 + k]);
    StoredForm(name11);
}

// Whether the directory starting at `cluster` holds an entry besides "."
// and "..": a file, a sub-directory, a label (long-name slots do not count),
// as DOS decides it before it removes a directory.
bool HoldsEntries(uint16_t cluster) {
    const ProgramState& s = State();
    const uint32_t bps = SectorBytes();
    const platform::FarPtr scratch = ScratchSector();
    for (uint32_t i = 0; i < 0x10000u * 32u / bps; ++i) {
        const uint32_t sector = ChainSector(cluster, i);
        if (sector == ChainEnd || sector == ChainBad) return false;
        if (!ReadSectors(s.selectedDrive, sector, 1, scratch)) ReturnToMenu();
        auto bytes = platform::Memory::Span(scratch, bps);
        for (uint32_t k = 0; k < bps / kEntryBytes; ++k) {
            const DirEntry& e = RecordAt<DirEntry>(bytes.data() + k * kEntryBytes);
            if (e.name[0] == kEntryNeverUsed) return false;
            if (e.name[0] == kEntryDeleted || e.name[0] == '.' ||
                e.attributes == platform::kLongNameSlot)
                continue;
            return true;
        }
    }
    return false;
}

// The first cluster of the directory that holds `node`'s entry (0: the
// root).
uint16_t ParentCluster(const DirNode& node) {
    return node.parent == kNoNode ? 0 : Nodes(LoadedTree())[node.parent].startCluster;
}

// Finds the sub-directory entry `name11` in the directory of `parent`
// (kNoNode: the root), reading it sector by sector. False when it is not
// there.
bool FindSubdirectoryEntry(NodeRef parent, const uint8_t* name11, uint16_t* slot,
                           uint16_t* startCluster) {
    const ProgramState& s = State();
    const uint32_t bps = SectorBytes();
    const uint32_t perSector = bps / kEntryBytes;
    const platform::FarPtr scratch = ScratchSector();
    const uint32_t sectors = parent == kNoNode ? s.driveInfo.rootSectors : 0x10000u * 32u / bps;
    for (uint32_t i = 0; i < sectors; ++i) {
        uint32_t sector = 0;
        if (parent == kNoNode) {
            sector = s.driveInfo.rootDirSector + i;
        } else {
            sector = ChainSector(Nodes(LoadedTree())[parent].startCluster, i);
            if (sector == ChainEnd || sector == ChainBad) return false;
        }
        if (!ReadSectors(s.selectedDrive, sector, 1, scratch)) ReturnToMenu();
        auto bytes = platform::Memory::Span(scratch, bps);
        for (uint32_t k = 0; k < perSector; ++k) {
            const DirEntry& e = RecordAt<DirEntry>(bytes.data() + k * kEntryBytes);
            if (e.name[0] == kEntryNeverUsed) return false;
            if (!IsDirectory(e) || std::memcmp(NameBytes(e), name11, 11) != 0) continue;
            *slot = uint16_t(i * perSector + k);
            *startCluster = e.startCluster;
            return true;
        }
    }
    return false;
}

// The listing's path (State().selectedPath) follows the tree after a
// rename or a removal that touched the listed directory or its ancestors.
void RefreshListedPath() {
    ProgramState& s = State();
    if (s.currentDirCluster == 0) {
        std::memset(s.selectedPath + 8, 0, sizeof s.selectedPath - 8);
        return;
    }
    const NodeRef node = NodeOfCluster(s.currentDirCluster);
    if (node == kNoNode) return;
    char field[sizeof s.selectedPath - 8];
    const size_t length = NodePath(node, field, sizeof field);
    std::memset(s.selectedPath + 8, 0, sizeof s.selectedPath - 8);
    std::memcpy(s.selectedPath + 8, field, length < sizeof field ? length : sizeof field);
}

bool IsAncestorOrSelf(NodeRef ancestor, NodeRef node) {
    const TreeArea tree = LoadedTree();
    const WorkView<DirNode> nodes = Nodes(tree);
    for (uint32_t guard = 0; node < tree.Count() && guard <= tree.Count(); ++guard) {
        if (node == ancestor) return true;
        node = nodes[node].parent;
    }
    return false;
}

// Adds the new sub-directory `name11` of `parent` to the tree after DOS
// made it. False (nothing added) when its entry is not found or the tree
// has no room.
bool AddMadeDirectory(NodeRef parent, const uint8_t* name11) {
    uint16_t slot = 0, cluster = 0;
    if (!FindSubdirectoryEntry(parent, name11, &slot, &cluster)) return false;
    if (!InsertNode(parent, name11, slot, cluster, ChooserRefs())) return false;
    LayoutTree();
    return true;
}

// Makes the directory through DOS and adds it to the tree. False when DOS
// refused or the new entry could not be added (the message is shown).
bool MakeSubdirectory(NodeRef parent, char* path, size_t length, const uint8_t* name11) {
    ProgramState& s = State();
    if (length == 0) {
        Tell(Msg::DirCannotAdd, kMessageColumn, true);
        return false;
    }
    AppendName(path, length, name11);
    if (!platform::Dos::MakeDirectory(path)) {
        Tell(Msg::DirCannotAdd, kMessageColumn, true);
        return false;
    }
    Chooser().treeChanged = true;
    uint8_t stored[11];
    std::memcpy(stored, name11, 11);
    StoredForm(stored);
    if (!AddMadeDirectory(parent, stored)) {
        // The directory exists but the tree could not take it: the next
        // service scans the disk again.
        s.runFlags |= kTreeStale;
        Tell(Msg::DirCannotAdd, kMessageColumn, true);
        return false;
    }
    s.runFlags |= kTreeStale;
    return true;
}

// The maintenance key lines on rows 22 to 24.
void ShowMaintenanceKeys() {
    const Attributes& a = State().attr;
    ClearRows(22, 24);
    ShowMessage(Msg::DirChooserHelp1, Pos(22, 5), a.bright);
    ShowMessage(Msg::DirMaintenanceMode, Pos(23, 7), a.bright);
    ShowMessage(Msg::DirMaintenanceKeys, Pos(24, 8), a.bright);
}

// F1 in maintenance mode: the selected sub-directory renamed in its entry.
Maintenance RenameSubdirectory() {
    ChooserState& c = Chooser();
    const TreeArea tree = LoadedTree();
    if (c.selected >= tree.Count()) {
        Tell(Msg::DirNoRenameRoot, kMessageColumn);
        return Maintenance::Continue;
    }
    const NodeRef node = c.selected;
    DirNode& n = Nodes(tree)[node];
    uint8_t name11[11];
    // The fields start with the node's name and extension.
    NodeName11(n, name11);
    if (name11[0] == kEntryE5Escape) name11[0] = kEntryDeleted;
    char path[kPathRoom];
    for (;;) {
        if (!EnterName(name11)) return Maintenance::Leave;
        // A name must begin with a character: a blank there is no name.
        if (name11[0] == ' ') {
            Beep();
            continue;
        }
        const size_t length = DirectoryPath(n.parent, path);
        if (length == 0) return Maintenance::Continue;
        AppendName(path, length, name11);
        const uint8_t kinds =
            uint8_t(FileAttribute::Hidden | FileAttribute::System | FileAttribute::Directory);
        if (!platform::Dos::FindFirst(path, kinds)) break;
        Tell(Msg::DirNameInUse, kMessageColumn, true);
        ClearCells(23, 0, 32);
        ClearCells(24, 0, 32);
    }

    // The node's own entry, read, renamed and written back.
    StoredForm(name11);
    uint32_t sector = 0, offset = 0;
    const ProgramState& s = State();
    const platform::FarPtr scratch = ScratchSector();
    if (!EntrySector(n.parent, n.entrySlot, &sector, &offset)) {
        Beep();
        return Maintenance::Continue;
    }
    if (!ReadSectors(s.selectedDrive, sector, 1, scratch)) ReturnToMenu();
    DirEntry& entry =
        RecordAt<DirEntry>(platform::Memory::Span(scratch, SectorBytes()).data() + offset);
    // The entry must still be this directory's (the disk may have been
    // changed under the program): a rename never writes over another entry.
    if (!IsDirectory(entry) || entry.startCluster != n.startCluster ||
        entry.name[0] == kEntryDeleted) {
        Beep();
        return Maintenance::Continue;
    }
    // The long name belongs to the old name: its slots in this sector go
    // in the same write, those in sectors before it are written first.
    const uint16_t parent = ParentCluster(n);
    const LongNameRun run = FindLongName(s.selectedDrive, parent, n.entrySlot, NameBytes(entry));
    DeleteLongName(s.selectedDrive, parent, n.entrySlot, run,
                   platform::Memory::Span(scratch, SectorBytes()));
    std::memcpy(NameBytes(entry), name11, 11);
    WriteSectors(s.selectedDrive, sector, 1, scratch);
    platform::Dos::FlushBuffers();
    State().runFlags |= kTreeStale;

    DisplayName(name11, n.name);
    RefreshListedPath();
    // DOS knows its current directory by its path: when the renamed
    // directory is on that path, DOS is told the path under the new name.
    if (c.dosCurrentKnown && c.dosCurrent < tree.Count() && IsAncestorOrSelf(node, c.dosCurrent)) {
        char dosPath[kPathRoom];
        if (DirectoryPath(c.dosCurrent, dosPath) > 0) platform::Dos::ChangeDirectory(dosPath);
    }
    DrawChooser();
    return Maintenance::Continue;
}

// F2: a sub-directory made below the selected directory.
Maintenance CreateDirectory() {
    ChooserState& c = Chooser();
    uint8_t name11[11];
    std::memset(name11, ' ', 11);
    if (!EnterName(name11)) return Maintenance::Leave;
    const NodeRef parent = c.selected < LoadedTree().Count() ? c.selected : kNoNode;
    char path[kPathRoom];
    const size_t length = DirectoryPath(parent, path);
    if (!MakeSubdirectory(parent, path, length, name11)) return Maintenance::Continue;
    BringSelectionIntoView();
    DrawChooser();
    return Maintenance::Continue;
}

// F3: the selected sub-directory removed, when it is empty.
Maintenance RemoveDirectory() {
    ChooserState& c = Chooser();
    ProgramState& s = State();
    const TreeArea tree = LoadedTree();
    if (c.selected >= tree.Count()) {
        Tell(Msg::DirCannotDeleteRoot, kRemoveColumn);
        return Maintenance::Continue;
    }
    const DirNode& n = Nodes(tree)[c.selected];
    if (n.firstChild < tree.Count()) {
        Tell(Msg::DirNotEmpty, kRemoveColumn);
        return Maintenance::Continue;
    }
    if (c.dosCurrentKnown && c.dosCurrent == c.selected) {
        Tell(Msg::DirCannotDeleteCurrent, kRemoveColumn);
        return Maintenance::Continue;
    }
    ClearRows(22, 24);
    ShowMessage(Msg::DirConfirmDelete, Pos(23, 26), s.attr.bright);
    ShowMessage(Msg::DirPressEscToExit, Pos(24, 34), s.attr.bright);
    for (;;) {
        const uint8_t answer = ReadKey().ascii;
        if (answer == 'Y' || answer == 'y') break;
        if (answer == Keys::kEsc) return Maintenance::Continue;
        Beep();
    }
    c.treeChanged = true;
    char path[kPathRoom];
    // The long name goes before DOS removes the entry (a stop in between
    // leaves the directory under its short name alone), and only when DOS
    // will remove it: when it holds nothing.
    const bool removable = DirectoryPath(c.selected, path) != 0 && !HoldsEntries(n.startCluster);
    if (removable) {
        uint8_t name11[11];
        NodeName11(n, name11);
        DropLongName(s.selectedDrive, ParentCluster(n), n.entrySlot, name11);
    }
    if (!removable || !platform::Dos::RemoveDirectory(path)) {
        Tell(Msg::DirNotEmpty, kRemoveColumn);
        return Maintenance::Continue;
    }
    s.runFlags |= kTreeStale;
    c.selected = RemoveNode(c.selected, ChooserRefs());
    RefreshListedPath();
    if (LoadedTree().Count() == 0) {
        s.listFlags &= uint8_t(~kHasSubdirs);
        s.currentDirCluster = 0;
        RefreshListedPath();
        return Maintenance::RootRemaining;
    }
    LayoutTree();
    BringSelectionIntoView();
    DrawChooser();
    return Maintenance::Continue;
}

// F4: DOS's current directory changed to the selected one.
Maintenance ChangeDosDirectory() {
    ChooserState& c = Chooser();
    char path[kPathRoom];
    if (DirectoryPath(c.selected, path) == 0 || !platform::Dos::ChangeDirectory(path)) {
        Tell(Msg::DirCannotChange, kMessageColumn);
        return Maintenance::Continue;
    }
    c.dosCurrent = c.selected < LoadedTree().Count() ? c.selected : kNoNode;
    c.dosCurrentKnown = true;
    DrawChooser();
    return Maintenance::Continue;
}

}  // namespace

void SubdirectoryMaintenance::ShowKeys() { ShowMaintenanceKeys(); }

Maintenance SubdirectoryMaintenance::Run(int key) {
    switch (key) {
        case 0: return RenameSubdirectory();
        case 1: return CreateDirectory();
        case 2: return RemoveDirectory();
        default: return ChangeDosDirectory();
    }
}

void AddSubdirectoryHere() {
    const ProgramState& s = State();
    uint8_t name11[11];
    std::memset(name11, ' ', 11);
    if (!EnterName(name11)) return;
    const NodeRef parent = NodeOfCluster(s.currentDirCluster);
    if (s.currentDirCluster != 0 && parent == kNoNode) {
        // The listed directory is not in the tree (a damaged disk): DOS
        // makes the directory, and the next service scans the disk.
        char path[kPathRoom];
        const size_t length = ListedPath(path);
        if (length > 0) AppendName(path, length, name11);
        if (length == 0 || !platform::Dos::MakeDirectory(path))
            Tell(Msg::DirCannotAdd, kMessageColumn, true);
        State().runFlags |= kTreeStale;
    } else {
        char path[kPathRoom];
        const size_t length = DirectoryPath(parent, path);
        MakeSubdirectory(parent, path, length, name11);
    }
    LoadDirectory(s.currentDirCluster);
}

}  // namespace quenbrix
