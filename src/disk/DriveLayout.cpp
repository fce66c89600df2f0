#include "disk/DriveLayout.h"

#include <cstddef>
#include <cstring>

#include "disk/DiskArea.h"
#include "disk/ForeignDrive.h"
#include "disk/SectorIo.h"
#include "platform/Dos.h"
#include "platform/DosFat32.h"
#include "platform/Machine.h"

namespace quenbrix {

namespace {

using platform::DriveParameterBlock;

// The 160 KB reference covers the block from its reserved-sector count on.
constexpr size_t kReferenceOffset = offsetof(BootParameters, reservedSectors);
static_assert(kReferenceOffset + kReference160K.size() == sizeof(BootParameters));
constexpr uint8_t kMedia160K = 0xFE;

const BootParameters& ParametersOf(const uint8_t* bootSector) {
    return RecordAt<BootParameters>(bootSector + offsetof(BootSector, parameters));
}

}  // namespace

bool BootSectorAcceptable(const uint8_t* boot, const DosDriveFacts& dos) {
    const BootParameters& p = ParametersOf(boot);
    if (p.mediaDescriptor != dos.mediaByte) return false;
    if (p.bytesPerSector != dos.bytesPerSector) return false;
    if (p.sectorsPerCluster != dos.sectorsPerCluster) return false;
    if (dos.mediaByte == kMedia160K && dos.sectorsPerCluster == 2) {
        const uint8_t* reference = reinterpret_cast<const uint8_t*>(&p) + kReferenceOffset;
        return std::memcmp(reference, kReference160K.data(), kReference160K.size()) == 0;
    }
    return true;
}

DriveParameters ParametersOfBootSector(const uint8_t* bootSector) {
    const BootSector& boot = RecordAt<BootSector>(bootSector);
    DriveParameters p(boot.parameters);
    if (boot.parameters.totalSectors == 0 ||
        boot.extendedSignature == platform::kExtendedBootSignature)
        p.hiddenSectors = uint32_t(boot.parameters.hiddenSectors) | uint32_t(boot.hiddenSectorsHigh)
                                                                        << 16;
    if (boot.parameters.totalSectors == 0) p.totalSectors = boot.largeTotalSectors;
    return p;
}

std::optional<DriveParameters> ParametersFromDpb(const uint8_t* block, uint8_t drive,
                                                 const DosDriveFacts& dos) {
    const DriveParameterBlock& dpb = RecordAt<DriveParameterBlock>(block);
    if (dpb.drive != drive) return std::nullopt;
    if (dpb.bytesPerSector != dos.bytesPerSector) return std::nullopt;
    if (uint16_t(dpb.clusterMask + 1) != dos.sectorsPerCluster) return std::nullopt;

    DriveParameters p;
    std::memset(p.oemName, ' ', sizeof p.oemName);
    p.bytesPerSector = dos.bytesPerSector;
    p.sectorsPerCluster = dos.sectorsPerCluster;
    p.fatCount = dpb.fatCount;
    p.rootEntries = dpb.rootEntries;
    p.sectorsPerFat = dpb.sectorsPerFat;
    p.mediaDescriptor = dos.mediaByte;
    p.sectorsPerTrack = (dos.mediaByte & 0x02) ? 8 : 9;
    p.heads = (dos.mediaByte & 0x01) ? 2 : 1;
    p.hiddenSectors = 1;

    // Computed wide: a block whose values come out negative is not trusted.
    int64_t reserved = int64_t(dpb.rootDirSector) - int64_t(p.fatCount) * p.sectorsPerFat;
    int64_t total = (int64_t(dpb.maxCluster) - 1) * p.sectorsPerCluster + dpb.firstDataSector;
    if (reserved < 0 || reserved > 0xFFFF || total <= 0) return std::nullopt;
    // The FAT must have an entry for every cluster: a FAT of 256 sectors or
    // more has only the low byte of its size in the block, and the layout
    // computed from it would be wrong.
    const uint64_t entries = uint64_t(dpb.maxCluster) + 1;
    const bool wide = dpb.maxCluster > 4086;
    const uint64_t fatBytes = wide ? entries * 2 : (entries * 3 + 1) / 2;
    if (uint64_t(p.sectorsPerFat) * p.bytesPerSector < fatBytes) return std::nullopt;
    p.reservedSectors = uint16_t(reserved);
    p.totalSectors = uint32_t(total);
    return p;
}

bool ComputeDerivedValues(DriveInfo& info) {
    const DriveParameters& b = info.boot;
    if (b.sectorsPerCluster == 0 || b.bytesPerSector == 0) return false;
    uint32_t rootDir = uint32_t(b.reservedSectors) + uint32_t(b.fatCount) * b.sectorsPerFat;
    uint32_t rootSectors = b.rootEntries / 16u;
    uint32_t firstData = rootDir + rootSectors;
    // No data area: not a layout this program can address.
    if (firstData >= b.totalSectors) return false;
    uint32_t dataSectors = b.totalSectors - firstData;
    uint32_t clusterLimit = dataSectors / b.sectorsPerCluster + 2;
    // More clusters than FAT16 has: a FAT32 layout, or a damaged one.
    if (clusterLimit > kHighestClusterLimit) return false;
    info.rootDirSector = rootDir;
    info.rootSectors = uint16_t(rootSectors);
    info.firstDataSector = firstData;
    info.clusterLimit = uint16_t(clusterLimit);
    const uint64_t dataBytes = uint64_t(dataSectors) * b.bytesPerSector;
    info.dataAreaBytes = uint32_t(dataBytes < 0xFFFFFFFFu ? dataBytes : 0xFFFFFFFFu);
    return true;
}

namespace {

// DOS 7.10 reads FAT32 volumes, whose extended parameter block names the
// root directory's first cluster; earlier versions have no such call.
bool HoldsFat32(uint8_t drive) {
    platform::ExtendedDriveParameterBlock block{};
    return platform::Dos::GetExtendedDpb(uint8_t(drive + 1), &block).ok && block.rootCluster != 0;
}

}  // namespace

bool DeriveDriveInfo() {
    ProgramState& s = State();
    DriveInfo& info = s.driveInfo;
    const uint8_t drive = s.selectedDrive;

    platform::Dos::FlushBuffers();
    platform::Dos::AllocationInfo alloc = platform::Dos::GetAllocationInfo(uint8_t(drive + 1));
    if (alloc.sectorsPerCluster == 0xFF || HoldsFat32(drive)) {
        // DOS has no file system for the drive, or one whose sectors the
        // program's reads do not reach (FAT32, served by DOS 7.10 through
        // calls of its own): another system's volume is named (and the
        // service left); anything else is a damaged one.
        RefuseForeignDrive(drive);
        return false;
    }
    DosDriveFacts dos{alloc.bytesPerSector, alloc.sectorsPerCluster, alloc.mediaByte};
    info.boot.bytesPerSector = dos.bytesPerSector;
    info.boot.sectorsPerCluster = dos.sectorsPerCluster;
    info.boot.mediaDescriptor = dos.mediaByte;
    info.dosMediaByte = dos.mediaByte;
    info.loadedDrive = drive;
    // The sector buffers of the program hold 512 bytes.
    if (dos.bytesPerSector == 0 || dos.bytesPerSector > kScratchSectorBytes) return false;

    platform::FarPtr at = WorkAt(0);
    if (!ReadSectors(drive, 0, 1, at)) return false;
    auto boot = platform::Memory::Span(at, sizeof(BootSector));
    if (BootSectorAcceptable(boot.data(), dos)) {
        info.boot = ParametersOfBootSector(boot.data());
    } else {
        if (platform::Dos::CurrentDrive() != drive) platform::Dos::SelectDrive(drive);
        platform::FarPtr block;
        if (!platform::Dos::GetDriveParameterBlock(&block)) return false;
        auto dpb = platform::Memory::Span(block, sizeof(DriveParameterBlock));
        std::optional<DriveParameters> p = ParametersFromDpb(dpb.data(), drive, dos);
        if (!p) return false;
        info.boot = *p;
    }
    return ComputeDerivedValues(info);
}

}  // namespace quenbrix
