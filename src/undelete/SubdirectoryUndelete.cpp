#include "undelete/SubdirectoryUndelete.h"

#include <cstring>

#include "core/ProgramState.h"
#include "disk/DiskArea.h"
#include "disk/FatTable.h"
#include "disk/SectorIo.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"
#include "undelete/FileUndelete.h"
#include "undelete/Messages.h"

namespace quenbrix {

namespace {

constexpr char kDotName[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr char kDotDotName[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// Reads the first sector of the entry's start cluster into the scratch
// sector and checks it; false when the cluster is taken or is not the
// beginning of this directory.
bool FirstClusterIsTheDirectory(const DirEntry& entry) {
    const ProgramState& s = State();
    if (!AutomaticRecoveryPossible(entry)) return false;
    // The first sector of a cluster: no FAT entry is read to find it.
    const uint32_t sector = ChainSector(entry.startCluster, 0);
    if (sector == ChainEnd || sector == ChainBad) return false;
    ReadSectors(s.driveInfo.loadedDrive, sector, 1, ScratchSector());
    const uint8_t* bytes = platform::Memory::Span(ScratchSector(), 2 * sizeof(DirEntry)).data();
    return BeginsDirectory(bytes, entry.startCluster, s.currentDirCluster);
}

}  // namespace

bool BeginsDirectory(const uint8_t* sector, uint16_t startCluster, uint16_t parentCluster) {
    DirEntry dot, dotDot;
    std::memcpy(&dot, sector, sizeof dot);
    std::memcpy(&dotDot, sector + sizeof dot, sizeof dotDot);
    return std::memcmp(NameBytes(dot), kDotName, 11) == 0 &&
           std::memcmp(NameBytes(dotDot), kDotDotName, 11) == 0 &&
           dot.startCluster == startCluster && dotDot.startCluster == parentCluster;
}

SubdirectoryResult UndeleteSubdirectory(DirEntry& entry) {
    const Attributes& a = State().attr;
    SubdirectoryResult result = SubdirectoryResult::Unsuccessful;
    // The check was made just before, so the one-cluster chain always fits.
    if (FirstClusterIsTheDirectory(entry) && RecoverAutomatically(entry, 1) == Recovery::Done)
        result = SubdirectoryResult::Undeleted;
    ClearRows(5, 24);
    ShowMessage(result == SubdirectoryResult::Undeleted ? Msg::UndeleteSubdirDone
                                                        : Msg::UndeleteSubdirFailed,
                Pos(12, 10), a.normal);
    ShowMessage(Msg::PressAnyKeyToContinue, Pos(13, 10), a.normal);
    ReadKey();
    return result;
}

}  // namespace quenbrix
