/*
 * Formats diskettes through the diskette BIOS and writes an empty file system onto them. The user
 * picks one of the layouts in kLayouts from a menu whose ring of choices depends on the drive's
 * kind. Every track side is then formatted and verified, and sectors that fail are collected as
 * (track, head, sector) triples. The FAT image marks the clusters holding those sectors bad. Both
 * FAT copies and the empty root go out first, then the optional label, and the boot sector last,
 * followed by optional hidden placeholder files and a space summary. FormatRun keeps one session's
 * state from diskette to diskette, while the free builder functions only fill buffers.
 */
#include "diskservices/Format.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "disk/DisketteBios.h"
#include "disk/DriveLayout.h"
#include "disk/ErrorReport.h"
#include "disk/FileOps.h"
#include "disk/SectorIo.h"
#include "diskservices/Messages.h"
#include "diskservices/TrackBuffers.h"
#include "platform/Bios.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Menu.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

using platform::FarPtr;

// The boot sector template: the start-up program assembled at build time.
constexpr uint8_t kBootTemplate[] = {
#include "diskservices/BootSector.inc"
};
// One sector exactly: BuildBootSector copies the template whole into a 512-byte sector buffer.
static_assert(sizeof(kBootTemplate) == 512);
// 0xEB is the x86 short jump; its displacement byte plus the jump's own two bytes must land on the
// start-up program's offset.
static_assert(kBootTemplate[0] == 0xEB && kBootTemplate[1] + 2 == BootProgram::kProgram,
              "the template's jump must reach the program");
// The 0x55 0xAA pair that ends a bootable sector.
static_assert(kBootTemplate[510] == 0x55 && kBootTemplate[511] == 0xAA);

// Indexed by FormatId through LayoutOf. The 360K row, for example, has 2 heads x 9 sectors x 40
// tracks, 720 sectors of 512 bytes.
constexpr FormatLayout kLayouts[] = {
    // media heads sectors tracks FAT root cluster
    {0xFD, 2, 9, 40, 2, 7, 2},    // 360K
    {0xFF, 2, 8, 40, 1, 7, 2},    // 320K
    {0xFC, 1, 9, 40, 2, 4, 1},    // 180K
    {0xFE, 1, 8, 40, 1, 4, 1},    // 160K
    {0xF9, 2, 15, 80, 7, 14, 1},  // 1.2M
    {0xF9, 2, 9, 80, 3, 7, 2},    // 720K
    {0xF0, 2, 18, 80, 9, 14, 1},  // 1.44M
};
// One row per format, so LayoutOf can index the table directly by the id.
static_assert(std::size(kLayouts) == size_t(FormatId::Count));

constexpr uint8_t kBlankLabel[11] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// The FAT12 value that marks a cluster bad, written into 12-bit entries by BuildFatImage.
constexpr uint16_t kBadCluster = 0xFF7;
// Ends the bad-sector list; it takes a (track, head) pair's place, which no real entry can equal
// because tracks stay below 80 and heads below 2.
constexpr uint16_t kListEnd = 0xFFFF;
// The filler buffer's size and the size of every block written to a placeholder file.
constexpr uint32_t kFillerBytes = 1024;
constexpr FileAttribute kLabelAttributes = FileAttribute::VolumeLabel | FileAttribute::Archive;

// Little-endian, as FAT entries and boot record fields are stored.
void Put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// (track, head, sector from 1) of a logical sector.
struct Chs {
    uint8_t track, head, sector;
};
// Logical to physical. For example, on 1.44M (18 sectors, 2 heads) sector 19 gives track 19 / 36 =
// 0, head 19 / 18 % 2 = 1 and sector 19 % 18 + 1 = 2.
Chs ToChs(const FormatLayout& l, uint16_t sector) {
    return {uint8_t(sector / (l.sectorsPerTrack * l.heads)),
            uint8_t(sector / l.sectorsPerTrack % l.heads), uint8_t(sector % l.sectorsPerTrack + 1)};
}

// ---------------------------------------------------------------- choices

// A choice of the menu: its label, and its description (shown while it is
// highlighted), which begins with the arrows that join it to the label.
struct ChoiceText {
    FormatId id;
    MessageId label;
    uint8_t row;
    uint8_t descriptionColumn;
    MessageId description;
    // When present, this line is also what ShownDescription returns for the progress screen.
    std::optional<MessageId> secondLine;  // at (row + 1, 20)
};

// The 3.5-inch choices reuse rows 9 and 10. Only one group is ever joined into the ring for a
// drive, so the two groups never share a ring.
constexpr ChoiceText kChoices[] = {
    {FormatId::K360, Msg::Format360, 9, 14, Msg::Format360Text, {}},
    {FormatId::K320, Msg::Format320, 10, 14, Msg::Format320Text, {}},
    {FormatId::K180, Msg::Format180, 11, 14, Msg::Format180Text, {}},
    {FormatId::K160, Msg::Format160, 12, 14, Msg::Format160Text, {}},
    {FormatId::M12, Msg::Format12, 13, 14, Msg::Format12Text, Msg::Format12Text2},
    {FormatId::K720, Msg::Format720, 9, 14, Msg::Format720Text, {}},
    {FormatId::M144, Msg::Format144, 10, 15, Msg::Format144Text, {}},
};
constexpr size_t kChoiceCount = std::size(kChoices);
// Checked at compile time because ShowChoices turns a menu item's action (its index) straight back
// into kChoices and LayoutOf entries.
constexpr bool InFormatOrder() {
    for (size_t i = 0; i < kChoiceCount; ++i)
        if (kChoices[i].id != FormatId(i)) return false;
    return kChoiceCount == size_t(FormatId::Count);
}
static_assert(InFormatOrder(), "a choice's place is its format's number");

// The menu of the formats, one item per choice; which of them the ring
// joins depends on the drive. Its items point at its own texts, so it is
// built in place and never copied.
struct ChoiceMenu {
    std::array<MenuItem, kChoiceCount> items{};
    std::array<std::array<MenuText, 3>, kChoiceCount> texts{};

    // Each item gets its label at column 10 and its description on the same row, plus the optional
    // second line. Its action is its own index.
    ChoiceMenu() {
        for (size_t i = 0; i < kChoiceCount; ++i) {
            const ChoiceText& c = kChoices[i];
            auto& t = texts[i];
            t[0] = ItemText(c.label, Pos(c.row, 10));
            t[1] = ItemText(c.description, Pos(c.row, c.descriptionColumn));
            uint8_t count = 2;
            if (c.secondLine) t[count++] = ItemText(*c.secondLine, Pos(uint8_t(c.row + 1), 20));
            items[i].action = uint16_t(i);
            items[i].textCount = count;
            items[i].texts = t.data();
        }
    }
    // Copying is deleted because items[i].texts points into this object's own texts array, so a
    // copy's items would point back into the original.
    ChoiceMenu(const ChoiceMenu&) = delete;
    ChoiceMenu& operator=(const ChoiceMenu&) = delete;

    MenuItem& ItemOf(FormatId id) { return items[size_t(id)]; }

    // Joins the choices into the ring Down and Up go round.
    void LinkRing(std::initializer_list<FormatId> ring) {
        const FormatId* ids = ring.begin();
        const size_t n = ring.size();
        for (size_t i = 0; i < n; ++i) {
            MenuItem& item = ItemOf(ids[i]);
            item.down = &ItemOf(ids[(i + 1) % n]);
            item.up = &ItemOf(ids[(i + n - 1) % n]);
        }
    }
};

// Follows down links from start until it comes back to start or hits a null link. It lets a
// highlight kept from the previous diskette be reused only if it is still in the current ring.
bool InRing(const MenuItem* start, const MenuItem* wanted) {
    const MenuItem* walk = start;
    do {
        if (walk == wanted) return true;
        walk = walk->down;
    } while (walk && walk != start);
    return false;
}

// The text shown under "Drive x is being formatted.": the description
// without the arrows, or its second line when it has one.
std::string_view ShownDescription(const ChoiceText& c) {
    if (c.secondLine) return MessageText(*c.secondLine);
    std::string_view text = MessageText(c.description);
    // Strips the leading arrow characters one at a time until any other character appears.
    while (!text.empty() && (text[0] == '\x11' || text[0] == '\xC4' || text[0] == '\x10'))
        text.remove_prefix(1);
    return text;
}

// ---------------------------------------------------------------- screen

// "Track 0 bad, disk unusable." and back to the main menu after a key.
[[noreturn]] void TrackZeroBad() {
    // Called for every failure in the system area (a bad sector on track 0, or a failed write of
    // the boot sector, FAT, root or label), not only by the verify pass. It never returns.
    ClearRows(4, 22);
    ShowMessage(Msg::Track0Bad, Pos(15, 10), State().attr.normal);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(16, 10), State().attr.normal);
    ReadKey();
    ReturnToMenu();
}

// ---------------------------------------------------------------- memory

// The places Format works in, in the WorkBuffer. Every buffer that a BIOS
// call reads or fills lies within one 64 KB physical page.
struct FormatArea {
    WorkView<uint8_t> sector;   // 512 bytes: boot sector, label sector
    WorkView<uint8_t> root;     // 512 bytes: the empty root directory sector
    WorkView<uint8_t> fat;      // sectorsPerFat x 512 bytes
    WorkView<uint8_t> filler;   // 1,024 bytes of the system placeholder files
    WorkView<uint8_t> badList;  // 3 bytes per bad sector, then 0xFFFF
};

// A fixed-extent view of a buffer's first 512 bytes, the form the sector builders take.
std::span<uint8_t, 512> WholeSector(const WorkView<uint8_t>& view) {
    return std::span<uint8_t, 512>(view.Part(0, 512).data(), 512);
}

// Taken anew for every diskette, because the layout decides the FAT's size. badList has three
// bytes for each sector of the layout plus the two-byte end marker, so it holds even a diskette on
// which every sector fails.
FormatArea TakeFormatArea(const FormatLayout& layout) {
    FormatArea area;
    area.sector = TakeDmaBuffer(512);
    area.root = TakeDmaBuffer(512);
    area.fat = TakeDmaBuffer(uint32_t(layout.sectorsPerFat) * 512);
    area.filler = TakeDmaBuffer(kFillerBytes);
    area.badList = TakeDmaBuffer(uint32_t(layout.totalSectors()) * 3 + 2);
    return area;
}

// ---------------------------------------------------------------- the run

enum class TrackResult { Done, Stopped };

// One Format session. The highlight survives from one diskette to the next, so the following menu
// opens on the last choice while that choice is still offered.
class FormatRun {
public:
    void Run();

private:
    bool ShowChoices();
    TrackResult FormatTracks();
    void SetMediaType();
    void FormatOneTrack(uint8_t track, uint8_t head);
    void VerifyOneTrack(uint8_t track, uint8_t head);
    void WriteStructure();
    uint8_t WriteLogical(uint16_t sector, uint8_t count, FarPtr buffer);
    void WriteBootSector();
    bool AskLabel();
    bool AskSystemFiles();
    void ReserveSystemFiles();
    void CreatePlaceholder(char letter, const char* name, int blocks);
    bool ShowSummary();

    uint8_t drive_ = 0;
    uint8_t letter_ = 'A';
    bool threeInch_ = false;
    bool highCapacity_ = false;
    // Built in place and never copied; see ChoiceMenu.
    ChoiceMenu choices_;
    const MenuItem* highlighted_ = nullptr;
    const ChoiceText* choice_ = nullptr;
    FormatLayout layout_{};
    FormatArea area_{};
    uint32_t badCount_ = 0;  // entries in the bad-sector list
    // Distinct clusters marked bad, counted by BuildFatImage and used by ShowSummary.
    uint16_t badClusters_ = 0;
    // Set only after both placeholder files are written; it adds their bytes to the summary.
    bool systemFiles_ = false;
};

void FormatRun::Run() {
    ProgramState& s = State();
    drive_ = s.selectedDrive;
    letter_ = s.selectedDriveLetter;
    ServiceHeader(MessageText(Msg::FormatTitle));
    PlaceSectorIdTable();
    ReleaseWorkBuffer();

    // The drive check is repeated for each diskette.
    for (;;) {  // one diskette after the other
        const uint16_t equipment = platform::Bios::EquipmentList();
        // Bits 6 and 7 of the BIOS equipment word hold the diskette drive count minus one. A value
        // of 1 there gives 2 drives, so drive numbers 0 and 1 are accepted.
        const uint8_t drives = uint8_t(((equipment >> 6) & 3) + 1);
        if (drive_ >= drives) {
            ShowMessage(Msg::InvalidDrive, Pos(8, 16), s.attr.bright);
            ShowMessage(Msg::PressAnyKeyToContinue, Pos(10, 16), s.attr.bright);
            ReadKey();
            return;
        }
        if (!ShowChoices()) return;

        ClearRows(6, 21);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(6, 10), s.attr.normal);
        if (ReadKey().ascii == Keys::kEsc) return;
        ClearRows(4, 21);
        ShowWithLetter(Msg::BeingFormatted, Pos(10, 10), s.attr.normal, 6, letter_);
        WriteText(Pos(11, 10), s.attr.normal, ShownDescription(*choice_));

        area_ = TakeFormatArea(layout_);
        // If Esc stops the track pass, the diskette is left partly formatted, its space is
        // released, and the menu comes back for another try.
        if (FormatTracks() == TrackResult::Stopped) {
            ReleaseServiceSpace();
            continue;
        }
        // Uses the bad list that the track pass just ended with its marker, so it must come after
        // FormatTracks.
        WriteStructure();
        // The boot sector goes last, after the label: until then the
        // diskette is plainly unformatted, never a damaged volume.
        const bool labelled = AskLabel();
        WriteBootSector();
        // The boot sector is written even when Esc left the label question; only the system
        // question and the summary are then skipped.
        if (!labelled || !AskSystemFiles() || !ShowSummary()) return;
        ReleaseServiceSpace();
    }
}

// Start steps 4 to 6: the screen, the drive's kind and the choice.
bool FormatRun::ShowChoices() {
    ProgramState& s = State();
    ClearRows(4, 22);
    ShowWithLetter(Msg::AboutToBeFormatted, Pos(4, 10), s.attr.normal, 6, letter_);
    ShowMessage(Msg::ChooseFormatting, Pos(6, 10), s.attr.normal);
    ShowMessage(Msg::PressEnterToBegin, Pos(7, 10), s.attr.normal);
    ShowMessage(Msg::DiskPressEscToExit, Pos(24, 10), s.attr.bright);

    // Runs before the drive kind and capacity are asked for.
    SetupDisketteParams();
    threeInch_ = IsThreeInchType(DisketteDriveType(drive_));
    highCapacity_ = IsHighCapacityDrive(drive_);
    MenuItem* first;
    if (threeInch_) {
        // A 3.5" drive takes only its own formats; 1.44M only in a 1.44M drive.
        if (DisketteDriveType(drive_) == 4) choices_.LinkRing({FormatId::K720, FormatId::M144});
        else choices_.LinkRing({FormatId::K720});
        first = &choices_.ItemOf(FormatId::K720);
    } else {
        if (highCapacity_)
            choices_.LinkRing(
                {FormatId::K360, FormatId::K320, FormatId::K180, FormatId::K160, FormatId::M12});
        else choices_.LinkRing({FormatId::K360, FormatId::K320, FormatId::K180, FormatId::K160});
        first = &choices_.ItemOf(FormatId::K360);
    }
    // The first item of the ring is used when nothing is highlighted yet or the old highlight is
    // outside this drive's ring.
    if (!highlighted_ || !InRing(first, highlighted_)) highlighted_ = first;

    const MenuOutcome outcome = RunMenu(highlighted_);
    if (outcome.result != MenuResult::Chosen) return false;
    highlighted_ = outcome.item;
    // The action is the item's index, which InFormatOrder ties to both kChoices and kLayouts.
    choice_ = &kChoices[highlighted_->action];
    layout_ = LayoutOf(choice_->id);

    s.driveInfo.boot.mediaDescriptor = layout_.media;
    // Both the sector count and its gap come from the chosen layout.
    SetFormatParams(layout_.sectorsPerTrack, FormatGap(layout_.sectorsPerTrack));
    return true;
}

// On the AT: the media type for the chosen format (by tracks and sectors
// on a 3.5" drive), three attempts, then one more after each Retry.
void FormatRun::SetMediaType() {
    if (!(State().runFlags & kAtMachine)) return;
    // Type 3 for the 15-sector format, 2 for any other format in a high-capacity drive, and 1
    // otherwise. On a 3.5-inch drive the geometry call is used instead and this value goes unused.
    const uint8_t type = layout_.sectorsPerTrack == 15 ? 3 : highCapacity_ ? 2 : 1;
    auto set = [&](int attempts) {
        return threeInch_
                   ? SetFormatGeometry(drive_, layout_.tracks, layout_.sectorsPerTrack, attempts)
                   : SetFormatMediaType(drive_, type, attempts);
    };
    uint8_t status = set(kDisketteAttempts);
    // The first call gets the full number of attempts; each call after a reported error gets one.
    while (status != 0) {
        ErrorReport(ErrorClass::DisketteBios, status);
        status = set(1);
    }
}

TrackResult FormatRun::FormatTracks() {
    SetMediaType();
    badCount_ = 0;
    // Tracks are the outer loop and heads the inner one, so the bad list comes out in logical
    // sector order. BuildFatImage's cluster count relies on that order.
    for (uint8_t track = 0; track < layout_.tracks; ++track) {
        for (uint8_t head = 0; head < layout_.heads; ++head) {
            // Checked before each track side, so Esc never interrupts a BIOS call.
            if (EscPressed()) return TrackResult::Stopped;
            PrepareSectorIds(track, head, layout_.sectorsPerTrack);
            FormatOneTrack(track, head);
            VerifyOneTrack(track, head);
        }
    }
    // The two-byte end marker follows the last triple; BuildFatImage stops at it.
    area_.badList[badCount_ * 3] = uint8_t(kListEnd);
    area_.badList[badCount_ * 3 + 1] = uint8_t(kListEnd >> 8);
    return TrackResult::Done;
}

void FormatRun::FormatOneTrack(uint8_t track, uint8_t head) {
    // Formats the whole side with the sector IDs that PrepareSectorIds just wrote for it.
    const TrackAccess access{drive_, track, head, 1, 1, SectorIdTable()};
    uint8_t status = DisketteCall(TrackOp::Format, access, ParamTable::Private);
    while (status != 0) {
        ErrorReport(ErrorClass::DisketteBios, status);
        status = DisketteCall(TrackOp::Format, access, ParamTable::Private, 1);
    }
}

void FormatRun::VerifyOneTrack(uint8_t track, uint8_t head) {
    const uint8_t sectors = layout_.sectorsPerTrack;
    // The whole track is verified in one call first; each sector is tried alone only when that
    // call fails.
    if (DisketteCall(TrackOp::Verify, {drive_, track, head, 1, sectors, {}}, ParamTable::Private) ==
        0)
        return;
    for (uint8_t sector = 1; sector <= sectors; ++sector) {
        if (DisketteCall(TrackOp::Verify, {drive_, track, head, sector, 1, {}}, ParamTable::Private,
                         1) == 0)
            continue;
        // Track 0 holds the boot sector, both FATs and the root. On 360K, for example, those are 1
        // + 2 x 2 + 7 = 12 sectors, which spread over both heads of track 0. That is why a bad
        // sector on either head ends the run.
        if (track == 0) TrackZeroBad();
        const WorkView<uint8_t> entry = area_.badList.Part(badCount_ * 3, 3);
        entry[0] = track;
        entry[1] = head;
        entry[2] = sector;
        ++badCount_;
    }
}

// Writes `count` sectors from logical sector `sector` on, a track at a time
// (the FAT copies of a 1.44M diskette run over into the second side).
uint8_t FormatRun::WriteLogical(uint16_t sector, uint8_t count, FarPtr buffer) {
    while (count > 0) {
        const Chs at = ToChs(layout_, sector);
        // Never past the end of the current track side: this counts the sectors left on the side
        // from at.sector on.
        uint8_t n = uint8_t(layout_.sectorsPerTrack - at.sector + 1);
        if (n > count) n = count;
        const uint8_t status = DisketteCall(
            TrackOp::Write, {drive_, at.track, at.head, at.sector, n, buffer}, ParamTable::Private);
        if (status != 0) return status;
        sector = uint16_t(sector + n);
        count = uint8_t(count - n);
        // Moves on by the bytes just written, 512 per sector.
        buffer = buffer + uint32_t(n) * 512;
    }
    return 0;
}

void FormatRun::WriteBootSector() {
    BuildBootSector(MakeBootRecord(layout_), WholeSector(area_.sector));
    if (WriteLogical(0, 1, area_.sector.far()) != 0) TrackZeroBad();
}

void FormatRun::WriteStructure() {
    ProgramState& s = State();
    const BootRecord record = MakeBootRecord(layout_);
    // The drive state is set to the new diskette's layout, and the loaded tree is flagged stale.
    s.driveInfo.boot = DriveParameters(record.params);  // a diskette: 16-bit counts
    s.driveInfo.dosMediaByte = layout_.media;
    s.driveInfo.loadedDrive = drive_;
    ComputeDerivedValues(s.driveInfo);
    s.runFlags |= kTreeStale;

    const uint32_t fatBytes = uint32_t(layout_.sectorsPerFat) * 512;
    // Passes the triples together with their end marker, which is why the span is badCount_ * 3 +
    // 2 bytes long.
    badClusters_ = BuildFatImage(layout_, area_.badList.Part(0, badCount_ * 3 + 2).span(),
                                 area_.fat.Part(0, fatBytes).span());
    for (uint8_t copy = 0; copy < 2; ++copy) {
        // The copies follow the one reserved boot sector. On 360K, with 2 sectors per FAT, they
        // start at sectors 1 and 3.
        const uint16_t first = uint16_t(1 + copy * layout_.sectorsPerFat);
        if (WriteLogical(first, layout_.sectorsPerFat, area_.fat.far()) != 0) TrackZeroBad();
    }
    BuildRootSector(WholeSector(area_.root));
    // The same empty sector image goes to every root sector.
    for (uint8_t i = 0; i < layout_.rootSectors; ++i)
        if (WriteLogical(uint16_t(layout_.firstRootSector() + i), 1, area_.root.far()) != 0)
            TrackZeroBad();
}

// The volume label, written over the first root directory sector. False
// when the user leaves with Esc (the diskette stays without a label).
bool FormatRun::AskLabel() {
    ProgramState& s = State();
    ClearRows(4, 21);
    ShowMessage(Msg::EnterVolumeLabel, Pos(10, 10), s.attr.normal);
    ShowCursor();
    std::memset(s.fieldBuffer, ' ', 11);
    s.fieldPosition = Pos(10, 38);
    s.fieldLength = 11;
    s.inputFilter = kNameField;
    for (;;) {
        const FieldEnd end = EditField(0);
        if (end.result == kInputEsc) {
            HideCursor();
            return false;
        }
        // A label may not begin with a blank (disk checkers take it for an
        // invalid one): refused like a key, the entry kept for correction.
        // All blanks is no label at all.
        if (end.result == kInputEnter &&
            (s.fieldBuffer[0] != ' ' || std::memcmp(s.fieldBuffer, kBlankLabel, 11) == 0))
            break;
        Beep();  // Up, a function key, or a leading blank
    }
    HideCursor();
    s.inputFilter = 0;
    uint8_t label[11];
    // Lowercase letters are uppercased; any other character is kept as typed.
    for (int i = 0; i < 11; ++i) {
        uint8_t c = uint8_t(s.fieldBuffer[i]);
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
        label[i] = c;
    }
    // An all-blank entry writes no label, but it still counts as an answer, so the format goes on.
    if (std::memcmp(label, kBlankLabel, 11) == 0) return true;

    const platform::Dos::Date date = platform::Dos::GetDate();
    const platform::Dos::Time time = platform::Dos::GetTime();
    // DOS date and time packing: year - 1980 in bits 9-15, month in 5-8, day in 0-4; hour in
    // 11-15, minute in 5-10, seconds left 0. For 14:30 that gives 14 x 2048 + 30 x 32 = 29,632.
    const uint16_t dosDate = uint16_t((date.year - 1980) << 9 | date.month << 5 | date.day);
    const uint16_t dosTime = uint16_t(time.hour << 11 | time.minute << 5);
    BuildLabelSector(label, dosDate, dosTime, WholeSector(area_.sector));
    // Overwrites the first root sector that WriteStructure wrote empty.
    if (WriteLogical(layout_.firstRootSector(), 1, area_.sector.far()) != 0) TrackZeroBad();
    return true;
}

// The system file question. False when the user leaves with Esc.
bool FormatRun::AskSystemFiles() {
    ProgramState& s = State();
    static constexpr MessageId kQuestion[] = {Msg::Bootable1, Msg::Bootable2, Msg::Bootable3,
                                              Msg::Bootable4, Msg::Bootable5, Msg::Bootable6};
    ClearRows(4, 22);
    ShowMessage(kQuestion[0], Pos(6, 8), s.attr.normal);
    for (uint8_t i = 1; i < 6; ++i)
        ShowMessage(kQuestion[i], Pos(uint8_t(7 + i), 8), s.attr.normal);
    systemFiles_ = false;
    for (;;) {
        const Key key = ReadKey();
        if (key.ascii == Keys::kEsc) return false;
        // Setting bit 5 folds an uppercase letter to lowercase, so Y, y, N and n all match.
        const uint8_t c = uint8_t(key.ascii | 0x20);
        if (c == 'n') return true;
        if (c == 'y') {
            ReserveSystemFiles();
            return true;
        }
        Beep();
    }
}

void FormatRun::CreatePlaceholder(char letter, const char* name, int blocks) {
    ProgramState& s = State();
    char path[16] = {letter, ':', '\\'};
    // The path holds 16 bytes; at most 12 name characters are copied and the last byte stays zero
    // from the initializer. A name such as "IBMBIO.COM" (10 characters) fits.
    std::strncpy(path + 3, name, sizeof(path) - 4);
    s.targetHandle = CreateFile(path, uint8_t(FileAttribute::Hidden | FileAttribute::System));
    // Each block writes the whole filler buffer, kFillerBytes bytes.
    for (int i = 0; i < blocks; ++i) WriteFile(s.targetHandle, kFillerBytes, area_.filler.far());
    CloseFile(s.targetHandle);
    s.targetHandle = 0;
}

void FormatRun::ReserveSystemFiles() {
    ShowMessage(Msg::ReservingSystemSpace, Pos(16, 8), State().attr.selectBlink);
    const std::string_view text = MessageText(Msg::SpaceIntentionallyBlank);
    // 1,024 / 32 gives 32 lines, each 30 characters of the message followed by the bytes 0x0A
    // 0x0D. The message must have at least 30 characters.
    for (uint32_t i = 0; i < kFillerBytes / 32; ++i) {
        const WorkView<uint8_t> line = area_.filler.Part(i * 32, 32);
        for (uint32_t c = 0; c < 30; ++c) line[c] = uint8_t(text[c]);
        line[30] = 0x0A;
        line[31] = 0x0D;
    }
    // 11 blocks make 11,264 bytes; the second file's 30 blocks make 30,720.
    CreatePlaceholder(char(letter_), "IBMBIO.COM", 11);
    CreatePlaceholder(char(letter_), "IBMDOS.COM", 30);
    systemFiles_ = true;
}

// The summary. False when the user leaves with Esc.
bool FormatRun::ShowSummary() {
    ProgramState& s = State();
    // Computed from the layout and the bad-cluster count, not asked from DOS.
    const SpaceSummary sum = Summarize(layout_, badClusters_, systemFiles_);
    ClearRows(4, 22);
    auto line = [&](uint8_t row, uint32_t value, MessageId text) {
        char field[8];
        std::memset(field, ' ', sizeof field);
        s.iteratorFlags |= kZeroSuppress;
        FormatDecimal(value, field, sizeof field);
        WriteText(Pos(row, 8), s.attr.normal, field, sizeof field);
        ShowMessage(text, Pos(row, 17), s.attr.normal);
    };
    // Without system files, row 11 stays empty and the total moves down to row 12.
    if (systemFiles_) {
        line(11, sum.total, Msg::BytesTotal);
        line(12, sum.system, Msg::BytesSystem);
    } else {
        line(12, sum.total, Msg::BytesTotal);
    }
    line(13, sum.bad, Msg::BytesBad);
    line(14, sum.available, Msg::BytesAvailable);
    ShowMessage(Msg::FormatComplete, Pos(15, 10), s.attr.normal);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(16, 10), s.attr.normal);
    return ReadKey().ascii != Keys::kEsc;
}

}  // namespace

// ---------------------------------------------------------------- tables

const FormatLayout& LayoutOf(FormatId id) { return kLayouts[size_t(id)]; }

// The BIOS parameter block for the layout, with 512-byte sectors, one reserved sector, two FATs
// and no hidden sectors. The CHS positions of the root and of the data area, and the logical first
// data sector, are computed with ToChs and passed along so the start-up program can find them.
BootRecord MakeBootRecord(const FormatLayout& l) {
    BootRecord r{};
    std::memcpy(r.params.oemName, "Quenbrix", 8);
    r.params.bytesPerSector = 512;
    r.params.sectorsPerCluster = l.sectorsPerCluster;
    r.params.reservedSectors = 1;
    r.params.fatCount = 2;
    r.params.rootEntries = l.rootEntries();
    r.params.totalSectors = l.totalSectors();
    r.params.mediaDescriptor = l.media;
    r.params.sectorsPerFat = l.sectorsPerFat;
    r.params.sectorsPerTrack = l.sectorsPerTrack;
    r.params.heads = l.heads;
    r.params.hiddenSectors = 0;
    const Chs root = ToChs(l, l.firstRootSector());
    const Chs data = ToChs(l, l.firstDataSector());
    r.rootTrack = root.track;
    r.rootHead = root.head;
    r.rootSector = root.sector;
    r.dataTrack = data.track;
    r.dataHead = data.head;
    r.dataSector = data.sector;
    r.firstDataSector = l.firstDataSector();
    return r;
}

// The template is copied first and the record's fields are then laid over it, so every byte not
// set here comes from the template.
void BuildBootSector(const BootRecord& r, std::span<uint8_t, 512> out) {
    std::copy(std::begin(kBootTemplate), std::end(kBootTemplate), out.begin());
    RecordAt<BootSector>(out.data()).parameters = r.params;
    // The parameter table the start-up program reads with: the BIOS's,
    // except the last sector number (room for the longest track, 15 sectors
    // of the 1.2M format; the 18 of 1.44M where that is offered) and the
    // head settle time.
    uint8_t* params = out.data() + BootProgram::kParamOverrides;
    // Eleven bytes are cleared, and only two are then set: the last sector number and the head
    // settle time.
    std::memset(params, 0, 11);
    // At least 15, so a 9-sector layout stores 15 and 1.44M stores 18.
    params[4] = std::max<uint8_t>(15, uint8_t(r.params.sectorsPerTrack));
    params[9] = 0x01;
    uint8_t* at = out.data() + BootProgram::kRootLocation;
    at[0] = r.rootTrack;
    at[1] = r.rootHead;
    at[2] = r.rootSector;
    at[3] = r.dataTrack;
    at[4] = r.dataHead;
    at[5] = r.dataSector;
    Put16(out.data() + BootProgram::kDataSector, r.firstDataSector);
    out[BootProgram::kSectorsLeft] = 0;
}

uint16_t BuildFatImage(const FormatLayout& l, std::span<const uint8_t> badList,
                       std::span<uint8_t> fat) {
    // Clears the whole FAT so every other cluster is free. The first three bytes hold the two
    // reserved FAT12 entries: the media byte followed by 0xFF 0xFF.
    std::fill(fat.begin(), fat.end(), 0);
    fat[0] = l.media;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
    uint16_t badClusters = 0;
    uint32_t previous = 0;
    for (size_t i = 0; i + 3 <= badList.size(); i += 3) {
        if (uint16_t(badList[i] | badList[i + 1] << 8) == kListEnd) break;
        // For example, on 360K (9 sectors, 2 heads, 2 sectors per cluster, data from sector 12),
        // the triple (5, 1, 4) gives (5 x 2 + 1) x 9 + 4 - 1 = 102. That is cluster (102 - 12) / 2
        // + 2 = 47.
        const uint32_t sector =
            (uint32_t(badList[i]) * l.heads + badList[i + 1]) * l.sectorsPerTrack + badList[i + 2] -
            1;
        // Sectors in the system area get no FAT entry.
        if (sector < l.firstDataSector()) continue;
        const uint32_t cluster = (sector - l.firstDataSector()) / l.sectorsPerCluster + 2;
        // FAT12 packs two 12-bit entries into three bytes. Cluster 47 starts at byte 70, and as an
        // odd cluster it keeps the low nibble and takes the upper 12 bits.
        const size_t at = cluster * 3 / 2;
        // An entry that would reach past the FAT buffer is skipped.
        if (at + 1 >= fat.size()) continue;
        uint16_t word = uint16_t(fat[at] | fat[at + 1] << 8);
        word = cluster & 1 ? uint16_t((word & 0x000F) | kBadCluster << 4)
                           : uint16_t((word & 0xF000) | kBadCluster);
        Put16(&fat[at], word);
        // The list is in disk order, so sectors of one cluster are adjacent in it and each cluster
        // is counted once.
        if (cluster != previous) ++badClusters;
        previous = cluster;
    }
    return badClusters;
}

void BuildRootSector(std::span<uint8_t, 512> out) {
    // 16 entries of 32 bytes fill one 512-byte sector.
    for (size_t entry = 0; entry < 16; ++entry) {
        out[entry * 32] = kEntryNeverUsed;
        std::fill_n(out.begin() + long(entry * 32 + 1), 31, kFormatterFill);
    }
}

void BuildLabelSector(const uint8_t* label11, uint16_t date, uint16_t time,
                      std::span<uint8_t, 512> out) {
    BuildRootSector(out);
    // The first three entries are marked deleted and zeroed, and the label becomes the fourth
    // entry (index 3).
    for (size_t entry = 0; entry < 3; ++entry) {
        out[entry * 32] = kEntryDeleted;
        std::fill_n(out.begin() + long(entry * 32 + 1), 31, 0);
    }
    DirEntry& label = RecordAt<DirEntry>(out.data() + 3 * sizeof(DirEntry));
    label = DirEntry{};
    std::memcpy(label.name, label11, 8);
    std::memcpy(label.extension, label11 + 8, 3);
    label.attributes = kLabelAttributes;
    label.time = time;
    label.date = date;
}

SpaceSummary Summarize(const FormatLayout& l, uint16_t badClusters, bool systemFiles) {
    SpaceSummary s;
    // Only the data area counts. On 360K that is (720 - 12) x 512 = 362,496 bytes, and one bad
    // cluster of 2 sectors takes 1,024 of them.
    s.total = uint32_t(l.totalSectors() - l.firstDataSector()) * 512;
    s.system = systemFiles ? kSystemFileBytes : 0;
    s.bad = uint32_t(badClusters) * 512 * l.sectorsPerCluster;
    s.available = s.total - s.bad - s.system;
    return s;
}

// A new FormatRun for each call of the service, so the remembered highlight lasts only for one
// session.
void FormatService() { FormatRun().Run(); }

}  // namespace quenbrix
