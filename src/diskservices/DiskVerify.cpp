#include "diskservices/DiskVerify.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "disk/ErrorReport.h"
#include "disk/FatTable.h"
#include "disk/SectorIo.h"
#include "diskservices/Messages.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// Device error codes of an unreadable sector: CRC error, sector not found,
// general failure. Any other code is a fault of the drive, not the medium.
bool MediumError(uint16_t code) { return code == 4 || code == 8 || code == 12; }

// The sectors of the volume. Sector numbers are 32-bit throughout.
uint32_t VolumeSectors() { return State().driveInfo.boot.totalSectors; }

void ClearLines(uint8_t top, uint8_t bottom) {
    ProgramState& s = State();
    s.windowTopLeft = Pos(top, 0);
    s.windowBottomRight = Pos(bottom, 79);
    ClearWindow();
}

void WriteNumber7(uint32_t value, uint16_t position) {
    char digits[7];
    FormatDecimal(value, digits, 7);
    WriteText(position, State().attr.normal, digits, 7);
}

class Verifier {
public:
    void Run() {
        ProgramState& s = State();
        const Attributes& a = s.attr;
        ServiceHeader(MessageText(Msg::VerifyTitle));
        ShowWithLetter(Msg::VerifyAbout, Pos(9, 10), a.normal, 6, s.selectedDriveLetter);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(10, 11), a.normal);
        ShowMessage(Msg::DiskPressEscToExit, Pos(11, 15), a.normal);
        while (KeyWaiting()) ReadKey();
        if (ReadKey().ascii == Keys::kEsc) return;

        ClearLines(4, 23);
        LoadLayoutAndFat();
        ChooseBuffer();

        const uint32_t total = VolumeSectors();
        perTrack_ = s.driveInfo.boot.sectorsPerTrack ? s.driveInfo.boot.sectorsPerTrack : 1;
        uint32_t next = 0;
        uint32_t group = total % perTrack_ ? total % perTrack_ : perTrack_;
        bool finished = total == 0;
        if (!finished) ShowReading(next, group);
        while (!finished) {
            if (!ReadGroup(next, group) && !Examine(next, group)) return;
            next += group;
            if (next >= total) break;
            if (KeyWaiting() && ReadKey().ascii == Keys::kEsc) return;
            group = perTrack_ < total - next ? perTrack_ : total - next;
            ShowRange(next, group);
        }
        ClearLines(4, 23);
        if (!errorFound_) ShowMessage(Msg::VerifyGoodNews, Pos(9, 10), a.normal);
        ShowWithLetter(Msg::VerifyDone, Pos(10, 10), a.normal, 6, s.selectedDriveLetter);
        ShowMessage(Msg::PressAnyKeyToReturn, Pos(11, 10), a.normal);
        ReadKey();
    }

private:
    // The drive's layout and its FAT, which tells what a bad sector belongs
    // to; the root directory is not needed. An unreadable sector among the
    // FAT copies or in the root must not stop the service that is there to
    // find it: the FAT is taken from the first copy that reads whole, and
    // only when none does does the ordinary load (with its error box or
    // its damaged-FAT message) take over.
    static void LoadLayoutAndFat() {
        ProgramState& s = State();
        LoadDrive(LoadScope::ParamsOnly, Reuse::Never);
        s.runFlags |= kTreeStale;
        if (!LoadFatSilently()) {
            LoadDrive(LoadScope::RootOnly, Reuse::Never);
            s.runFlags |= kTreeStale;
        }
        // No tree and no current directory: the next service loads the drive.
        s.dirStart = s.dirEnd = s.freePointer = s.treeStart;
        ActiveTree() = LoadedTree();
        DetermineFatWidth();
    }

    // FAT copy 1, or else copies 2, 3 ... into its place, each read without
    // the error box; true for the first that reads and starts with the
    // media byte.
    static bool LoadFatSilently() {
        SilentErrors silent;
        return LoadFat() == FatLoad::Ok || ReadAnotherFatCopy();
    }
    static bool ReadAnotherFatCopy() {
        const ProgramState& s = State();
        const DriveParameters& b = s.driveInfo.boot;
        for (uint32_t k = 1; k < b.fatCount; ++k) {
            const platform::FarPtr at = WorkAt(s.fatStart);
            if (!ReadSectors(s.selectedDrive, b.reservedSectors + k * b.sectorsPerFat,
                             b.sectorsPerFat, at))
                continue;
            if (platform::Memory::Byte(at) == s.driveInfo.dosMediaByte) return true;
        }
        return false;
    }

    // The read buffer: the first transfer chunk that holds more than a
    // track, else the first chunk.
    void ChooseBuffer() {
        TransferChunkTable table;
        const int chunks = BuildTransferChunks(table);
        if (chunks == 0) RefuseForMemory();
        const uint16_t perTrack = State().driveInfo.boot.sectorsPerTrack;
        chunk_ = table[0];
        for (int i = 0; i < chunks; ++i) {
            if (table[i].sectors > perTrack) {
                chunk_ = table[i];
                break;
            }
        }
        const uint16_t bps = State().driveInfo.boot.bytesPerSector;
        chunkSectors_ = uint16_t(uint32_t(chunk_.sectors) * 512 / (bps ? bps : 512));
        if (chunkSectors_ == 0) RefuseForMemory();
    }

    platform::FarPtr Buffer() const { return {chunk_.segment, 0}; }

    void ShowReading(uint32_t first, uint32_t count) {
        const Attributes& a = State().attr;
        ClearLines(4, 23);
        ShowWithLetter(Msg::VerifyBeing, Pos(9, 10), a.normal, 6, State().selectedDriveLetter);
        ShowMessage(Msg::VerifyReading, Pos(10, 10), a.normal);
        ShowMessage(Msg::VerifyRange, Pos(10, 44), a.normal);
        ShowMessage(Msg::DiskPressEscToExit, Pos(21, 10), a.normal);
        ShowRange(first, count);
    }
    static void ShowRange(uint32_t first, uint32_t count) {
        WriteNumber7(first, Pos(10, 44));
        WriteNumber7(first + count - 1, Pos(10, 57));
    }

    // The group in one read (in pieces when the buffer holds less), without
    // the error box: a group that fails is examined sector by sector.
    bool ReadGroup(uint32_t first, uint32_t count) {
        SilentErrors silent;
        const uint8_t drive = State().selectedDrive;
        while (count > 0) {
            const uint16_t n = count < chunkSectors_ ? uint16_t(count) : chunkSectors_;
            if (!ReadSectors(drive, first, n, Buffer())) return false;
            first += n;
            count -= n;
        }
        return true;
    }

    // The failed group sector by sector; false when the user left with ESC.
    bool Examine(uint32_t first, uint32_t count) {
        const uint8_t drive = State().selectedDrive;
        for (uint32_t sector = first; sector < first + count; ++sector) {
            for (;;) {
                const platform::Dos::Result r =
                    platform::Dos::AbsoluteRead(drive, sector, 1, Buffer());
                if (r) break;
                if (MediumError(r.error)) {
                    if (!Report(sector)) return false;
                    ShowReading(first, count);
                    break;
                }
                ErrorReport(ErrorClass::AbsoluteRead, r.error);
            }
        }
        return true;
    }

    // Reports a bad sector by its class; false on ESC.
    bool Report(uint32_t sector) {
        const Attributes& a = State().attr;
        uint16_t cluster = 0;
        const SectorClass kind = ClassifySector(sector, &cluster);
        ClearLines(4, 23);
        errorFound_ = true;
        ShowMessage(Msg::VerifyBadSector, Pos(9, 10), a.normal);
        WriteNumber7(sector, Pos(9, 25));
        const char letter = char(State().selectedDriveLetter);
        WriteText(Pos(9, 40), a.normal, &letter, 1);
        switch (kind) {
            case SectorClass::AlreadyBad:
                ShowMessage(Msg::VerifyAlreadyBad, Pos(10, 10), a.normal);
                break;
            case SectorClass::SystemArea:
                ShowMessage(Msg::VerifySystemArea, Pos(10, 10), a.normal);
                ShowMessage(Msg::VerifyTryViewEdit, Pos(11, 10), a.normal);
                break;
            case SectorClass::Allocated:
                ShowMessage(Msg::VerifyAllocated, Pos(10, 10), a.normal);
                ShowMessage(Msg::VerifyTryViewEdit, Pos(11, 10), a.normal);
                break;
            case SectorClass::NoCluster:
                ShowMessage(Msg::VerifyNotAllocated, Pos(10, 10), a.normal);
                break;
            case SectorClass::Free:
                ShowMessage(Msg::VerifyNotAllocated, Pos(10, 10), a.normal);
                ShowMessage(Msg::VerifyMarkQuestion, Pos(11, 10), a.normal);
                ShowMessage(Msg::DiskPressEscToExit, Pos(14, 15), a.normal);
                for (;;) {
                    const uint8_t c = ReadKey().ascii;
                    if (c == Keys::kEsc) return false;
                    if (c == 'N' || c == 'n') return true;
                    if (c == 'Y' || c == 'y') {
                        MarkBad(cluster);
                        return true;
                    }
                }
        }
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(13, 11), a.normal);
        ShowMessage(Msg::DiskPressEscToExit, Pos(14, 15), a.normal);
        return ReadKey().ascii != Keys::kEsc;
    }

    // The cluster marked bad in the FAT in memory, and the whole FAT
    // written to every copy in order (copy 1 first: a stop in between
    // leaves copies that differ, each whole).
    static void MarkBad(uint16_t cluster) {
        SetFatEntry(cluster, BadClusterValue());
        WriteFat();
    }

    TransferChunk chunk_;
    uint16_t chunkSectors_ = 0;
    uint32_t perTrack_ = 1;
    bool errorFound_ = false;
};

}  // namespace

SectorClass ClassifySector(uint32_t sector, uint16_t* cluster) {
    const DriveInfo& info = State().driveInfo;
    *cluster = 0;
    if (sector < info.firstDataSector) return SectorClass::SystemArea;
    const uint32_t perCluster = info.boot.sectorsPerCluster ? info.boot.sectorsPerCluster : 1;
    const uint32_t c = (sector - info.firstDataSector) / perCluster + 2;
    if (c >= info.clusterLimit) return SectorClass::NoCluster;
    *cluster = uint16_t(c);
    const uint16_t entry = FatEntry(uint16_t(c));
    if (entry == 0) return SectorClass::Free;
    if (entry == BadClusterValue()) return SectorClass::AlreadyBad;
    return SectorClass::Allocated;
}

void DiskVerify() {
    Verifier verifier;
    verifier.Run();
}

}  // namespace quenbrix
