#pragma once
// The scan of a second drive for copy and compare: its layout, its volume
// label and the tree of its directories, read straight from the disk
// without touching what is loaded for the selected drive (FAT, tree,
// current directory, DriveInfo). Its FAT is not loaded: chains are followed
// through a window of two FAT sectors read on demand.
#include <cstdint>
#include <optional>

#include "core/ProgramState.h"

namespace quenbrix {

struct DosDriveFacts;

enum class ScanResult : uint8_t {
    ChooserNeeded,  // the target has sub-directories; its tree is the active tree
    RootOnly,       // no sub-directory, or the layout cannot be determined
};

// The scanned drive's layout, as the scan found it.
struct TargetLayout {
    uint8_t drive = 0;
    uint16_t sectorSize = 0;
    uint8_t clusterSize = 0;
    uint32_t fatSector = 0;   // first sector of FAT copy 1 (the reserved sectors)
    uint32_t dirSector = 0;   // first sector of the root directory
    uint32_t dataSector = 0;  // sector of cluster 2
    uint32_t totalSectors = 0;
    uint16_t clusterLimit = 0;  // data clusters + 2
    uint32_t dataAreaBytes = 0;
    bool fat16 = false;
};

// One scan, owned by the service that asks for the second drive.
class TargetDriveScan {
public:
    // Scans State().targetDrive. Uses 1,024 bytes at freePointer as its
    // sector buffer and builds the tree right above them; both are valid
    // until the caller takes that memory for something else (its transfer
    // chunks). In both results the chooser's path begins with the target
    // drive letter and ActiveTree() is the target's tree (empty for
    // RootOnly); the caller puts the chooser and the active tree back
    // afterwards. The target's label is shown at row 0, column 69. A read
    // error goes through ErrorReport.
    ScanResult Run();

    const TargetLayout& Layout() const { return layout_; }

    // The chain walk over the scanned drive's FAT: the logical sector of
    // sector `relativeSector` (from 0) of the chain from `startCluster`, or
    // ChainBad / ChainEnd (FatTable.h). An entry of 0 or 1 or one at or
    // beyond the last cluster ends the chain, as on the loaded drive.
    uint32_t ChainSector(uint16_t startCluster, uint32_t relativeSector);

private:
    static constexpr uint32_t kNoWindow = 0xFFFFFFFF;

    ScanResult Scan();
    void ReadOrLeave(uint32_t sector, uint16_t count);
    uint16_t FatEntry(uint32_t cluster);
    std::optional<DriveParameters> Parameters(const DosDriveFacts& dos, uint32_t& fatSector);

    TargetLayout layout_;
    uint32_t buffer_ = 0;               // WorkBuffer offset of the sector buffer
    uint32_t windowIndex_ = kNoWindow;  // FAT sector at which the window begins
};

}  // namespace quenbrix
