/*
 * Reads the first sectors of a drive to name the foreign file system they hold and, when there is
 * one, tells the user and leaves the service. ProbeForeignVolume fills the start of the WorkBuffer
 * by trying the full probe read, then a one-sector read, then the extended read. It does this
 * under SilentErrors, so a failure returns instead of asking the user, and IdentifyForeignVolume
 * classifies the bytes. ForeignDriveLine builds the message from catalog texts, and
 * RefuseForeignDrive shows it, waits for a key and calls ReturnToMenu.
 */
#include "disk/ForeignDrive.h"

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "disk/ErrorReport.h"
#include "disk/Messages.h"
#include "disk/SectorIo.h"
#include "platform/DosFat32.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

using platform::ForeignVolume;

// The probe length counted in 512-byte sectors.
constexpr uint16_t kProbeSectors = platform::kVolumeProbeBytes / 512;

// None and Unknown both get the generic text. RefuseForeignDrive never passes None, since it
// returns before building a line.
MessageId KindText(ForeignVolume kind) {
    switch (kind) {
        case ForeignVolume::Fat32: return Msg::DiskHoldsFat32;
        case ForeignVolume::ExFat: return Msg::DiskHoldsExFat;
        case ForeignVolume::Ntfs: return Msg::DiskHoldsNtfs;
        case ForeignVolume::Ext2: return Msg::DiskHoldsExt2;
        case ForeignVolume::Ext3: return Msg::DiskHoldsExt3;
        case ForeignVolume::Ext4: return Msg::DiskHoldsExt4;
        case ForeignVolume::EmptyPartitionTable: return Msg::DiskHoldsEmptyTable;
        case ForeignVolume::None:
        case ForeignVolume::Unknown: break;
    }
    return Msg::DiskHoldsOtherKind;
}

}  // namespace

ForeignVolume ProbeForeignVolume(uint8_t drive) {
    ProgramState& s = State();
    // Without room for the probe, the drive is reported as holding nothing foreign and the caller
    // goes on with it.
    if (WorkBufferBytes() < platform::kVolumeProbeBytes) return ForeignVolume::None;
    // The sectors are taken as 512 bytes, the size of every drive the
    // machine attaches without a FAT parameter block.
    s.driveInfo.boot.bytesPerSector = 0;
    // The probe overwrites the start of the WorkBuffer.
    const platform::FarPtr at = WorkAt(0);
    // A volume shorter than the probe still shows its boot sector.
    uint16_t sectors = kProbeSectors;
    bool read = false;
    {
        SilentErrors silent;
        // With bytesPerSector at 0, ReadSectors sizes each sector by kScratchSectorBytes for its
        // memory check and segment split.
        read = ReadSectors(drive, 0, sectors, at);
        // sectors is set to 1 in this retry, so the extended read and the span below cover only
        // that sector.
        if (!read) read = ReadSectors(drive, 0, sectors = 1, at);
        // DOS 7.10 refuses the old reads on a FAT32 drive and serves its
        // sectors through the extended read.
        if (!read) read = bool(platform::Dos::ExtendedRead(uint8_t(drive + 1), 0, sectors, at));
    }
    if (!read) return ForeignVolume::None;
    // The span covers what was read, for example 512 bytes when only a one-sector read worked.
    auto bytes = platform::Memory::Span(at, uint32_t(sectors) * 512);
    return platform::IdentifyForeignVolume(bytes.data(), uint32_t(bytes.size()));
}

std::string ForeignDriveLine(uint8_t drive, ForeignVolume kind) {
    std::string line(MessageText(Msg::DiskDriveHolds));
    // The catalog text marks the drive letter with its first 'X', so drive 3 puts 'D' there.
    // Without an 'X' the text is left as it is.
    const size_t letter = line.find('X');
    if (letter != std::string::npos) line[letter] = char('A' + drive);
    line += MessageText(KindText(kind));
    line += MessageText(Msg::DiskNotReadEnding);
    return line;
}

void RefuseForeignDrive(uint8_t drive) {
    const ForeignVolume kind = ProbeForeignVolume(drive);
    if (kind == ForeignVolume::None) return;
    ProgramState& s = State();
    // treeStale is set only when a foreign volume was found.
    s.runFlags |= kTreeStale;
    const std::string line = ForeignDriveLine(drive, kind);
    for (uint8_t row = 8; row <= 10; ++row) EraseCells(Pos(row, 0), 80);
    // This centres the line: a 50-character line starts at column 15, and one of 80 characters or
    // more starts at 0.
    const uint8_t column = uint8_t(line.size() < 80 ? (80 - line.size()) / 2 : 0);
    WriteText(Pos(8, column), s.attr.bright, line);
    // The key prompt uses the column of the drive line, not a centre of its own.
    ShowMessage(Msg::PressAnyKeyToReturn, Pos(10, column), s.attr.bright);
    ReadKey();
    ReturnToMenu();
}

}  // namespace quenbrix
