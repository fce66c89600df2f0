#pragma once
// The records and codes that DOS, the disks and the program share, defined
// once: DOS error codes, directory attribute bits, the boot sector with its
// parameter block (and the FAT32 boot sector with its information sector),
// the 32-byte directory entry, the record that find-first leaves in the
// transfer area, the drive parameter blocks (and the extended block, free
// space record and disk transfer packet of the FAT32 calls), and the entries
// of a hard disk's partition table.
//
// Every record is packed and sized with static_assert; each field's offset
// is in its comment. Multi-byte fields are little-endian on the disk and in
// the machine's memory, and so on the host (checked below), so a record can
// be read and written in place.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform {

static_assert(std::endian::native == std::endian::little,
              "DOS records are read in place: the host must be little-endian");

// DOS error codes of versions 2 and 3 (AX with carry set after INT 21h).
enum class DosError : uint16_t {
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    InvalidAccess = 12,
    InvalidDrive = 15,
    CurrentDirectory = 16,
    NotSameDevice = 17,
    NoMoreFiles = 18,
    // DOS 3 and later: a device error (DeviceError 0-12) as an error code
    // is 19 plus the device error; the FAT32 calls of DOS 7.10 report their
    // device errors so (19 write-protected ... 31 general failure).
    DeviceErrorBase = 19,
    DriveNotReady = 21,
    BadLength = 24,              // a buffer shorter than the call's record
    FailedOnCriticalError = 83,  // the INT 24h handler answered "fail"
};

// DOS versions as function 30h gives them (major in the low byte, minor in
// the high byte). FAT32 volumes, and the calls that reach them (INT 21h
// AX=7302h-7305h), came with DOS 7.10.
inline constexpr uint16_t kDosVersion330 = 0x1E03;
inline constexpr uint16_t kDosVersion710 = 0x0A07;
constexpr bool KnowsFat32(uint16_t version) {
    return (version & 0xFF) > 7 || ((version & 0xFF) == 7 && (version >> 8) >= 10);
}

// Attribute bits of a directory entry (and of DOS functions 3Ch, 43h, 4Eh).
enum class FileAttribute : uint8_t {
    None = 0x00,
    ReadOnly = 0x01,
    Hidden = 0x02,
    System = 0x04,
    VolumeLabel = 0x08,
    Directory = 0x10,
    Archive = 0x20,
};

constexpr FileAttribute operator|(FileAttribute a, FileAttribute b) {
    return FileAttribute(uint8_t(a) | uint8_t(b));
}
constexpr FileAttribute operator&(FileAttribute a, FileAttribute b) {
    return FileAttribute(uint8_t(a) & uint8_t(b));
}
constexpr FileAttribute operator^(FileAttribute a, FileAttribute b) {
    return FileAttribute(uint8_t(a) ^ uint8_t(b));
}
constexpr FileAttribute operator~(FileAttribute a) { return FileAttribute(uint8_t(~uint8_t(a))); }
constexpr FileAttribute& operator|=(FileAttribute& a, FileAttribute b) { return a = a | b; }
constexpr FileAttribute& operator&=(FileAttribute& a, FileAttribute b) { return a = a & b; }
// True when `set` holds any of `bits`.
constexpr bool Has(FileAttribute set, FileAttribute bits) {
    return (set & bits) != FileAttribute::None;
}

// The attribute byte of a long-name slot of later systems (read-only,
// hidden, system and label together): never a file of DOS 2 or 3.
inline constexpr FileAttribute kLongNameSlot = FileAttribute::ReadOnly | FileAttribute::Hidden |
                                               FileAttribute::System | FileAttribute::VolumeLabel;

// The first byte of a directory entry's name.
inline constexpr uint8_t kEntryNeverUsed = 0x00;  // this slot and all after it are free
inline constexpr uint8_t kEntryDeleted = 0xE5;
inline constexpr uint8_t kEntryE5Escape = 0x05;  // the name really begins with 0xE5
// The byte a formatter fills fresh sectors with (a never-used directory
// holds it after its first byte).
inline constexpr uint8_t kFormatterFill = 0xF6;

// A far pointer as DOS stores it: offset first.
#pragma pack(push, 1)
struct StoredFarPointer {
    uint16_t offset;   // 00h
    uint16_t segment;  // 02h
};
static_assert(sizeof(StoredFarPointer) == 4);

// Bytes 03h to 1Dh of a boot sector: the maker's name and the parameter
// block of DOS 2 and 3 (16-bit sector counts).
struct BootParameters {
    char oemName[8];            // 03h
    uint16_t bytesPerSector;    // 0Bh
    uint8_t sectorsPerCluster;  // 0Dh
    uint16_t reservedSectors;   // 0Eh: sectors before the first FAT
    uint8_t fatCount;           // 10h
    uint16_t rootEntries;       // 11h
    uint16_t totalSectors;      // 13h: 0 when the count is in largeTotalSectors
    uint8_t mediaDescriptor;    // 15h
    uint16_t sectorsPerFat;     // 16h
    uint16_t sectorsPerTrack;   // 18h
    uint16_t heads;             // 1Ah
    uint16_t hiddenSectors;     // 1Ch: low word in the extended block
};
static_assert(sizeof(BootParameters) == 27);
static_assert(offsetof(BootParameters, bytesPerSector) == 0x0B - 3 &&
              offsetof(BootParameters, mediaDescriptor) == 0x15 - 3 &&
              offsetof(BootParameters, hiddenSectors) == 0x1C - 3);

// The start of a boot sector: the jump, the DOS 2/3 block, and the
// extended block of later versions (32-bit counts, label, serial number).
// The extended fields mean something only when the counts need them
// (largeTotalSectors) or the signature at 26h is 29h.
struct BootSector {
    uint8_t jump[3];             // 00h
    BootParameters parameters;   // 03h
    uint16_t hiddenSectorsHigh;  // 1Eh: with 1Ch, a 32-bit count of hidden sectors
    uint32_t largeTotalSectors;  // 20h
    uint8_t driveNumber;         // 24h: 00h diskette, 80h hard disk
    uint8_t reserved;            // 25h
    uint8_t extendedSignature;   // 26h: kExtendedBootSignature when 27h-3Dh are present
    uint32_t serialNumber;       // 27h
    char volumeLabel[11];        // 2Bh
    char fileSystemType[8];      // 36h: "FAT12   " or "FAT16   "
};
static_assert(sizeof(BootSector) == 0x3E);
static_assert(offsetof(BootSector, parameters) == 0x03 &&
              offsetof(BootSector, largeTotalSectors) == 0x20 &&
              offsetof(BootSector, extendedSignature) == 0x26 &&
              offsetof(BootSector, volumeLabel) == 0x2B);
inline constexpr uint8_t kExtendedBootSignature = 0x29;

// The 32-byte directory entry.
struct DirEntry {
    uint8_t name[8];           // 00h: blank-padded; name[0] also marks free and deleted slots
    uint8_t extension[3];      // 08h
    FileAttribute attributes;  // 0Bh
    uint8_t reserved[10];      // 0Ch: later systems keep creation and access dates here,
                               // and FAT32 the high word of the start cluster (14h)
    uint16_t time;             // 16h: hours << 11 | minutes << 5 | seconds / 2
    uint16_t date;             // 18h: (year - 1980) << 9 | month << 5 | day
    uint16_t startCluster;     // 1Ah: the low word on FAT32
    uint32_t size;             // 1Ch
};
static_assert(sizeof(DirEntry) == 32);
static_assert(offsetof(DirEntry, attributes) == 0x0B && offsetof(DirEntry, time) == 0x16 &&
              offsetof(DirEntry, startCluster) == 0x1A && offsetof(DirEntry, size) == 0x1C);
inline constexpr uint32_t kStartClusterHighOffset = 0x14;

// The first cluster of an entry: on a FAT32 volume its high word is at 14h;
// on FAT12 and FAT16 those bytes belong to other systems (OS/2 keeps its
// extended attributes' handle there) and are no part of the cluster.
inline uint32_t StartClusterOf(const DirEntry& e, bool fat32) {
    const uint32_t high = fat32 ? uint32_t(e.reserved[8] | e.reserved[9] << 8) : 0;
    return high << 16 | e.startCluster;
}
inline void SetStartCluster(DirEntry& e, uint32_t cluster, bool fat32) {
    e.startCluster = uint16_t(cluster);
    if (!fat32) return;
    e.reserved[8] = uint8_t(cluster >> 16);
    e.reserved[9] = uint8_t(cluster >> 24);
}

// The name and extension of an entry as the 11 bytes they are on the disk.
inline uint8_t* NameBytes(DirEntry& e) { return reinterpret_cast<uint8_t*>(&e); }
inline const uint8_t* NameBytes(const DirEntry& e) { return reinterpret_cast<const uint8_t*>(&e); }

// What find-first and find-next (4Eh, 4Fh) leave in the transfer area. The
// first 21 bytes are DOS's own: where the search goes on.
struct FindRecord {
    uint8_t drive;                  // 00h: 1 = A; 0 when no search is under way
    uint8_t pattern[11];            // 01h: the name searched for, directory form
    uint8_t searchAttributes;       // 0Ch
    uint16_t nextEntry;             // 0Dh: entry number at which the search goes on
    uint16_t directoryCluster;      // 0Fh: 0 for the root
    uint16_t directoryClusterHigh;  // 11h: its high word on a FAT32 volume (DOS 7.10)
    uint8_t reserved[2];            // 13h
    FileAttribute attributes;       // 15h: of the entry found
    uint16_t time;                  // 16h
    uint16_t date;                  // 18h
    uint32_t size;                  // 1Ah
    char name[13];                  // 1Eh: "NAME.EXT", NUL-terminated
};
static_assert(sizeof(FindRecord) == 43);
static_assert(offsetof(FindRecord, attributes) == 0x15 && offsetof(FindRecord, size) == 0x1A &&
              offsetof(FindRecord, name) == 0x1E &&
              offsetof(FindRecord, directoryClusterHigh) == 0x11);

// The drive parameter block of DOS 2 and 3 (function 1Fh, 32h).
struct DriveParameterBlock {
    uint8_t drive;             // 00h: 0 = A
    uint8_t unit;              // 01h: unit within its device driver
    uint16_t bytesPerSector;   // 02h
    uint8_t clusterMask;       // 04h: sectors per cluster - 1
    uint8_t clusterShift;      // 05h: log2 of sectors per cluster
    uint16_t reservedSectors;  // 06h: first sector of the first FAT
    uint8_t fatCount;          // 08h
    uint16_t rootEntries;      // 09h
    uint16_t firstDataSector;  // 0Bh
    uint16_t maxCluster;       // 0Dh: highest cluster number (clusters + 1)
    uint8_t sectorsPerFat;     // 0Fh: one byte in DOS 2 and 3
    uint16_t rootDirSector;    // 10h
    StoredFarPointer device;   // 12h: header of the device driver
    uint8_t media;             // 16h
    uint8_t accessFlag;        // 17h: 0 when the drive has been accessed
    StoredFarPointer next;     // 18h: FFFFh:FFFFh for the last block
    uint16_t searchStart;      // 1Ch: cluster where a search for a free one starts
    uint16_t freeClusters;     // 1Eh: FFFFh when not known
};
static_assert(sizeof(DriveParameterBlock) == 32);
static_assert(offsetof(DriveParameterBlock, maxCluster) == 0x0D &&
              offsetof(DriveParameterBlock, rootDirSector) == 0x10 &&
              offsetof(DriveParameterBlock, media) == 0x16 &&
              offsetof(DriveParameterBlock, next) == 0x18);
// One of the four entries of a hard disk's partition table, which lies at
// kPartitionTableOffset of its first sector (a sector ending in 55h AAh).
// An extended partition holds a chain of further tables, one in front of
// each logical drive: entry 1 describes the logical drive (firstSector
// counted from that table's own sector), entry 2 the next table of the
// chain (firstSector counted from the start of the extended partition).
struct PartitionEntry {
    uint8_t status;        // 00h: 80h the active partition, else 00h
    uint8_t firstChs[3];   // 01h: head, sector and cylinder of its first sector
    uint8_t type;          // 04h: see the partition types below
    uint8_t lastChs[3];    // 05h
    uint32_t firstSector;  // 08h: counted from the start of the disk (see above)
    uint32_t sectors;      // 0Ch
};
static_assert(sizeof(PartitionEntry) == 16);
static_assert(offsetof(PartitionEntry, type) == 0x04 &&
              offsetof(PartitionEntry, firstSector) == 0x08);
inline constexpr uint32_t kPartitionTableOffset = 0x1BE;
inline constexpr uint32_t kPartitionEntries = 4;

// Partition types that DOS reads: FAT12, FAT16 below 32 MB, FAT16 of any
// size up to 2 GB (06h, and 0Eh, the same reached by logical block
// addresses), and the extended partitions that hold logical drives.
inline constexpr uint8_t kPartitionFat12 = 0x01;
inline constexpr uint8_t kPartitionFat16Small = 0x04;
inline constexpr uint8_t kPartitionFat16 = 0x06;
inline constexpr uint8_t kPartitionFat16Lba = 0x0E;
inline constexpr uint8_t kPartitionExtended = 0x05;
inline constexpr uint8_t kPartitionExtendedLba = 0x0F;
constexpr bool IsDosFatPartition(uint8_t type) {
    return type == kPartitionFat12 || type == kPartitionFat16Small || type == kPartitionFat16 ||
           type == kPartitionFat16Lba;
}
constexpr bool IsExtendedPartition(uint8_t type) {
    return type == kPartitionExtended || type == kPartitionExtendedLba;
}
// FAT32 partitions (0Ch reached by logical block addresses): DOS 7.10 reads
// them, and the FAT12/FAT16 types above besides.
inline constexpr uint8_t kPartitionFat32 = 0x0B;
inline constexpr uint8_t kPartitionFat32Lba = 0x0C;
constexpr bool IsFat32Partition(uint8_t type) {
    return type == kPartitionFat32 || type == kPartitionFat32Lba;
}

// The parameter block of a FAT32 boot sector goes on past the DOS 2/3
// block: its FAT size moves to 24h (the 16-bit count at 16h is 0), there is
// no fixed root directory (rootEntries 0: the root is a cluster chain from
// rootCluster), and the extended block of the label and serial number moves
// to 40h.
struct Fat32BootSector {
    uint8_t jump[3];             // 00h
    BootParameters parameters;   // 03h: sectorsPerFat and rootEntries are 0
    uint16_t hiddenSectorsHigh;  // 1Eh: with 1Ch, a 32-bit count of hidden sectors
    uint32_t largeTotalSectors;  // 20h
    uint32_t sectorsPerFat32;    // 24h
    uint16_t flags;              // 28h: kFat32NoMirroring, and the active FAT in bits 0-3
    uint16_t version;            // 2Ah: 0
    uint32_t rootCluster;        // 2Ch: the root directory's first cluster
    uint16_t infoSector;         // 30h: the FsInfoSector (1), 0 or FFFFh for none
    uint16_t backupBootSector;   // 32h: a copy of sectors 0 to 2 (6), 0 or FFFFh for none
    uint8_t reserved[12];        // 34h
    uint8_t driveNumber;         // 40h: 00h diskette, 80h hard disk
    uint8_t reserved1;           // 41h
    uint8_t extendedSignature;   // 42h: kExtendedBootSignature when 43h-59h are present
    uint32_t serialNumber;       // 43h
    char volumeLabel[11];        // 47h
    char fileSystemType[8];      // 52h: "FAT32   "
};
static_assert(sizeof(Fat32BootSector) == 0x5A);
static_assert(offsetof(Fat32BootSector, sectorsPerFat32) == 0x24 &&
              offsetof(Fat32BootSector, rootCluster) == 0x2C &&
              offsetof(Fat32BootSector, infoSector) == 0x30 &&
              offsetof(Fat32BootSector, extendedSignature) == 0x42 &&
              offsetof(Fat32BootSector, volumeLabel) == 0x47 &&
              offsetof(Fat32BootSector, fileSystemType) == 0x52);
// Bit 7 of the flags: only the active FAT (bits 0-3) is used and written;
// clear, every copy is written alike (the usual case).
inline constexpr uint16_t kFat32NoMirroring = 0x0080;
inline constexpr uint16_t kFat32ActiveFatMask = 0x000F;

// The FAT32 file system information sector: how many clusters are free and
// where to look for the next free one, as last written (hints: a value
// FFFFFFFFh is unknown, and one that cannot be right is not believed).
struct FsInfoSector {
    uint32_t leadSignature;    // 000h: kFsInfoLeadSignature
    uint8_t reserved[480];     // 004h
    uint32_t structSignature;  // 1E4h: kFsInfoStructSignature
    uint32_t freeClusters;     // 1E8h
    uint32_t nextFree;         // 1ECh: usually the cluster taken last
    uint8_t reserved2[12];     // 1F0h
    uint32_t trailSignature;   // 1FCh: kFsInfoTrailSignature
};
static_assert(sizeof(FsInfoSector) == 512);
static_assert(offsetof(FsInfoSector, structSignature) == 0x1E4 &&
              offsetof(FsInfoSector, freeClusters) == 0x1E8 &&
              offsetof(FsInfoSector, nextFree) == 0x1EC &&
              offsetof(FsInfoSector, trailSignature) == 0x1FC);
inline constexpr uint32_t kFsInfoLeadSignature = 0x41615252;
inline constexpr uint32_t kFsInfoStructSignature = 0x61417272;
inline constexpr uint32_t kFsInfoTrailSignature = 0xAA550000;
inline constexpr uint32_t kFsInfoUnknown = 0xFFFFFFFF;

// FAT32 entries are 28 bits: the top 4 bits of an entry belong to no
// cluster number and are kept as they are when an entry is written.
inline constexpr uint32_t kFat32EntryMask = 0x0FFFFFFF;
inline constexpr uint32_t kFat32BadCluster = 0x0FFFFFF7;
inline constexpr uint32_t kFat32EndOfChain = 0x0FFFFFFF;  // 0FFFFFF8h and above end a chain

// The extended drive parameter block of DOS 7.10 (INT 21h AX=7302h): the
// DOS 4 block, then the counts and places that need 32 bits. On a FAT32
// drive the 16-bit fields that cannot hold its layout (firstDataSector,
// maxCluster, sectorsPerFat, rootDirSector) are 0 and their 32-bit fields
// hold it; on FAT12 and FAT16 both hold the same values, rootCluster is 0
// and the information and backup sectors are FFFFh (none).
struct ExtendedDriveParameterBlock {
    uint8_t drive;               // 00h: 0 = A
    uint8_t unit;                // 01h
    uint16_t bytesPerSector;     // 02h
    uint8_t clusterMask;         // 04h: sectors per cluster - 1
    uint8_t clusterShift;        // 05h: log2 of sectors per cluster
    uint16_t reservedSectors;    // 06h: first sector of the first FAT
    uint8_t fatCount;            // 08h
    uint16_t rootEntries;        // 09h: 0 on FAT32
    uint16_t firstDataSector;    // 0Bh
    uint16_t maxCluster;         // 0Dh
    uint16_t sectorsPerFat;      // 0Fh: a word from DOS 4 on
    uint16_t rootDirSector;      // 11h
    StoredFarPointer device;     // 13h: 0:0 unless asked for with SI = F1A6h
    uint8_t media;               // 17h
    uint8_t flags;               // 18h: 0 when the drive has been accessed
    StoredFarPointer next;       // 19h: 0:0 unless asked for with SI = F1A6h
    uint16_t searchStart;        // 1Dh: low word of searchStart32
    uint16_t freeClusters;       // 1Fh: FFFFh (with the high word) when not known
    uint16_t freeClustersHigh;   // 21h
    uint16_t mirroring;          // 23h: the FAT32 flags' bit 7 and bits 0-3
    uint16_t infoSector;         // 25h: FFFFh for none
    uint16_t backupBootSector;   // 27h: FFFFh for none
    uint32_t firstDataSector32;  // 29h
    uint32_t maxCluster32;       // 2Dh: highest cluster number (clusters + 1)
    uint32_t sectorsPerFat32;    // 31h
    uint32_t rootCluster;        // 35h: 0 for a fixed root directory
    uint32_t searchStart32;      // 39h: where DOS looks for the next free cluster
};
static_assert(sizeof(ExtendedDriveParameterBlock) == 0x3D);
static_assert(offsetof(ExtendedDriveParameterBlock, sectorsPerFat) == 0x0F &&
              offsetof(ExtendedDriveParameterBlock, media) == 0x17 &&
              offsetof(ExtendedDriveParameterBlock, freeClusters) == 0x1F &&
              offsetof(ExtendedDriveParameterBlock, mirroring) == 0x23 &&
              offsetof(ExtendedDriveParameterBlock, firstDataSector32) == 0x29 &&
              offsetof(ExtendedDriveParameterBlock, rootCluster) == 0x35 &&
              offsetof(ExtendedDriveParameterBlock, searchStart32) == 0x39);
// What 7302h writes at ES:DI: the block's length (3Dh), then the block.
struct ExtendedDpbBuffer {
    uint16_t length;  // 00h
    ExtendedDriveParameterBlock block;
};
static_assert(sizeof(ExtendedDpbBuffer) == 0x3F);

// The free space record of INT 21h AX=7303h, counted in 32 bits (the
// drive's own clusters: no compression here).
struct ExtendedFreeSpace {
    uint16_t size;               // 00h: (returned) the record's size, 2Ch
    uint16_t version;            // 02h: 0 (asked and returned)
    uint32_t sectorsPerCluster;  // 04h
    uint32_t bytesPerSector;     // 08h
    uint32_t freeClusters;       // 0Ch
    uint32_t totalClusters;      // 10h
    uint32_t freeSectors;        // 14h: freeClusters × sectorsPerCluster
    uint32_t totalSectors;       // 18h: the data area's sectors
    uint32_t freeUnits;          // 1Ch: as freeClusters
    uint32_t totalUnits;         // 20h: as totalClusters
    uint8_t reserved[8];         // 24h
};
static_assert(sizeof(ExtendedFreeSpace) == 0x2C);

// The packet of the absolute disk transfers with 32-bit sector numbers
// (INT 25h/26h with CX = FFFFh, and INT 21h AX=7305h).
struct DiskIoPacket {
    uint32_t firstSector;     // 00h
    uint16_t count;           // 04h
    StoredFarPointer buffer;  // 06h
};
static_assert(sizeof(DiskIoPacket) == 10);

// SI of INT 21h AX=7305h: bit 0 set for a write, and for a write bits 13-14
// say what it writes.
inline constexpr uint16_t kDiskIoWrite = 0x0001;
enum class DiskWriteKind : uint16_t {
    Unknown = 0x0000,
    Fat = 0x2000,
    Directory = 0x4000,
    FileData = 0x6000,
};

// The record of INT 21h AX=7304h (set the drive parameter block for
// formatting); DOS here serves its function 0, which sets what DOS knows of
// the free clusters and where it looks for the next free one.
struct SetDpbRecord {
    uint16_t size;       // 00h: at least 18h
    uint16_t version;    // 02h: 0
    uint32_t function;   // 04h: 0 (the only one served)
    uint32_t freeCount;  // 08h: 0 no change, FFFFFFFFh count again, else the count
    uint32_t nextFree;   // 0Ch: 0 no change, FFFFFFFFh unknown, else the cluster
    uint32_t unused[2];  // 10h
};
static_assert(sizeof(SetDpbRecord) == 0x18);

// The superblock of the ext2/ext3/ext4 file systems: 1,024 bytes from the
// start of the volume (the fields that tell the three apart).
struct ExtSuperblock {
    uint8_t counts[0x38];         // 00h: inode and block counts and sizes
    uint16_t magic;               // 38h: kExtMagic
    uint8_t state[0x22];          // 3Ah: state, revision, owner and first inode
    uint32_t compatible;          // 5Ch: 0004h a journal (ext3 and later)
    uint32_t incompatible;        // 60h: 0040h extents, 0080h 64-bit, 0200h flexible groups
    uint32_t readOnlyCompatible;  // 64h: 0008h huge files, 0010h group checksums, ...
};
static_assert(offsetof(ExtSuperblock, magic) == 0x38 &&
              offsetof(ExtSuperblock, compatible) == 0x5C &&
              offsetof(ExtSuperblock, readOnlyCompatible) == 0x64);
inline constexpr uint32_t kExtSuperblockOffset = 1024;
inline constexpr uint16_t kExtMagic = 0xEF53;
#pragma pack(pop)

// What the first sectors of a volume hold when it is not a FAT12 or FAT16
// volume: another system's file system, told apart by the marks it leaves
// there, or a master boot record whose partition table is empty. The drives
// attach such a volume as a drive that is never written and that DOS does
// not read; the program names what it holds.
enum class ForeignVolume : uint8_t {
    None,  // a FAT12/FAT16 volume: a boot sector with a DOS parameter block
    Fat32,
    ExFat,
    Ntfs,
    Ext2,
    Ext3,
    Ext4,
    EmptyPartitionTable,
    Unknown,  // none of the above (a partition table with partitions, a DOS 1
              // diskette without parameter block, data of any other kind)
};

// The bytes of a volume's start that IdentifyForeignVolume looks at.
inline constexpr uint32_t kVolumeProbeBytes = 2048;

// Names what `start` (the first `length` bytes of a volume; at most
// kVolumeProbeBytes are looked at) holds. A boot sector's own marks are
// looked at before the partition table, since a boot sector may end in
// zeros where a table would lie.
ForeignVolume IdentifyForeignVolume(const uint8_t* start, uint32_t length);

// The record of type T that starts at `bytes` (a directory sector, a boot
// sector, machine memory). Records are packed (alignment 1) and the host is
// little-endian, so the bytes are the record.
template <class T, class Byte>
T& RecordAt(Byte* bytes) {
    static_assert(alignof(T) == 1 && std::is_trivially_copyable_v<T>);
    static_assert(sizeof(Byte) == 1);
    return *reinterpret_cast<T*>(bytes);
}
template <class T, class Byte>
const T& RecordAt(const Byte* bytes) {
    static_assert(alignof(T) == 1 && std::is_trivially_copyable_v<T>);
    static_assert(sizeof(Byte) == 1);
    return *reinterpret_cast<const T*>(bytes);
}

}  // namespace platform
