#pragma once
// The disks of the machine: diskette drives (physical units 0 and 1, each
// holding a list of diskette images), hard-disk volumes, and the logical
// drives A:, B:, C: ... that DOS and the absolute disk services see.
// Serves INT 13h (diskettes) and INT 25h/26h (logical sectors).
#include <cstdint>
#include <string>
#include <vector>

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
    virtual IoStatus Read(uint32_t sector, uint32_t count, uint8_t* buffer) = 0;
    virtual IoStatus Write(uint32_t sector, uint32_t count, const uint8_t* buffer) = 0;
};

class Drives {
public:
    explicit Drives(Machine& machine);
    ~Drives();
    // Attaches the images of the configuration and points INT 13h, 25h, 26h
    // (and the INT 1Eh table's users) at their handlers.
    void Install();

    int logicalCount() const;                 // A: and B: always count
    LogicalDrive* Logical(int drive);         // 0 = A; nullptr beyond the last
    // Puts the next diskette of the drive's list into it (terminal key,
    // headless "Swap:A"). The drive then reports a disk change.
    void SwapNext(char letter);
    // Everything written reaches the image files.
    void Flush();

private:
    Machine& machine_;
};

}  // namespace machine
