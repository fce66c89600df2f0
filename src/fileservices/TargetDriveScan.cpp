#include "fileservices/TargetDriveScan.h"

#include <cstring>
#include <optional>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "core/WorkBuffer.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/Messages.h"
#include "disk/DiskArea.h"
#include "disk/DriveLayout.h"
#include "disk/FatTable.h"
#include "disk/Messages.h"
#include "disk/SectorIo.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

namespace Dos = platform::Dos;

// The sector buffer at freePointer: the boot sector first, then the window
// of two consecutive FAT sectors (sectors are at most 512 bytes).
constexpr uint32_t kBufferBytes = 1024;
constexpr uint32_t kNoWindow = 0xFFFFFFFF;

TargetLayout gLayout;
uint32_t gBuffer = 0;               // WorkBuffer offset of the sector buffer
uint32_t gWindowIndex = kNoWindow;  // FAT sector at which the window begins

void ReadOrLeave(uint32_t sector, uint16_t count) {
    if (!ReadSectors(gLayout.drive, sector, count, WorkAt(gBuffer))) ReturnToMenu();
}

// One FAT entry of the scanned drive, through the window. The window
// always holds two sectors, so a 12-bit entry that straddles two FAT
// sectors is read whole.
uint16_t FatEntryOfTarget(uint32_t cluster) {
    const TargetLayout& t = gLayout;
    const uint32_t offset = t.fat16 ? cluster * 2 : cluster + cluster / 2;
    const uint32_t index = offset / t.sectorSize;
    if (index != gWindowIndex) {
        ReadOrLeave(t.fatSector + index, 2);
        gWindowIndex = index;
    }
    const WorkView<uint8_t> window = ViewAt<uint8_t>(gBuffer, kBufferBytes);
    const uint32_t at = offset % t.sectorSize;
    const uint16_t word = uint16_t(window[at] | window[at + 1] << 8);
    if (t.fat16) return word;
    return (cluster & 1) ? uint16_t(word >> 4) : uint16_t(word & 0x0FFF);
}

// The target's label at row 0, column 69: the first entry that a search
// for labels finds, its name without the dot, or "None".
void ShowTargetLabel() {
    const ProgramState& s = State();
    Dos::SetTransferAddress(s.dosTransferArea);
    char pattern[] = "A:*.*";
    pattern[0] = char(s.targetDriveLetter);
    const auto label = static_cast<uint8_t>(FileAttribute::VolumeLabel);
    for (Dos::Result r = Dos::FindFirst(pattern, label); r; r = Dos::FindNext()) {
        auto bytes = platform::Memory::Span(s.dosTransferArea, sizeof(platform::FindRecord));
        const auto& found = RecordAt<platform::FindRecord>(bytes.data());
        if (!Has(found.attributes, FileAttribute::VolumeLabel)) continue;
        char text[11] = {};
        size_t n = 0;
        for (size_t i = 0; i < sizeof found.name && found.name[i] != 0 && n < sizeof text; ++i)
            if (found.name[i] != '.') text[n++] = found.name[i];
        WriteText(Pos(0, 69), s.attr.normal, text, sizeof text);
        return;
    }
    ShowMessage(Msg::DirNoLabel, Pos(0, 69), s.attr.normal);
}

// The target's parameters from its boot sector (checked against what DOS
// reports) or else from DOS's drive parameter block; nothing when neither
// can be trusted. `fatSector` gets the first sector of FAT copy 1.
std::optional<DriveParameters> TargetParameters(const DosDriveFacts& dos, uint32_t& fatSector) {
    const uint8_t drive = gLayout.drive;
    ReadOrLeave(0, 1);
    const WorkView<uint8_t> boot = ViewAt<uint8_t>(gBuffer, sizeof(BootSector));
    if (BootSectorAcceptable(boot.data(), dos)) {
        // With the 32-bit sector counts of a volume beyond 32 MB.
        const DriveParameters p = ParametersOfBootSector(boot.data());
        fatSector = p.reservedSectors;
        return p;
    }
    // The drive parameter block describes the default drive: the target
    // becomes the default drive (the start drive is made current again
    // when the program ends).
    if (Dos::CurrentDrive() != drive) Dos::SelectDrive(drive);
    platform::FarPtr block;
    if (!Dos::GetDriveParameterBlock(&block)) return std::nullopt;
    auto dpb = platform::Memory::Span(block, sizeof(platform::DriveParameterBlock));
    std::optional<DriveParameters> p = ParametersFromDpb(dpb.data(), drive, dos);
    // The block's own first FAT sector: its sectors-per-FAT is one byte,
    // which a FAT of 256 sectors or more does not fit.
    if (p) fatSector = RecordAt<platform::DriveParameterBlock>(dpb.data()).reservedSectors;
    return p;
}

ScanResult Scan() {
    ProgramState& s = State();
    gLayout = TargetLayout{};
    gLayout.drive = s.targetDrive;
    gWindowIndex = kNoWindow;

    Dos::AllocationInfo alloc = Dos::GetAllocationInfo(uint8_t(s.targetDrive + 1));
    if (alloc.sectorsPerCluster == 0xFF) return ScanResult::RootOnly;
    const DosDriveFacts dos{alloc.bytesPerSector, alloc.sectorsPerCluster, alloc.mediaByte};
    // The buffer holds two sectors of at most 512 bytes.
    if (dos.bytesPerSector == 0 || dos.bytesPerSector > kScratchSectorBytes)
        return ScanResult::RootOnly;
    if (FreeWorkBytes() < kBufferBytes) RefuseForMemory();
    gBuffer = s.freePointer;

    uint32_t fatSector = 0;
    std::optional<DriveParameters> parameters = TargetParameters(dos, fatSector);
    if (!parameters) return ScanResult::RootOnly;
    // The derived values as the loaded drive gets them, in a DriveInfo of
    // the scan's own (the selected drive's is not touched).
    DriveInfo info{};
    info.boot = *parameters;
    if (!ComputeDerivedValues(info)) return ScanResult::RootOnly;

    TargetLayout& t = gLayout;
    t.sectorSize = info.boot.bytesPerSector;
    t.clusterSize = info.boot.sectorsPerCluster;
    t.fatSector = fatSector;
    t.dirSector = info.rootDirSector;
    t.dataSector = info.firstDataSector;
    t.totalSectors = info.boot.totalSectors;
    t.clusterLimit = info.clusterLimit;
    t.dataAreaBytes = info.dataAreaBytes;
    t.fat16 = IsFat16(info.clusterLimit);

    ShowTargetLabel();

    TreeBuild build;
    build.drive = t.drive;
    build.treeStart = gBuffer + kBufferBytes;
    build.treeLimit = WorkBufferBytes();
    build.rootDirSector = t.dirSector;
    build.firstDataSector = t.dataSector;
    build.bytesPerSector = t.sectorSize;
    build.clusterLimit = t.clusterLimit;
    build.dataAreaBytes = t.dataAreaBytes;
    build.walk = &TargetChainSector;
    build.scratch = ScratchSector();
    build.sectorsPerCluster = t.clusterSize;
    build.collectMarks = false;  // the cluster marks belong to the loaded drive
    const uint32_t treeEnd = BuildTree(build);
    ActiveTree() = TreeArea{build.treeStart, treeEnd};
    return HasSubdirectories() ? ScanResult::ChooserNeeded : ScanResult::RootOnly;
}

}  // namespace

const TargetLayout& ScannedLayout() { return gLayout; }

uint32_t TargetChainSector(uint16_t startCluster, uint32_t relativeSector) {
    const TargetLayout& t = gLayout;
    if (t.clusterSize == 0 || t.sectorSize == 0) return ChainEnd;
    const uint32_t bad = t.fat16 ? kFat16Bad : kFat12Bad;
    uint32_t cluster = startCluster;
    auto ends = [&](uint32_t c) { return c < 2 || c >= t.clusterLimit; };
    if (cluster == bad) return ChainBad;
    if (ends(cluster)) return ChainEnd;
    for (uint32_t k = relativeSector / t.clusterSize; k > 0; --k) {
        cluster = FatEntryOfTarget(cluster);
        if (cluster == bad) return ChainBad;
        if (ends(cluster)) return ChainEnd;
    }
    return t.dataSector + (cluster - 2) * t.clusterSize + relativeSector % t.clusterSize;
}

ScanResult ScanTargetDrive() {
    ProgramState& s = State();
    ClearRows(3, 24);
    ShowMessage(Msg::DirScanning, Pos(8, 24), s.attr.normal);
    // The chooser starts on the target's root; the loaded drive's tree is
    // not the active one until the caller puts it back.
    ResetChooser();
    ActiveTree() = TreeArea{};
    const uint8_t listFlags = s.listFlags;
    const ScanResult result = Scan();
    s.listFlags = listFlags;
    ChooserPathField()[0] = char(s.targetDriveLetter);
    ClearCells(8, 24, 28);
    ClearRows(3, 3);
    return result;
}

}  // namespace quenbrix
