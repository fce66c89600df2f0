/*
 * Compares two diskettes track by track, in one drive or two. Run calls Start, which checks the
 * drives, frees the WorkBuffer, cuts free memory into transfer chunks, detects the first
 * diskette's layout and sets aside one track of memory as compareBuffer_. Run then alternates
 * passes until allRead_ is set. ReadPass fills the chunks with tracks of the first diskette from
 * the read position on. ComparePass reads the same tracks of the second diskette one at a time
 * into compareBuffer_ and compares them, moving the compare position toward the read position.
 * Sectors that either diskette cannot give are set in map_ so later reads and compares skip them.
 */
#include "diskservices/DiskCompare.h"

#include <array>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "disk/DisketteBios.h"
#include "disk/ErrorReport.h"
#include "disk/SectorIo.h"
#include "diskservices/Messages.h"
#include "diskservices/TrackBuffers.h"
#include "diskservices/TrackMap.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

using platform::FarPtr;

// The letter is written over the message text at this index.
constexpr uint8_t kLetterIndex = 32;  // the drive letter in "Insert ... drive  "
constexpr uint8_t kFirstLetterIndex = 29, kSecondLetterIndex = 52;  // in the comparing line
// The 360 bytes give 2880 bits, one for each logical sector that LogicalSector can number.
constexpr size_t kMapBytes = 360;  // one bit per sector of the largest diskette

// Each DiskCompare call builds a fresh run, so positions, the map and the chunk table start from
// their defaults.
class DiskCompareRun {
public:
    void Run();

private:
    bool Start();
    void ChooseCompareBuffer();
    void ShowComparing();
    // Each of these returns false when the user leaves with Esc.
    bool InsertPrompt(bool first);
    bool ReadPass();
    bool ReadFirstTrack(const WorkView<uint8_t>& track);
    bool ComparePass();
    bool CompareTrack(const WorkView<uint8_t>& first);
    bool CompareBytes(const WorkView<uint8_t>& first, const WorkView<uint8_t>& second,
                      uint16_t firstSector);
    bool ReportUnreadable(uint16_t sector, uint8_t letter);
    bool ReportMismatch(uint16_t sector, uint16_t displacement, uint8_t mine, uint8_t theirs);
    uint8_t ReadSector(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector, FarPtr at);

    // Sectors are numbered from 0 across tracks and heads. With 2 heads and 9 sectors, track 1,
    // head 1, sector 1 gives (1*2+1)*9+1-1 = 27.
    uint16_t LogicalSector(uint8_t track, uint8_t head, uint8_t sector) const {
        const DisketteFormat& f = format_;
        return uint16_t((track * f.heads + head) * f.sectorsPerTrack + sector - 1);
    }
    // Bit 7 of byte 0 is sector 0. Sector 10 is bit 20h of byte 1 (10/8 = 1, 0x80 >> 2).
    bool Unreadable(uint16_t sector) const { return map_[sector / 8] & (0x80 >> (sector % 8)); }
    void MarkUnreadable(uint16_t sector) { map_[sector / 8] |= uint8_t(0x80 >> (sector % 8)); }

    // Start replaces these defaults from selectedDrive and targetDrive.
    uint8_t first_ = 0, second_ = 1;
    uint8_t firstLetter_ = 'A', secondLetter_ = 'B';
    bool singleDrive_ = false;
    DisketteFormat format_;            // the layout of the diskettes
    TransferChunkTable chunkTable_{};  // the tracks' memory
    int chunks_ = 0;
    WorkView<uint8_t> compareBuffer_;  // one track of the second diskette
    std::array<uint8_t, kMapBytes> map_{};
    // The read position is the next side of the first diskette to read. The compare position is
    // the next side of the second to compare, and it trails the read position.
    uint8_t readTrack_ = 0, readHead_ = 0;
    uint8_t compareTrack_ = 0, compareHead_ = 0;
    bool allRead_ = false;
};

void DiskCompareRun::Run() {
    if (!Start()) return;
    // Esc at a prompt, a report or between tracks ends the service at once,
    // without the completion message.
    bool firstBatch = true;
    // Each round reads as many tracks as the chunks hold, then compares that batch.
    while (!allRead_) {
        // From the second batch on, one drive needs the first diskette again. With two drives the
        // call only redraws the comparing line.
        if (!firstBatch && !InsertPrompt(true)) return;
        firstBatch = false;
        // The prompt between the passes asks for the second diskette when one drive is used.
        if (!ReadPass() || !InsertPrompt(false) || !ComparePass()) return;
    }
    const ProgramState& s = State();
    ClearRows(5, 18);
    ShowMessage(Msg::CompareComplete, Pos(12, 24), s.attr.normal);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(14, 24), s.attr.normal);
    ReadKey();
}

bool DiskCompareRun::Start() {
    ProgramState& s = State();
    ServiceHeader(MessageText(Msg::DiskCompareTitle));
    ShowMessage(Msg::DiskPressEscToExit, Pos(24, 26), s.attr.normal);
    first_ = s.selectedDrive;
    second_ = s.targetDrive;
    // Drive numbers 0 and 1 are A and B, so any other drive ends the service after a key.
    if (first_ >= 2 || second_ >= 2) {
        ShowMessage(Msg::OnlyDisketteDrives, Pos(13, 16), s.attr.bright);
        ReadKey();
        return false;
    }
    // kSingleDiskette puts both diskettes in drive A, which makes the run single-drive.
    if (s.runFlags & kSingleDiskette) first_ = second_ = 0;
    firstLetter_ = uint8_t('A' + first_);
    secondLetter_ = uint8_t('A' + second_);
    singleDrive_ = first_ == second_;
    if (singleDrive_) {
        if (!InsertPrompt(true)) return false;
    } else {
        ShowWithLetter(Msg::InsertFirst, Pos(12, 20), s.attr.normal, kLetterIndex, firstLetter_);
        ShowWithLetter(Msg::InsertSecond, Pos(13, 20), s.attr.normal, kLetterIndex, secondLetter_);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(14, 24), s.attr.normal);
        if (ReadKey().ascii == Keys::kEsc) return false;
    }

    // The chunks are cut from freePointer up to workTop as they stand after ReleaseWorkBuffer.
    ReleaseWorkBuffer();
    chunks_ = BuildTransferChunks(chunkTable_);
    // Detection is tried again after each error box, and the comparing line is redrawn over the
    // box.
    for (;;) {
        ShowComparing();
        // Only the first diskette's layout is detected, and the second is read under the same
        // layout.
        const uint8_t status = DetectDisketteFormat(first_, format_);
        if (status == 0) break;
        ErrorReport(ErrorClass::DisketteBios, ReportedStatus(status));
    }
    DrawTrackMap(format_);
    ChooseCompareBuffer();
    return true;
}

// The last chunk that holds a track gives up one track's worth at its end
// as the buffer for the second diskette; chunks after it are not used.
void DiskCompareRun::ChooseCompareBuffer() {
    const DisketteFormat& f = format_;
    TransferChunkTable& table = chunkTable_;
    // The search runs from the last chunk back, skipping chunks that cannot hold one track.
    int last = chunks_ - 1;
    while (last >= 0 && table[size_t(last)].sectors < f.sectorsPerTrack) --last;
    // When no chunk holds a track, the memory message ends the service.
    if (last < 0) RefuseForMemory();
    TransferChunk& chunk = table[size_t(last)];
    // For example, a 128-sector chunk with 18 sectors per track keeps 110 sectors. 110/18 = 6
    // whole tracks, so the buffer starts 6 tracks into the chunk and ends within its 126th sector.
    chunk.sectors = uint16_t(chunk.sectors - f.sectorsPerTrack);
    // The chunk's byte offset inside the work segment, which is what ViewAt takes.
    const uint32_t chunkStart = (uint32_t(chunk.segment) - State().workSegment) * 16 + chunk.offset;
    compareBuffer_ =
        ViewAt<uint8_t>(chunkStart + uint32_t(chunk.sectors / f.sectorsPerTrack) * f.bytesPerTrack,
                        f.bytesPerTrack);
    // Chunks after the chosen one drop out of the count.
    chunks_ = last + 1;
    // The first diskette needs room for at least one track besides.
    TrackCursor probe;
    probe.Reset(chunkTable_, chunks_, f.sectorsPerTrack);
    WorkView<uint8_t> unused;
    // A probe cursor on the shortened table must still yield one track for the first diskette, or
    // the memory message ends the service.
    if (!probe.Take(unused)) RefuseForMemory();
}

void DiskCompareRun::ShowComparing() {
    const ProgramState& s = State();
    ClearRows(4, 18);
    ShowMessage(Msg::ComparingDiskettes, Pos(12, 12), s.attr.normal);
    const char letters[2] = {char(firstLetter_), char(secondLetter_)};
    // Each letter is written over its place in the comparing line, one character each.
    WriteText(Pos(12, 12 + kFirstLetterIndex), s.attr.normal, &letters[0], 1);
    WriteText(Pos(12, 12 + kSecondLetterIndex), s.attr.normal, &letters[1], 1);
}

// With one drive, asks for the first or the second diskette; otherwise the
// comparing line is drawn again.
bool DiskCompareRun::InsertPrompt(bool first) {
    if (!singleDrive_) {
        ShowComparing();
        return true;
    }
    const ProgramState& s = State();
    ClearRows(4, 18);
    ShowWithLetter(first ? Msg::InsertFirst : Msg::InsertSecond, Pos(13, 20), s.attr.normal,
                   kLetterIndex, firstLetter_);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(14, 24), s.attr.normal);
    // Esc here ends the service without the completion message.
    if (ReadKey().ascii == Keys::kEsc) return false;
    ShowComparing();
    return true;
}

// Fills memory from the first diskette, from the read position on.
bool DiskCompareRun::ReadPass() {
    const DisketteFormat& f = format_;
    TrackCursor cursor;
    // The cursor starts at the first chunk each pass, so each batch reuses the same memory.
    cursor.Reset(chunkTable_, chunks_, f.sectorsPerTrack);
    for (;;) {
        // Esc is checked before each track.
        if (EscPressed()) return false;
        WorkView<uint8_t> track;
        // When memory is full the pass ends with allRead_ still false, and the compare follows.
        if (!cursor.Take(track)) return true;
        ShowTrackStatus(format_, 'R', readTrack_, readHead_);
        if (!ReadFirstTrack(track)) return false;
        // A false result means no side is left after the one just read, so the whole first
        // diskette has been read.
        if (!NextTrackSide(format_, readTrack_, readHead_)) {
            allRead_ = true;
            return true;
        }
    }
}

// Reads one sector under the retry rule; a failure other than an unreadable
// sector goes to the error box and the sector is read again. Returns 0 or
// the status of a sector the medium cannot give.
uint8_t DiskCompareRun::ReadSector(uint8_t drive, uint8_t track, uint8_t head, uint8_t sector,
                                   FarPtr at) {
    for (;;) {
        const uint8_t status = ReportedStatus(
            DisketteCall(TrackOp::Read, {drive, track, head, sector, 1, at}, ParamTable::Bios));
        // Only success or a sector defect returns. Any other status goes to the error box and the
        // sector is read again.
        if (status == 0 || IsSectorDefect(status)) return status;
        ErrorReport(ErrorClass::DisketteBios, status);
    }
}

bool DiskCompareRun::ReadFirstTrack(const WorkView<uint8_t>& track) {
    const DisketteFormat& f = format_;
    // The whole track is read in one call first, and the sector-by-sector path runs only when that
    // fails.
    if (DisketteCall(TrackOp::Read,
                     {first_, readTrack_, readHead_, 1, f.sectorsPerTrack, track.far()},
                     ParamTable::Bios) == 0)
        return true;
    for (uint8_t sector = 1; sector <= f.sectorsPerTrack; ++sector) {
        // Each sector lands at (sector - 1) * 512 in the track, so sector 3 starts 1024 bytes in.
        if (ReadSector(first_, readTrack_, readHead_, sector,
                       track.far(uint32_t(sector - 1) * 512)) == 0)
            continue;
        ShowTrackStatus(format_, 'E', readTrack_, readHead_);
        const uint16_t logical = LogicalSector(readTrack_, readHead_, sector);
        if (!ReportUnreadable(logical, firstLetter_)) return false;
        // The mark makes CompareTrack skip this sector on the second diskette.
        MarkUnreadable(logical);
    }
    return true;
}

// "Logical sector nnnnnnn (Drive x) has an error.", a key (Esc leaves).
bool DiskCompareRun::ReportUnreadable(uint16_t sector, uint8_t letter) {
    const ProgramState& s = State();
    ClearRows(4, 18);
    const std::string_view text = MessageText(Msg::SectorHasError);
    char line[64];
    text.copy(line, text.size());
    // The number goes into the message at fixed places: 7 digits from index 15 and the drive
    // letter at index 30.
    FormatDecimal(sector, line + 15, 7);
    line[30] = char(letter);
    WriteText(Pos(15, 16), s.attr.normal, line, uint16_t(text.size()));
    ShowMessage(Msg::SkippingSector, Pos(16, 24), s.attr.normal);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(17, 24), s.attr.normal);
    if (ReadKey().ascii == Keys::kEsc) return false;
    // The report rows are cleared and the comparing line is drawn again before the pass goes on.
    ClearRows(15, 17);
    ShowComparing();
    return true;
}

// Compares the second diskette's tracks with those in memory, from the
// compare position up to the read position.
bool DiskCompareRun::ComparePass() {
    const DisketteFormat& f = format_;
    TrackCursor cursor;
    // Tracks are taken in the same order ReadPass stored them, so each view holds the side at the
    // compare position.
    cursor.Reset(chunkTable_, chunks_, f.sectorsPerTrack);
    while (compareTrack_ != readTrack_ || compareHead_ != readHead_) {
        WorkView<uint8_t> track;
        if (!cursor.Take(track)) return true;
        if (!CompareTrack(track)) return false;
        // The compare stops once no side is left after the one just compared.
        if (!NextTrackSide(format_, compareTrack_, compareHead_)) return true;
    }
    return true;
}

bool DiskCompareRun::CompareTrack(const WorkView<uint8_t>& first) {
    const DisketteFormat& f = format_;
    const uint16_t firstSector = LogicalSector(compareTrack_, compareHead_, 1);
    bool anyUnreadable = false;
    // Any sector of the track already marked unreadable sends the whole track down the
    // sector-by-sector path.
    for (uint8_t i = 0; i < f.sectorsPerTrack; ++i)
        anyUnreadable = anyUnreadable || Unreadable(uint16_t(firstSector + i));
    if (!anyUnreadable) {
        if (EscPressed()) return false;
        ShowTrackStatus(format_, 'C', compareTrack_, compareHead_);
        // The whole track of the second diskette goes into compareBuffer_ in one call.
        if (DisketteCall(
                TrackOp::Read,
                {second_, compareTrack_, compareHead_, 1, f.sectorsPerTrack, compareBuffer_.far()},
                ParamTable::Bios) == 0) {
            // '.' marks a track that was read whole, and a mismatch in CompareBytes marks it 'E'
            // over that.
            ShowTrackStatus(format_, '.', compareTrack_, compareHead_);
            return CompareBytes(first, compareBuffer_, firstSector);
        }
    }
    // A track with an unreadable sector, or one the second diskette could
    // not give whole: sector by sector; it ends marked "E".
    for (uint8_t sector = 1; sector <= f.sectorsPerTrack; ++sector) {
        const uint16_t logical = uint16_t(firstSector + sector - 1);
        if (Unreadable(logical)) continue;
        // Each sector goes into the start of compareBuffer_, since it is compared before the next
        // one is read.
        if (ReadSector(second_, compareTrack_, compareHead_, sector, compareBuffer_.far()) != 0) {
            if (!ReportUnreadable(logical, secondLetter_)) return false;
            MarkUnreadable(logical);
            continue;
        }
        // Each readable sector is compared as 512 bytes at its place in the first diskette's
        // track.
        if (!CompareBytes(first.Part(uint32_t(sector - 1) * 512, 512), compareBuffer_.Part(0, 512),
                          logical))
            return false;
    }
    // A track that went through this path is marked 'E' even when all of its sectors matched.
    ShowTrackStatus(format_, 'E', compareTrack_, compareHead_);
    return true;
}

// The views are of equal length, whole sectors from `firstSector` on.
bool DiskCompareRun::CompareBytes(const WorkView<uint8_t>& mine, const WorkView<uint8_t>& theirs,
                                  uint16_t firstSector) {
    // The loop goes on after a mismatch, so every differing byte gets its own report until Esc.
    for (uint32_t i = 0; i < mine.size(); ++i) {
        if (mine[i] == theirs[i]) continue;
        ShowTrackStatus(format_, 'E', compareTrack_, compareHead_);
        // A byte index of 1030 gives sector firstSector + 2 and displacement 6.
        if (!ReportMismatch(uint16_t(firstSector + i / 512), uint16_t(i % 512), mine[i], theirs[i]))
            return false;
    }
    return true;
}

bool DiskCompareRun::ReportMismatch(uint16_t sector, uint16_t displacement, uint8_t mine,
                                    uint8_t theirs) {
    const ProgramState& s = State();
    ClearRows(5, 18);
    char line[80];
    std::string_view text = MessageText(Msg::DisksMismatch);
    text.copy(line, text.size());
    // The numbers fill fixed places in the message: 7 digits at index 37 and 3 digits at index 61.
    FormatDecimal(sector, line + 37, 7);
    FormatDecimal(displacement, line + 61, 3);
    WriteText(Pos(15, 3), s.attr.bright, line, uint16_t(text.size()));
    text = MessageText(Msg::MismatchedBytes);
    text.copy(line, text.size());
    const HexPair a = HexByte(mine), b = HexByte(theirs);
    // Each byte is shown as a character and as two hex digits.
    line[19] = char(mine);
    line[23] = a.high;
    line[24] = a.low;
    line[42] = char(theirs);
    line[46] = b.high;
    line[47] = b.low;
    WriteText(Pos(16, 0), s.attr.bright, line, uint16_t(text.size()));
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(17, 20), s.attr.bright);
    // Esc ends the service. Any other key redraws the comparing line and the compare goes on.
    if (ReadKey().ascii == Keys::kEsc) return false;
    ShowComparing();
    return true;
}

}  // namespace

// Builds a fresh DiskCompareRun for each call of the service and runs it.
void DiskCompare() { DiskCompareRun().Run(); }

}  // namespace quenbrix
