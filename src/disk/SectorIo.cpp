#include "disk/SectorIo.h"

#include <cstddef>
#include <cstring>

#include "disk/DiskArea.h"
#include "disk/ErrorReport.h"
#include "disk/Messages.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/TextScreen.h"
#include "shell/ProgramState.h"
#include "shell/ReturnToMenu.h"

namespace quenbrix {

namespace {

using platform::DriveParameterBlock;

// The DOS 2/3 parameter block of a boot sector ends here.
constexpr size_t kBootBlockEnd = offsetof(BootSector, parameters) + sizeof(BootParameters);
// The 160 KB reference covers the block from its reserved-sector count on.
constexpr size_t kReferenceOffset = offsetof(BootParameters, reservedSectors);
static_assert(kReferenceOffset + kReference160K.size() == sizeof(BootParameters));
constexpr uint8_t kMedia160K = 0xFE;

const BootParameters& ParametersOf(const uint8_t* bootSector) {
    return RecordAt<BootParameters>(bootSector + offsetof(BootSector, parameters));
}

// The far address `bytes` after `at`, with the smallest offset.
platform::FarPtr Advance(platform::FarPtr at, uint32_t bytes) {
    uint32_t linear = at.Linear() + bytes;
    return {uint16_t(linear >> 4), uint16_t(linear & 15)};
}

uint16_t SectorBytes() {
    uint16_t bytes = State().driveInfo.boot.bytesPerSector;
    return bytes ? bytes : kScratchSectorBytes;
}

}  // namespace

// The read that would not fit below workTop: the screen says so, and after
// a key the service is abandoned.
void RefuseForMemory() {
    ProgramState& s = State();
    uint16_t topLeft = s.windowTopLeft, bottomRight = s.windowBottomRight;
    s.windowTopLeft = Pos(2, 0);
    s.windowBottomRight = Pos(24, 79);
    ClearWindow();
    s.windowTopLeft = topLeft;
    s.windowBottomRight = bottomRight;
    ShowMessage(Msg::NotEnoughMemoryForDisk, Pos(12, 10), s.attr.normal);
    if (s.screenFlags & kResident) ShowMessage(Msg::ResidentIncreaseR, Pos(13, 10), s.attr.normal);
    ShowMessage(Msg::PressAnyKeyToReturn, Pos(14, 10), s.attr.normal);
    ReadKey();
    ReturnToMenu();
}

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

std::optional<BootParameters> ParametersFromDpb(const uint8_t* block, uint8_t drive,
                                                const DosDriveFacts& dos) {
    const DriveParameterBlock& dpb = RecordAt<DriveParameterBlock>(block);
    if (dpb.drive != drive) return std::nullopt;
    if (dpb.bytesPerSector != dos.bytesPerSector) return std::nullopt;
    if (uint16_t(dpb.clusterMask + 1) != dos.sectorsPerCluster) return std::nullopt;

    BootParameters p{};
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

    // Computed wide: a block whose values do not fit 16 bits is not trusted.
    int32_t reserved = int32_t(dpb.rootDirSector) - int32_t(p.fatCount) * p.sectorsPerFat;
    int32_t total = (int32_t(dpb.maxCluster) - 1) * p.sectorsPerCluster + dpb.firstDataSector;
    if (reserved < 0 || total < 0 || total > 0xFFFF) return std::nullopt;
    p.reservedSectors = uint16_t(reserved);
    p.totalSectors = uint16_t(total);
    return p;
}

bool ComputeDerivedValues(DriveInfo& info) {
    const BootParameters& b = info.boot;
    if (b.sectorsPerCluster == 0 || b.bytesPerSector == 0) return false;
    uint32_t rootDir = uint32_t(b.reservedSectors) + uint32_t(b.fatCount) * b.sectorsPerFat;
    uint32_t rootSectors = b.rootEntries / 16u;
    uint32_t firstData = rootDir + rootSectors;
    // No data area (a volume counted beyond 16 bits has 0 here): not a
    // layout this program can address.
    if (firstData >= b.totalSectors) return false;
    uint32_t dataSectors = b.totalSectors - firstData;
    uint32_t clusterLimit = dataSectors / b.sectorsPerCluster + 2;
    if (clusterLimit > 0xFFFF) return false;
    info.rootDirSector = uint16_t(rootDir);
    info.rootSectors = uint16_t(rootSectors);
    info.firstDataSector = uint16_t(firstData);
    info.clusterLimit = uint16_t(clusterLimit);
    info.dataAreaBytes = dataSectors * b.bytesPerSector;
    return true;
}

bool DeriveDriveInfo() {
    ProgramState& s = State();
    DriveInfo& info = s.driveInfo;
    const uint8_t drive = s.selectedDrive;

    platform::Dos::FlushBuffers();
    platform::Dos::AllocationInfo alloc = platform::Dos::GetAllocationInfo(uint8_t(drive + 1));
    if (alloc.sectorsPerCluster == 0xFF) return false;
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
    auto boot = platform::Memory::Span(at, kBootBlockEnd);
    if (BootSectorAcceptable(boot.data(), dos)) {
        info.boot = ParametersOf(boot.data());
    } else {
        if (platform::Dos::CurrentDrive() != drive) platform::Dos::SelectDrive(drive);
        platform::FarPtr block;
        if (!platform::Dos::GetDriveParameterBlock(&block)) return false;
        auto dpb = platform::Memory::Span(block, sizeof(DriveParameterBlock));
        std::optional<BootParameters> p = ParametersFromDpb(dpb.data(), drive, dos);
        if (!p) return false;
        info.boot = *p;
    }
    return ComputeDerivedValues(info);
}

uint32_t TransferEndParagraph(platform::FarPtr buffer, uint16_t count, uint16_t bytesPerSector) {
    return uint32_t(buffer.segment) + (uint32_t(buffer.offset) + 15) / 16 +
           uint32_t(count) * (bytesPerSector / 16u);
}

bool ReadSectors(uint8_t drive, uint32_t firstSector, uint16_t count, platform::FarPtr buffer) {
    const uint16_t bytes = SectorBytes();
    if (TransferEndParagraph(buffer, count, bytes) > State().workTop) RefuseForMemory();

    // One request to DOS, unless the transfer runs past the end of the
    // buffer's segment (a FAT16 table above 64 KB): then pieces of whole
    // sectors, each as long as its segment allows. A whole 64 KB transfer
    // chunk (offset 0, 128 sectors) is still one request.
    platform::FarPtr at = buffer.Normalized();
    while (count > 0) {
        const uint32_t room = (0x10000u - at.offset) / bytes;
        uint16_t n = count < room ? count : uint16_t(room);
        for (;;) {
            platform::Dos::Result r = platform::Dos::AbsoluteRead(drive, firstSector, n, at);
            if (r) break;
            if (State().runFlags & kSilentErrors) return false;
            ErrorReport(ErrorClass::AbsoluteRead, r.error);
        }
        count = uint16_t(count - n);
        firstSector += n;
        at = Advance(at, uint32_t(n) * bytes);
    }
    return true;
}

void WriteSectors(uint8_t drive, uint32_t firstSector, uint16_t count, platform::FarPtr buffer) {
    const uint16_t bytes = SectorBytes();
    platform::FarPtr at = buffer.Normalized();
    for (uint16_t i = 0; i < count; ++i) {
        for (;;) {
            platform::Dos::Result r = platform::Dos::AbsoluteWrite(drive, firstSector, 1, at);
            if (r) break;
            ErrorReport(ErrorClass::AbsoluteWrite, r.error);
        }
        ++firstSector;
        at = Advance(at, bytes);
    }
}

TransferChunkTable& TransferChunks() {
    static TransferChunkTable table;
    return table;
}

int BuildTransferChunks(uint32_t start, uint32_t top, TransferChunkTable& table) {
    int n = 0;
    auto add = [&](uint32_t from, uint32_t to) {
        uint32_t bytes = (to - from) * 16;
        uint16_t sectors = uint16_t(bytes / 512);
        if (sectors == 0 || n >= kMaxTransferChunks) return;
        table[n++] = TransferChunk{uint16_t(from), 0, uint16_t(bytes), sectors};
    };
    if (start < top) {
        for (;;) {
            uint32_t boundary = (start & ~0xFFFu) + 0x1000;
            if (boundary >= top) break;
            add(start, boundary);
            start = boundary;
        }
        add(start, top);
    }
    table[n] = TransferChunk{};
    return n;
}

int BuildTransferChunks() {
    const ProgramState& s = State();
    uint32_t start = uint32_t(s.workSegment) + (s.freePointer + 15) / 16;
    return BuildTransferChunks(start, s.workTop, TransferChunks());
}

}  // namespace quenbrix
