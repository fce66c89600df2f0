#pragma once
// The records and codes that DOS, the disks and the program share, defined
// once: DOS error codes, directory attribute bits, the boot sector with its
// parameter block, the 32-byte directory entry, the record that find-first
// leaves in the transfer area, the drive parameter block, and the entries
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
    FailedOnCriticalError = 83,  // the INT 24h handler answered "fail"
};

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
    uint8_t reserved[10];      // 0Ch: later systems keep creation and access dates here
    uint16_t time;             // 16h: hours << 11 | minutes << 5 | seconds / 2
    uint16_t date;             // 18h: (year - 1980) << 9 | month << 5 | day
    uint16_t startCluster;     // 1Ah
    uint32_t size;             // 1Ch
};
static_assert(sizeof(DirEntry) == 32);
static_assert(offsetof(DirEntry, attributes) == 0x0B && offsetof(DirEntry, time) == 0x16 &&
              offsetof(DirEntry, startCluster) == 0x1A && offsetof(DirEntry, size) == 0x1C);

// The name and extension of an entry as the 11 bytes they are on the disk.
inline uint8_t* NameBytes(DirEntry& e) { return reinterpret_cast<uint8_t*>(&e); }
inline const uint8_t* NameBytes(const DirEntry& e) { return reinterpret_cast<const uint8_t*>(&e); }

// What find-first and find-next (4Eh, 4Fh) leave in the transfer area. The
// first 21 bytes are DOS's own: where the search goes on.
struct FindRecord {
    uint8_t drive;              // 00h: 1 = A; 0 when no search is under way
    uint8_t pattern[11];        // 01h: the name searched for, directory form
    uint8_t searchAttributes;   // 0Ch
    uint16_t nextEntry;         // 0Dh: entry number at which the search goes on
    uint16_t directoryCluster;  // 0Fh: 0 for the root
    uint8_t reserved[4];        // 11h
    FileAttribute attributes;   // 15h: of the entry found
    uint16_t time;              // 16h
    uint16_t date;              // 18h
    uint32_t size;              // 1Ah
    char name[13];              // 1Eh: "NAME.EXT", NUL-terminated
};
static_assert(sizeof(FindRecord) == 43);
static_assert(offsetof(FindRecord, attributes) == 0x15 && offsetof(FindRecord, size) == 0x1A &&
              offsetof(FindRecord, name) == 0x1E);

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

// The parameter block of a FAT32 boot sector goes on past the DOS 2/3
// block: its FAT size moves to 24h (the 16-bit count at 16h is 0), and
// there is no fixed root directory (rootEntries 0).
struct Fat32BootSector {
    uint8_t jump[3];             // 00h
    BootParameters parameters;   // 03h: sectorsPerFat and rootEntries are 0
    uint16_t hiddenSectorsHigh;  // 1Eh
    uint32_t largeTotalSectors;  // 20h
    uint32_t sectorsPerFat32;    // 24h
    uint16_t flags;              // 28h
    uint16_t version;            // 2Ah
    uint32_t rootCluster;        // 2Ch
    uint8_t reserved[0x22];      // 30h: info sector, backup boot sector, drive, 29h block
    char fileSystemType[8];      // 52h: "FAT32   "
};
static_assert(sizeof(Fat32BootSector) == 0x5A);
static_assert(offsetof(Fat32BootSector, sectorsPerFat32) == 0x24 &&
              offsetof(Fat32BootSector, fileSystemType) == 0x52);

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
