#include "diskservices/DiskCopy.h"

#include <algorithm>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "disk/DisketteBios.h"
#include "disk/ErrorReport.h"
#include "disk/SectorIo.h"
#include "diskservices/Messages.h"
#include "diskservices/TrackBuffers.h"
#include "diskservices/TrackMap.h"
#include "platform/Bios.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

using platform::FarPtr;

constexpr uint8_t kLetterIndex = 32;  // the drive letter in "Insert ... drive  "

enum class Pass { Done, Full, Escaped };

class DiskCopyRun {
public:
    void Run();

private:
    bool Start();
    bool Refuse(MessageId first, MessageId second);
    bool Prompt(MessageId insert, uint8_t letter);
    void ShowProceeding();
    Pass ReadPass();
    void ReadTrack(const WorkView<uint8_t>& track);
    void ReadSectors(const WorkView<uint8_t>& track);
    void WriteBootSector();
    Pass WritePass();
    uint8_t FormatAndWrite(const WorkView<uint8_t>& track);

    uint8_t source_ = 0, target_ = 0;
    uint8_t sourceLetter_ = 'A', targetLetter_ = 'B';
    bool sameDrive_ = false;
    bool threeInchTarget_ = false;
    uint8_t mediaType_ = 1;
    DisketteFormat format_;            // the layout of the diskettes
    TransferChunkTable chunkTable_{};  // the tracks' memory
    int chunks_ = 0;
    uint8_t readTrack_ = 0, readHead_ = 0;
    uint8_t writeTrack_ = 0, writeHead_ = 0;
    bool allRead_ = false;
    // The source's boot sector, kept aside: the target gets it last, so that
    // a copy cut short leaves a plainly unformatted diskette (its first
    // track formatted, its boot sector the fill) rather than a volume that
    // looks whole but is not.
    WorkView<uint8_t> bootSector_;
};

void DiskCopyRun::Run() {
    if (!Start()) return;
    bool firstRead = true;
    for (;;) {
        if (!firstRead && sameDrive_ && !Prompt(Msg::InsertSource, sourceLetter_)) return;
        firstRead = false;
        if (ReadPass() == Pass::Escaped) return;
        if (sameDrive_ && !Prompt(Msg::InsertTarget, targetLetter_)) return;
        if (WritePass() == Pass::Escaped) return;
        if (allRead_) return;
    }
}

// The start, up to "Disk Copy proceeding...". False when the service ends.
bool DiskCopyRun::Start() {
    ProgramState& s = State();
    ServiceHeader(MessageText(Msg::DiskCopyTitle));
    ShowMessage(Msg::CopyNotice1, Pos(4, 12), s.attr.normal);
    ShowMessage(Msg::CopyNotice2, Pos(5, 12), s.attr.normal);
    ShowMessage(Msg::CopyNotice3, Pos(6, 12), s.attr.normal);
    ShowMessage(Msg::CopyNotice4, Pos(7, 12), s.attr.normal);
    ShowMessage(Msg::DiskPressEscToExit, Pos(24, 26), s.attr.bright);
    PlaceSectorIdTable();

    source_ = s.selectedDrive;
    target_ = s.targetDrive;
    if (source_ >= 2 || target_ >= 2) {
        ClearRows(4, 18);
        ShowMessage(Msg::OnlyDisketteDrives, Pos(13, 19), s.attr.bright);
        ReadKey();
        return false;
    }
    if (s.runFlags & kSingleDiskette) source_ = target_ = 0;
    sourceLetter_ = uint8_t('A' + source_);
    targetLetter_ = uint8_t('A' + target_);
    sameDrive_ = source_ == target_;

    ShowWithLetter(Msg::InsertSource, Pos(12, 20), s.attr.normal, kLetterIndex, sourceLetter_);
    if (!sameDrive_)
        ShowWithLetter(Msg::InsertTarget, Pos(13, 20), s.attr.normal, kLetterIndex, targetLetter_);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(14, 24), s.attr.normal);
    if (ReadKey().ascii == Keys::kEsc) return false;
    ClearRows(4, 7);

    SetupDisketteParams();
    const bool highCapacity = IsHighCapacityDrive(target_);
    const uint8_t targetType = DisketteDriveType(target_);
    threeInchTarget_ = IsThreeInchType(targetType);
    mediaType_ = highCapacity ? 3 : 1;
    // The whole WorkBuffer holds tracks: the target may be the loaded drive.
    ReleaseWorkBuffer();
    bootSector_ = TakeDmaBuffer(512);
    chunks_ = BuildTransferChunks(chunkTable_);

    for (;;) {
        const uint8_t status = DetectDisketteFormat(source_, format_);
        if (status == 0) break;
        ErrorReport(ErrorClass::DisketteBios, ReportedStatus(status));
    }
    DrawTrackMap(format_);
    const DisketteFormat& f = format_;
    SetFormatParams(f.sectorsPerTrack, FormatGap(f.sectorsPerTrack));

    // Memory for at least one track, or the passes would go round forever.
    TrackCursor probe;
    probe.Reset(chunkTable_, chunks_, f.sectorsPerTrack);
    WorkView<uint8_t> unused;
    if (!probe.Take(unused)) RefuseForMemory();

    if (s.runFlags & kAtMachine) {
        const bool sourceHigh = f.sectorsPerTrack >= 15;
        const bool sourceThreeInch =
            f.sectorsPerTrack == 18 || (f.tracks == 80 && f.sectorsPerTrack == 9);
        if (threeInchTarget_ != sourceThreeInch || (f.sectorsPerTrack == 18 && targetType != 4))
            return Refuse(Msg::CannotCopyOtherSize, Msg::DriveOfOtherSize);
        if (!threeInchTarget_) {
            if (sourceHigh && !highCapacity)
                return Refuse(Msg::CannotCopyHighCapacity, Msg::LowCapacityDrive);
            if (highCapacity && !sourceHigh) mediaType_ = 2;
        }
    }
    ShowProceeding();
    return true;
}

// A source the target drive cannot take: two lines, a key, and the end.
bool DiskCopyRun::Refuse(MessageId first, MessageId second) {
    const ProgramState& s = State();
    ClearRows(4, 24);
    ShowMessage(first, Pos(7, 16), s.attr.bright);
    ShowMessage(second, Pos(8, 20), s.attr.bright);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(10, 28), s.attr.bright);
    ReadKey();
    return false;
}

void DiskCopyRun::ShowProceeding() {
    ClearRows(4, 18);
    ShowMessage(Msg::DiskCopyProceeding, Pos(12, 28), State().attr.normal);
}

// Same-drive mode: asks for the other diskette. False on Esc.
bool DiskCopyRun::Prompt(MessageId insert, uint8_t letter) {
    const ProgramState& s = State();
    ClearRows(4, 18);
    ShowWithLetter(insert, Pos(13, 20), s.attr.normal, kLetterIndex, letter);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(14, 24), s.attr.normal);
    if (ReadKey().ascii == Keys::kEsc) return false;
    ShowProceeding();
    return true;
}

// Fills memory from the source, from the read position on.
Pass DiskCopyRun::ReadPass() {
    const DisketteFormat& f = format_;
    TrackCursor cursor;
    cursor.Reset(chunkTable_, chunks_, f.sectorsPerTrack);
    for (;;) {
        if (EscPressed()) return Pass::Escaped;
        WorkView<uint8_t> track;
        if (!cursor.Take(track)) return Pass::Full;
        ShowTrackStatus(format_, 'R', readTrack_, readHead_);
        ReadTrack(track);
        if (!NextTrackSide(format_, readTrack_, readHead_)) {
            allRead_ = true;
            return Pass::Done;
        }
    }
}

// One track of the source into memory; the boot sector is also kept aside.
void DiskCopyRun::ReadTrack(const WorkView<uint8_t>& track) {
    ReadSectors(track);
    if (readTrack_ == 0 && readHead_ == 0) {
        const WorkView<uint8_t> first = track.Part(0, 512);
        std::copy(first.begin(), first.end(), bootSector_.begin());
    }
}

// A track that cannot be read whole is read a sector at a time: a sector
// the medium cannot give is skipped (its place keeps what memory held), any
// other failure is reported.
void DiskCopyRun::ReadSectors(const WorkView<uint8_t>& track) {
    const DisketteFormat& f = format_;
    for (;;) {
        const uint8_t status = ReportedStatus(DisketteCall(
            TrackOp::Read, {source_, readTrack_, readHead_, 1, f.sectorsPerTrack, track.far()},
            ParamTable::Private));
        if (status == 0) return;
        if (!IsSectorDefect(status)) {
            ErrorReport(ErrorClass::DisketteBios, status);
            continue;
        }
        for (uint8_t sector = 1; sector <= f.sectorsPerTrack; ++sector) {
            const FarPtr place = track.far(uint32_t(sector - 1) * 512);
            for (;;) {
                const uint8_t one = ReportedStatus(
                    DisketteCall(TrackOp::Read, {source_, readTrack_, readHead_, sector, 1, place},
                                 ParamTable::Private, 1));
                if (one == 0 || IsSectorDefect(one)) break;
                ErrorReport(ErrorClass::DisketteBios, one);
            }
        }
        return;
    }
}

// Empties memory onto the target, formatting each track just before it is
// written, from the write position on.
Pass DiskCopyRun::WritePass() {
    const DisketteFormat& f = format_;
    TrackCursor cursor;
    cursor.Reset(chunkTable_, chunks_, f.sectorsPerTrack);
    WorkView<uint8_t> track;
    bool haveTrack = false;
    for (;;) {
        if (EscPressed()) return Pass::Escaped;
        if (!haveTrack) {
            // Only what this pass's read put in memory.
            if (writeTrack_ == readTrack_ && writeHead_ == readHead_ && !allRead_)
                return Pass::Full;
            if (!cursor.Take(track)) return Pass::Full;
            haveTrack = true;
        }
        const uint8_t status = FormatAndWrite(track);
        if (status != 0) {
            ErrorReport(ErrorClass::DisketteBios, ReportedStatus(status));
            continue;  // the same track again
        }
        ShowTrackStatus(format_, '.', writeTrack_, writeHead_);
        haveTrack = false;
        if (!NextTrackSide(format_, writeTrack_, writeHead_)) {
            WriteBootSector();
            return Pass::Done;
        }
    }
}

// Formats the write position's track with the source's layout and writes
// it from memory. Returns 0 or the status of the failing step.
uint8_t DiskCopyRun::FormatAndWrite(const WorkView<uint8_t>& track) {
    const ProgramState& s = State();
    const DisketteFormat& f = format_;
    PrepareSectorIds(writeTrack_, writeHead_, f.sectorsPerTrack);
    ShowTrackStatus(format_, 'F', writeTrack_, writeHead_);
    uint8_t status = 0;
    for (int attempt = 0; attempt < kDisketteAttempts; ++attempt) {
        if (s.runFlags & kAtMachine) {
            status = threeInchTarget_ ? SetFormatGeometry(target_, f.tracks, f.sectorsPerTrack, 1)
                                      : SetFormatMediaType(target_, mediaType_, 1);
            if (status != 0) continue;  // the call has reset the diskette system
        }
        status =
            DisketteCall(TrackOp::Format, {target_, writeTrack_, writeHead_, 1, 1, SectorIdTable()},
                         ParamTable::Private, 1);
        if (status == 0) break;
    }
    if (status != 0) return status;
    ShowTrackStatus(format_, 'W', writeTrack_, writeHead_);
    const uint8_t first =
        writeTrack_ == 0 && writeHead_ == 0 ? 2 : 1;  // the boot sector comes last
    return DisketteCall(
        TrackOp::Write,
        {target_, writeTrack_, writeHead_, first, uint8_t(f.sectorsPerTrack - first + 1),
         track.far(uint32_t(first - 1) * 512)},
        ParamTable::Private);
}

// The target's boot sector, once every track is written.
void DiskCopyRun::WriteBootSector() {
    for (;;) {
        const uint8_t status = DisketteCall(
            TrackOp::Write, {target_, 0, 0, 1, 1, bootSector_.far()}, ParamTable::Private);
        if (status == 0) return;
        ErrorReport(ErrorClass::DisketteBios, ReportedStatus(status));
    }
}

}  // namespace

void DiskCopy() { DiskCopyRun().Run(); }

}  // namespace quenbrix
