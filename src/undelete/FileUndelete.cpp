#include "undelete/FileUndelete.h"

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
#include "undelete/Messages.h"
#include "undelete/SubdirectoryUndelete.h"

namespace quenbrix {

namespace {

constexpr uint8_t kF2 = Keys::kF1 + 1, kF3 = Keys::kF1 + 2;

// The rows below the information line, where every step of the service
// draws its questions and messages.
void ClearWorkRows() { ClearRows(5, 24); }

bool IsFunctionKey(const Key& key, uint8_t scan) { return key.ascii == 0 && key.scan == scan; }

// Writes `value` right-aligned in `width` places (blanks before it); a
// value with more digits takes one more place, so that no digit is lost.
// Returns the places used.
uint8_t PutNumber(uint32_t value, char* at, uint8_t width) {
    if (value > 9999 && width < 5) width = 5;
    std::memset(at, ' ', width);
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(value, at, width);
    return width;
}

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
        if (IsFunctionKey(key, Keys::kF1)) return Choice::Automatic;
        if (IsFunctionKey(key, kF2)) return Choice::Manual;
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

void ShowChainInUse() {
    const Attributes& a = State().attr;
    ClearWorkRows();
    ShowMessage(Msg::UndeleteChainInUse, Pos(12, 20), a.normal);
    ShowMessage(Msg::PressAnyKeyToReturn, Pos(13, 20), a.normal);
    ReadKey();
}

void ShowFileUndeleted() {
    const Attributes& a = State().attr;
    ClearWorkRows();
    ShowMessage(Msg::UndeleteFileDone, Pos(12, 10), a.normal);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(12, 44), a.normal);
    ReadKey();
}

// Free clusters of the volume in the FAT in memory.
uint32_t FreeClusters() {
    uint32_t count = 0;
    const uint32_t limit = State().driveInfo.clusterLimit;
    for (uint32_t c = 2; c < limit; ++c)
        if (FatEntry(uint16_t(c)) == 0) ++count;
    return count;
}

// Rows 9 to 19 of the manual screen: the sector dump's heading and the
// first 160 bytes of a cluster's first sector as ten of its lines.
void ShowClusterDump(platform::FarPtr sector) {
    ShowDumpHeading(9);
    ShowDumpLines(platform::Memory::Span(sector, kDumpSectorBytes).data(), 0, 10, 10);
}

// The cluster-by-cluster screen.
class ManualScreen {
public:
    ManualScreen(DirEntry& entry, uint32_t needed, WorkView<ListedCluster> list)
        : entry_(entry), needed_(needed), list_(list) {}

    Recovery Run() {
        DrawFrame();
        uint32_t current = entry_.startCluster;
        for (;;) {
            const uint16_t offered = NextOfferedCluster(current, Chosen());
            ShowCluster(offered);
            ShowCount();
            for (bool next = false; !next;) {
                const Key key = ReadKey();
                if (key.ascii == Keys::kEsc) return Recovery::NotDone;
                const bool add = IsFunctionKey(key, Keys::kF1);
                if (add || IsFunctionKey(key, kF2)) {
                    if (offered == 0 || (add && count_ >= list_.size())) {
                        Beep();
                        continue;
                    }
                    if (add) list_[count_++] = ListedCluster{offered};
                    if (count_ >= needed_) return Save();
                    current = uint32_t(offered) + 1;
                    next = true;
                } else if (IsFunctionKey(key, kF3)) {
                    if (count_ > 0) return Save();
                    NeedOneCluster();
                } else {
                    Beep();
                }
            }
        }
    }

private:
    std::span<const ListedCluster> Chosen() const { return list_.span().first(count_); }

    void DrawFrame() {
        const Attributes& a = State().attr;
        ClearRows(5, 24);
        ShowMessage(Msg::UndeleteBoxTop, Pos(5, 0), a.normal);
        ShowMessage(Msg::UndeleteBoxCluster, Pos(6, 0), a.normal);
        ShowMessage(Msg::UndeleteDataArea, Pos(6, 21), a.normal);
        ShowMessage(Msg::UndeleteBoxSide, Pos(6, 79), a.normal);
        ShowMessage(Msg::UndeleteBoxNumber, Pos(7, 0), a.normal);
        ShowMessage(Msg::UndeleteBoxSide, Pos(7, 79), a.normal);
        ShowMessage(Msg::UndeleteManualKeys1, Pos(23, 5), a.bright);
        ShowMessage(Msg::UndeleteManualKeys2, Pos(24, 5), a.bright);
    }

    // Row 8 and the dump of the cluster offered, or the message that none
    // is left.
    void ShowCluster(uint16_t cluster) {
        const ProgramState& s = State();
        ClearRows(8, 19);
        if (cluster == 0) {
            ShowMessage(Msg::UndeleteNoFreeCluster, Pos(12, 20), s.attr.normal);
            return;
        }
        char number[5];
        const uint8_t width = PutNumber(cluster, number, 4);
        WriteText(Pos(8, 2), s.attr.normal, number, width);
        const uint32_t sector = ChainSector(cluster, 0);
        if (sector == ChainEnd || sector == ChainBad) return;
        ReadSectors(s.driveInfo.loadedDrive, sector, 1, ScratchSector());
        ShowClusterDump(ScratchSector());
    }

    // Row 21: "nnnn out of nnnn cluster(s) added to the file".
    void ShowCount() {
        const std::string_view text = MessageText(Msg::UndeleteClustersAdded);
        constexpr size_t kPlace = 4;  // "xxxx"
        constexpr size_t kBetween = sizeof(" out of ") - 1;
        char line[80];
        size_t n = PutNumber(count_, line, kPlace);
        std::memcpy(line + n, text.data() + kPlace, kBetween);
        n += kBetween;
        n += PutNumber(needed_, line + n, kPlace);
        const std::string_view rest = text.substr(kPlace + kBetween + kPlace);
        std::memcpy(line + n, rest.data(), rest.size());
        n += rest.size();
        ClearRows(21, 21);
        WriteText(Pos(21, 5), State().attr.normal, line, uint16_t(n));
    }

    void NeedOneCluster() {
        const Attributes& a = State().attr;
        Beep();
        ClearRows(21, 22);
        ShowMessage(Msg::UndeleteNeedOneCluster, Pos(21, 5), a.normal);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(22, 5), a.normal);
        ReadKey();
        ClearRows(21, 22);
        ShowCount();
    }

    Recovery Save() {
        entry_.name[0] = State().newName[0];
        entry_.startCluster = list_[0].number;
        entry_.size = ManualSize(entry_.size, count_);
        LinkChain(Chosen());
        WriteRecovery(entry_);
        return Recovery::Done;
    }

    DirEntry& entry_;
    uint32_t needed_;
    WorkView<ListedCluster> list_;
    uint32_t count_ = 0;
};

}  // namespace

bool AutomaticRecoveryPossible(const DirEntry& entry) {
    return entry.startCluster >= 2 && entry.startCluster < State().driveInfo.clusterLimit &&
           FatEntry(entry.startCluster) == 0;
}

uint32_t ClustersNeeded(uint32_t size) {
    const uint32_t clusters = ClustersUsed(size);
    return clusters > 0 ? clusters : 1;
}

bool AutomaticChainFits(uint16_t start, uint32_t needed) {
    const DirEntry probe = [&] {
        DirEntry e{};
        e.startCluster = start;
        return e;
    }();
    if (!AutomaticRecoveryPossible(probe)) return false;
    const uint32_t limit = State().driveInfo.clusterLimit;
    uint32_t cluster = start;
    for (uint32_t have = 1; have < needed; ++have) {
        cluster = cluster + 1 < limit ? NextFreeCluster(uint16_t(cluster + 1)) : 0;
        if (cluster == 0) return false;
    }
    return true;
}

uint16_t NextOfferedCluster(uint32_t current, std::span<const ListedCluster> chosen) {
    const uint32_t limit = State().driveInfo.clusterLimit;
    auto taken = [&](uint32_t c) {
        for (const ListedCluster& k : chosen)
            if (k.number == c) return true;
        return false;
    };
    // From `current` to the end of the volume, then once more from the start.
    const uint32_t starts[2] = {current < 2 ? 2 : current, 2};
    for (uint32_t from : starts) {
        for (uint32_t c = from; c < limit; ++c) {
            c = NextFreeCluster(uint16_t(c));
            if (c == 0) break;
            if (!taken(c)) return uint16_t(c);
        }
    }
    return 0;
}

void LinkChain(std::span<const ListedCluster> clusters) {
    for (size_t i = 0; i + 1 < clusters.size(); ++i)
        SetFatEntry(clusters[i].number, clusters[i + 1].number);
    if (!clusters.empty()) SetFatEntry(clusters.back().number, EndOfChainValue());
}

uint32_t ManualSize(uint32_t oldSize, uint32_t clusterCount) {
    const DriveParameters& b = State().driveInfo.boot;
    const uint64_t bytes = uint64_t(clusterCount) * b.sectorsPerCluster * b.bytesPerSector;
    return bytes < oldSize ? uint32_t(bytes) : oldSize;
}

void WriteRecovery(const DirEntry& entry) {
    ProgramState& s = State();
    const DriveInfo& info = s.driveInfo;
    s.runFlags |= kTreeStale;
    WriteFat();
    const uint32_t bps = info.boot.bytesPerSector;
    const uint32_t offset = uint32_t(reinterpret_cast<const uint8_t*>(&entry) -
                                     reinterpret_cast<const uint8_t*>(DirFirst()));
    const uint32_t index = offset / bps;
    const uint32_t sector = s.currentDirCluster == 0 ? info.rootDirSector + index
                                                     : ChainSector(s.currentDirCluster, index);
    // The directory was read along this chain, so the sector is there.
    if (sector == ChainEnd || sector == ChainBad) return;
    WriteSectors(info.loadedDrive, sector, 1, WorkAt(s.dirStart + index * bps));
}

Recovery RecoverAutomatically(DirEntry& entry, uint32_t clustersNeeded) {
    if (!AutomaticChainFits(entry.startCluster, clustersNeeded)) {
        ShowChainInUse();
        return Recovery::NotDone;
    }
    uint16_t cluster = entry.startCluster;
    for (uint32_t have = 1; have < clustersNeeded; ++have) {
        const uint16_t next = NextFreeCluster(uint16_t(cluster + 1));
        SetFatEntry(cluster, next);
        cluster = next;
    }
    SetFatEntry(cluster, EndOfChainValue());
    entry.name[0] = State().newName[0];
    WriteRecovery(entry);
    return Recovery::Done;
}

Recovery RecoverManually(DirEntry& entry) {
    ProgramState& s = State();
    const uint32_t needed = ClustersNeeded(entry.size);
    // The list never holds more clusters than are free.
    const uint32_t free = FreeClusters();
    const uint32_t room = needed < free ? needed : free > 0 ? free : 1;
    const uint32_t keep = s.freePointer;
    std::optional<WorkView<ListedCluster>> list = Reserve<ListedCluster>(room);
    if (!list) {
        ClearWorkRows();
        ShowMessage(Msg::NotEnoughMemoryForDisk, Pos(12, 20), s.attr.normal);
        ShowMessage(Msg::PressAnyKeyToReturn, Pos(13, 20), s.attr.normal);
        ReadKey();
        return Recovery::NotDone;
    }
    ManualScreen screen(entry, needed, *list);
    const Recovery result = screen.Run();
    s.freePointer = keep;
    return result;
}

void UndeleteService() {
    ProgramState& s = State();
    const bool subdirectories = s.serviceMode == uint8_t(ServiceMode::SubDirectory);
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
        s.runFlags |= kPathLineShort;
        ShowPathLine();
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
