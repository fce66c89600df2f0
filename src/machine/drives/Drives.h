#pragma once
// The disks of the machine: diskette drives (physical units 0 and 1, each
// holding a list of diskette images), hard-disk volumes, and the logical
// drives A:, B:, C: ... that DOS and the absolute disk services see.
// Serves INT 13h (diskettes) and INT 25h/26h (logical sectors).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DosRecords.h"

namespace machine {

class Machine;

// DOS device error codes (INT 24h low byte, INT 25h/26h AL).
enum class DeviceError : uint8_t {
    WriteProtected = 0,
    UnknownUnit = 1,
    NotReady = 2,
    UnknownCommand = 3,
    Crc = 4,
    BadRequestLength = 5,
    Seek = 6,
    UnknownMedia = 7,
    SectorNotFound = 8,
    OutOfPaper = 9,
    WriteFault = 10,
    ReadFault = 11,
    GeneralFailure = 12,
};

// Result of a logical-sector transfer: ok, or the device error.
struct IoStatus {
    bool ok = true;
    DeviceError error = DeviceError::GeneralFailure;
    static IoStatus Ok() { return {}; }
    static IoStatus Fail(DeviceError e) { return {false, e}; }
    explicit operator bool() const { return ok; }
};

// One logical drive: a range of sectors of one medium.
class LogicalDrive {
public:
    virtual ~LogicalDrive() = default;
    virtual char letter() const = 0;
    virtual bool isDiskette() const = 0;
    // False when no medium is present (reads and writes fail NotReady).
    virtual bool present() const = 0;
    virtual uint16_t bytesPerSector() const = 0;
    virtual uint32_t sectorCount() const = 0;
    // Counts medium changes (diskette swaps); DOS drops what it knows of the
    // drive when this moves.
    virtual uint32_t mediaGeneration() const = 0;
    // True when the drive holds a medium that may be written (not
    // write-protected, not attached read-only, not a foreign volume).
    virtual bool writable() const { return false; }
    // True when every change to the medium is a sector write that the
    // machine's power switch counts (an image the machine holds locked), so
    // that DOS may keep what it read until that count moves.
    virtual bool countsWrites() const { return false; }
    // What the drive holds when DOS does not read it: another system's
    // volume, an empty partition table, a partition of another type. None
    // for DOS's drives. A foreign drive is never written; DOS answers
    // "invalid drive" for it, and INT 25h still reads its sectors.
    virtual platform::ForeignVolume foreign() const { return platform::ForeignVolume::None; }
    // True for a FAT32 volume DOS reads (DOS 7.10): INT 25h and 26h refuse
    // it (AX = 0207h), and INT 21h AX=7305h reaches its sectors.
    virtual bool fat32() const { return false; }
    // libblkid's name for what a foreign drive holds when it has no kind of
    // its own ("btrfs", "swap"); "" otherwise.
    virtual std::string foreignName() const { return ""; }
    // Sectors before a failing one are transferred; the failing one and
    // those after it read as 0 (all of them after a host read error).
    virtual IoStatus Read(uint32_t sector, uint32_t count, uint8_t* buffer) = 0;
    virtual IoStatus Write(uint32_t sector, uint32_t count, const uint8_t* buffer) = 0;
};

// What a foreign drive holds, for messages: "a FAT32 volume", "an empty
// partition table", "a btrfs volume", "a partition of a kind DOS does not
// read".
std::string DescribeForeign(platform::ForeignVolume kind, const std::string& name = "");

// A drive that cannot be attached as the configuration asks (missing or
// unreadable image, unknown size, letters that do not fit): one line.
struct DriveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// An image container (VHD, ImageDisk, TeleDisk ...) that is damaged or cut
// short: one line that says what is wrong, and the run ends with exit
// status 2 as for other input that cannot be read.
struct DamagedImage : DriveError {
    using DriveError::DriveError;
};

class Drives {
public:
    explicit Drives(Machine& machine);
    ~Drives();
    // Attaches the images of the configuration, each locked while it is
    // attached (exclusive when writable, shared when read-only), and points
    // INT 13h, 25h, 26h at their handlers (and INT 1Eh at a diskette
    // parameter table when no one has set it). Throws DriveError, also when
    // another program holds an image.
    void Install();

    // Test seam: lets go of every attached image and attaches the
    // configuration's images again as Install did, so that a test or fuzzer
    // can put new bytes into an image file between runs on one machine.
    // Throws DriveError as Install does (nothing is attached then). DOS
    // forgets the old disks with DosKernel::ResetForNextRun.
    void AttachAgain();

    // Why images were attached otherwise than asked, one line each
    // ("x.img has no write permission: attached read-only").
    const std::vector<std::string>& notices() const;

    // Whether a FAT32 volume is attached as one of DOS's drives.
    bool holdsFat32() const;

    int logicalCount() const;          // A: and B: always count
    LogicalDrive* Logical(int drive);  // 0 = A; nullptr beyond the last
    // Puts the next diskette of the drive's list into it (terminal key,
    // headless "Swap:A"). The drive then reports a disk change.
    void SwapNext(char letter);
    // Everything written reaches the image files: diskette containers,
    // which hold their changes in memory, are written (the machine does so
    // whenever it waits for a key, at a DOS disk reset, when a diskette is
    // swapped and at the end of a run). Returns a line for each image whose
    // changes could not be saved (they are kept for the next try).
    std::vector<std::string> Flush();

    // Physical diskette drives (1 or 2). With one, A: and B: share it and
    // the DOS single-drive byte at 0050:0004 says which of the two the
    // diskette in it belongs to.
    int disketteUnits() const;
    // Called when a one-drive machine's diskette is used as the other
    // logical drive than the single-drive byte says, before the byte is
    // changed: DOS asks the user here to insert that drive's diskette.
    void SetSingleDrivePrompt(std::function<void(char letter)> prompt);

    // Where the handlers live (native code addresses in ROM and DOS).
    static constexpr uint16_t kDisketteHandlerSegment = 0xF000;
    static constexpr uint16_t kDisketteHandlerOffset = 0xEC59;
    static constexpr uint16_t kParameterTableOffset = 0xEFC7;

    struct Impl;

private:
    Machine& machine_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace machine
