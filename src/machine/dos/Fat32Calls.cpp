// INT 21h AH=73h: the calls DOS 7.10 added for FAT32 volumes, served only
// when the machine's DOS is 7.10 or later.
//   7302h  the extended drive parameter block of a drive
//   7303h  the free space of a drive, counted in 32 bits
//   7305h  absolute disk read and write with 32-bit sector numbers
// 7300h, 7301h and 7304h (drive locking, and setting the block for a
// formatter) are not served: they fail with "invalid function".
#include <algorithm>
#include <cctype>
#include <cstring>

#include "machine/dos/DosKernel.h"
#include "machine/drives/Drives.h"

namespace machine {

using dos::DosFailure;
using platform::DosError;

bool DosKernel::Fat32Call(Registers& r) {
    if (r.ah() != 0x73 || !platform::KnowsFat32(machine_.dosVersion())) return false;
    switch (r.al()) {
        case 0x02: ExtendedDpb(r); return true;
        case 0x03: ExtendedFreeSpace(r); return true;
        case 0x05: ExtendedAbsolute(r); return true;
        default: throw DosFailure{DosError::InvalidFunction};
    }
}

DosKernel::SmallCounts DosKernel::FitSixteenBits(uint32_t sectorsPerCluster, uint32_t clusters,
                                                 uint32_t free) {
    // As DOS 7.10 answered the old calls for a large FAT32 volume: clusters
    // are counted as if they were larger (up to 64 sectors) until the count
    // fits, and what still does not fit is cut to 65,524 clusters, so an old
    // program sees at most about 2 GB. FAT12 and FAT16 counts always fit.
    constexpr uint32_t kMost = 65524;
    while (clusters > kMost && sectorsPerCluster < 64) {
        sectorsPerCluster *= 2;
        clusters /= 2;
        free /= 2;
    }
    return {uint16_t(sectorsPerCluster), uint16_t(std::min(clusters, kMost)),
            uint16_t(std::min(free, kMost))};
}

// 7302h: DL = drive (0 default, 1 = A), ES:DI -> buffer, CX = its length
// (at least 3Fh). The buffer gets the block's length (word), then the block.
void DosKernel::ExtendedDpb(Registers& r) {
    if (r.cx < sizeof(platform::ExtendedDpbBuffer)) throw DosFailure{DosError::BadLength};
    const int drive = DriveFrom(r.dl());
    if (drive < 0) throw DosFailure{DosError::InvalidDrive};
    const dos::FileSystem::Facts facts = fs_->DriveFacts(drive);
    const Bpb& g = facts.layout;
    // The DOS 4 block first, as 32h would give it, then the 32-bit fields.
    platform::DriveParameterBlock old{};
    const FarPtr dpb = FillDpb(drive, g);
    CopyIn(reinterpret_cast<uint8_t*>(&old), dpb, sizeof old);
    platform::ExtendedDpbBuffer out{};
    out.length = sizeof(platform::ExtendedDriveParameterBlock);
    platform::ExtendedDriveParameterBlock& b = out.block;
    b.drive = uint8_t(drive);
    b.unit = uint8_t(drive);
    b.bytesPerSector = g.bytesPerSector;
    b.clusterMask = old.clusterMask;
    b.clusterShift = old.clusterShift;
    b.reservedSectors = g.reservedSectors;
    b.fatCount = g.fatCount;
    b.rootEntries = g.rootEntries;
    const bool wide = g.fat32;
    b.firstDataSector = wide ? 0 : uint16_t(g.firstDataSector());
    b.maxCluster = wide ? 0 : uint16_t(g.maxCluster());
    b.sectorsPerFat = wide ? 0 : uint16_t(g.sectorsPerFat);
    b.rootDirSector = wide ? 0 : uint16_t(g.rootDirSector());
    // 0:0 unless asked for with SI = F1A6h, as DOS 7.10 had it.
    if (r.si == 0xF1A6) {
        b.device = old.device;
        b.next = old.next;
    }
    b.media = g.media;
    b.flags = 0;
    b.searchStart = uint16_t(facts.nextFree);
    b.freeClusters = uint16_t(facts.freeClusters);
    b.freeClustersHigh = uint16_t(facts.freeClusters >> 16);
    b.mirroring =
        wide
            ? uint16_t(g.fat32Flags & (platform::kFat32NoMirroring | platform::kFat32ActiveFatMask))
            : 0;
    b.infoSector = wide && g.infoSector != 0 ? g.infoSector : 0xFFFF;
    b.backupBootSector = wide && g.backupBootSector != 0 ? g.backupBootSector : 0xFFFF;
    b.firstDataSector32 = g.firstDataSector();
    b.maxCluster32 = g.maxCluster();
    b.sectorsPerFat32 = g.sectorsPerFat;
    b.rootCluster = wide ? g.rootCluster : 0;
    b.searchStart32 = facts.nextFree;
    CopyOut(r.es_di(), reinterpret_cast<const uint8_t*>(&out), sizeof out);
    r.ax = 0;
}

// 7303h: DS:DX -> the drive's root ("C:\"), ES:DI -> record, CX = its
// length (at least 2Ch). The free clusters are counted afresh when the
// information sector has no believable count.
void DosKernel::ExtendedFreeSpace(Registers& r) {
    if (r.cx < sizeof(platform::ExtendedFreeSpace)) throw DosFailure{DosError::BadLength};
    const std::string path = ReadString(r.ds_dx());
    int drive = -1;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        drive = DriveFrom(uint8_t(std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1));
    else if (path.empty() || path[0] == '\\') drive = DriveFrom(0);
    if (drive < 0) throw DosFailure{DosError::InvalidDrive};
    const Bpb g = fs_->Layout(drive);
    const uint32_t free = fs_->FreeClusters(drive);
    platform::ExtendedFreeSpace out{};
    out.size = sizeof out;
    out.version = 0;
    out.sectorsPerCluster = g.sectorsPerCluster;
    out.bytesPerSector = g.bytesPerSector;
    out.freeClusters = free;
    out.totalClusters = g.clusters();
    out.freeSectors = free * g.sectorsPerCluster;
    out.totalSectors = g.clusters() * g.sectorsPerCluster;
    out.freeUnits = free;
    out.totalUnits = g.clusters();
    CopyOut(r.es_di(), reinterpret_cast<const uint8_t*>(&out), sizeof out);
    r.ax = 0;
}

// 7305h: CX = FFFFh, DL = drive (1 = A; the default drive cannot be
// named), SI bit 0 set for a write (bits 13-14 say what is written: FAT,
// directory, file data; DOS here treats them alike), DS:BX -> packet
// {sector (dword), count (word), buffer (far pointer)}. Reaches every
// drive DOS reads, FAT32 or not. A device error comes back as its error
// code (19 + the device error), without INT 24h, as INT 25h/26h have it.
void DosKernel::ExtendedAbsolute(Registers& r) {
    if (r.cx != 0xFFFF) throw DosFailure{DosError::BadLength};
    if (r.dl() == 0) throw DosFailure{DosError::InvalidDrive};
    const int drive = DriveFrom(r.dl());
    if (drive < 0) throw DosFailure{DosError::InvalidDrive};
    platform::DiskIoPacket packet{};
    CopyIn(reinterpret_cast<uint8_t*>(&packet), r.ds_bx(), sizeof packet);
    const bool write = (r.si & platform::kDiskIoWrite) != 0;
    LogicalDrive& d = *driveAt_(drive);
    const FarPtr buffer{packet.buffer.segment, packet.buffer.offset};
    const size_t bytes = size_t(packet.count) * d.bytesPerSector();
    std::vector<uint8_t> data(bytes, 0);
    if (write) CopyIn(data.data(), buffer, bytes);
    IoStatus status = IoStatus::Ok();
    if (packet.count != 0) {
        if (uint64_t(packet.firstSector) + packet.count > d.sectorCount())
            status = IoStatus::Fail(DeviceError::SectorNotFound);
        else if (!d.present()) status = IoStatus::Fail(DeviceError::NotReady);
        else if (write && !d.writable()) status = IoStatus::Fail(DeviceError::WriteProtected);
        else
            status = write ? d.Write(packet.firstSector, packet.count, data.data())
                           : d.Read(packet.firstSector, packet.count, data.data());
    }
    if (!write) CopyOut(buffer, data.data(), bytes);
    if (!status)
        throw DosFailure{DosError(uint16_t(DosError::DeviceErrorBase) + uint16_t(status.error))};
    r.ax = 0;
}

}  // namespace machine
