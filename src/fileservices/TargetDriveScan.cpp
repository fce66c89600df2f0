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

}  // namespace

void TargetDriveScan::ReadOrLeave(uint32_t sector, uint16_t count) {
    if (!ReadSectors(layout_.drive, sector, count, WorkAt(buffer_))) ReturnToMenu();
}

// One FAT entry of the scanned drive, through the window. The window
// always holds two sectors, so a 12-bit entry that straddles two FAT
// sectors is read whole.
uint16_t TargetDriveScan::FatEntry(uint32_t cluster) {
    const TargetLayout& t = layout_;
    const uint32_t offset = t.fat16 ? cluster * 2 : cluster + cluster / 2;
    const uint32_t index = offset / t.sectorSize;
    if (index != windowIndex_) {
        ReadOrLeave(t.fatSector + index, 2);
        windowIndex_ = index;
    }
    const WorkView<uint8_t> window = ViewAt<uint8_t>(buffer_, kBufferBytes);
    const uint32_t at = offset % t.sectorSize;
    const uint16_t word = uint16_t(window[at] | window[at + 1] << 8);
    if (t.fat16) return word;
    return (cluster & 1) ? uint16_t(word >> 4) : uint16_t(word & 0x0FFF);
}

// The target's parameters from its boot sector (checked against what DOS
// reports) or else from DOS's drive parameter block; nothing when neither
// can be trusted. `fatSector` gets the first sector of FAT copy 1.
std::optional<DriveParameters> TargetDriveScan::Parameters(const DosDriveFacts& dos,
                                                           uint32_t& fatSector) {
    const uint8_t drive = layout_.drive;
    ReadOrLeave(0, 1);
    const WorkView<uint8_t> boot = ViewAt<uint8_t>(buffer_, sizeof(BootSector));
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

ScanResult TargetDriveScan::Scan() {
    ProgramState& s = State();
    layout_ = TargetLayout{};
    layout_.drive = s.targetDrive;
    windowIndex_ = kNoWindow;

    Dos::AllocationInfo alloc = Dos::GetAllocationInfo(uint8_t(s.targetDrive + 1));
    if (alloc.sectorsPerCluster == 0xFF) return ScanResult::RootOnly;
    const DosDriveFacts dos{alloc.bytesPerSector, alloc.sectorsPerCluster, alloc.mediaByte};
    // The buffer holds two sectors of at most 512 bytes.
    if (dos.bytesPerSector == 0 || dos.bytesPerSector > kScratchSectorBytes)
        return ScanResult::RootOnly;
    if (FreeWorkBytes() < kBufferBytes) RefuseForMemory();
    buffer_ = s.freePointer;

    uint32_t fatSector = 0;
    std::optional<DriveParameters> parameters = Parameters(dos, fatSector);
    if (!parameters) return ScanResult::RootOnly;
    // The derived values as the loaded drive gets them, in a DriveInfo of
    // the scan's own (the selected drive's is not touched).
    DriveInfo info{};
    info.boot = *parameters;
    if (!ComputeDerivedValues(info)) return ScanResult::RootOnly;

    TargetLayout& t = layout_;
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
    build.treeStart = buffer_ + kBufferBytes;
    build.treeLimit = WorkBufferBytes();
    build.rootDirSector = t.dirSector;
    build.firstDataSector = t.dataSector;
    build.bytesPerSector = t.sectorSize;
    build.clusterLimit = t.clusterLimit;
    build.dataAreaBytes = t.dataAreaBytes;
    build.walk = [this](uint16_t cluster, uint32_t sector) { return ChainSector(cluster, sector); };
    build.scratch = ScratchSector();
    build.sectorsPerCluster = t.clusterSize;
    build.collectMarks = false;  // the cluster marks belong to the loaded drive
    const uint32_t treeEnd = BuildTree(build);
    ActiveTree() = TreeArea{build.treeStart, treeEnd};
    return HasSubdirectories() ? ScanResult::ChooserNeeded : ScanResult::RootOnly;
}

uint32_t TargetDriveScan::ChainSector(uint16_t startCluster, uint32_t relativeSector) {
    const TargetLayout& t = layout_;
    if (t.clusterSize == 0 || t.sectorSize == 0) return ChainEnd;
    const uint32_t bad = t.fat16 ? kFat16Bad : kFat12Bad;
    uint32_t cluster = startCluster;
    auto ends = [&](uint32_t c) { return c < 2 || c >= t.clusterLimit; };
    if (cluster == bad) return ChainBad;
    if (ends(cluster)) return ChainEnd;
    for (uint32_t k = relativeSector / t.clusterSize; k > 0; --k) {
        cluster = FatEntry(cluster);
        if (cluster == bad) return ChainBad;
        if (ends(cluster)) return ChainEnd;
    }
    return t.dataSector + (cluster - 2) * t.clusterSize + relativeSector % t.clusterSize;
}

ScanResult TargetDriveScan::Run() {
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
