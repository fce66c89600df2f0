#pragma once
// DOS: INT 21h (console, drives, directories, files, vectors, date and
// time, version, ending a program), INT 20h, 23h and 24h defaults, 27h,
// 29h, the CON, PRN, AUX and NUL devices, and the drive parameter blocks.
// Disk work is done by the FAT file system over the machine's logical
// drives; device errors go through INT 24h.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "machine/Machine.h"
#include "machine/dos/FileSystem.h"

namespace machine {

class LogicalDrive;

class DosKernel {
public:
    explicit DosKernel(Machine& machine);
    ~DosKernel();
    // Points the vectors this device serves at its handlers.
    void Install();

    // The drives DOS works on: the machine's unless others are given (tests
    // and the fuzzer give in-memory drives). Resets the default drive.
    void UseDrives(std::function<int()> count, std::function<LogicalDrive*(int)> drive);

    // Test seam: DOS as Install() left it, for tests and fuzzers that run
    // many disks one after another on one machine. Closes every file handle
    // without writing anything (the five standard ones are the devices
    // again), forgets what it knew
    // of every drive (current directories, kept sectors, allocation hints),
    // the default drive, the transfer address, the console's pending input
    // and the last critical error. Nothing of one run then reaches the next
    // but what the drives themselves hold.
    void ResetForNextRun();

    dos::FileSystem& fileSystem() { return *fs_; }
    // The last device error that reached INT 24h, if any since the last reset.
    std::optional<dos::CriticalError> lastCriticalError() const { return lastCritical_; }
    void ForgetCriticalError() { lastCritical_.reset(); }

    // Where DOS keeps its entry points and tables (segment Layout::kDosSegment).
    static constexpr uint16_t kEntryOffset = 0x4000;
    static constexpr uint16_t kDeviceOffset = 0x4100;
    static constexpr uint16_t kDpbOffset = 0x4200;
    static constexpr uint16_t kDpbSize = 0x40;

private:
    void Int21(Registers& r);
    // INT 21h by function group (DosFunctions.cpp): each group serves its
    // functions and returns false for a function that is not its own.
    void Dispatch(Registers& r);
    bool ConsoleCall(Registers& r);
    bool DriveCall(Registers& r);
    bool HandleCall(Registers& r);
    bool FindCall(Registers& r);
    bool DirectoryCall(Registers& r);
    bool ProcessCall(Registers& r);
    // AH=73h: the FAT32 calls of DOS 7.10 (Fat32Calls.cpp).
    bool Fat32Call(Registers& r);
    void ExtendedDpb(Registers& r);
    void ExtendedFreeSpace(Registers& r);
    void ExtendedAbsolute(Registers& r);
    // The counts of 1Bh, 1Ch and 36h in 16-bit registers: sectors per
    // cluster, clusters in all, free clusters (FAT32 ones scaled down).
    struct SmallCounts {
        uint16_t sectorsPerCluster, clusters, free;
    };
    static SmallCounts FitSixteenBits(uint32_t sectorsPerCluster, uint32_t clusters, uint32_t free);
    void Unserved(Registers& r);
    void DirectConsole(Registers& r);
    void StringOutput(FarPtr at);
    bool InputWaiting();
    void FlushThenRead(Registers& r);
    void DriveLayout(Registers& r);
    void FreeSpace(Registers& r);
    void RequireFreeHandle();
    void MovePointer(Registers& r);
    void FileDateTime(Registers& r);
    void FindNext(Registers& r);
    void GetDate(Registers& r);
    void GetTime(Registers& r);

    // Console
    uint16_t ReadKey();
    bool KeyWaiting(uint16_t& key);
    uint8_t ConsoleIn(bool echo, bool checkBreak);
    void Output(uint8_t c);
    void Echo(uint8_t c, std::string& widths);
    void Break();
    std::string EditLine(size_t capacity, std::string& tmpl);
    void BufferedInput(FarPtr buffer);
    void PrinterOut(uint8_t c);

    // Handles
    void OpenStandardHandles();
    std::shared_ptr<dos::OpenFile> Handle(uint16_t handle);
    uint16_t Allocate(std::shared_ptr<dos::OpenFile> file);
    uint16_t ReadHandle(dos::OpenFile& file, FarPtr buffer, uint16_t count);
    uint16_t WriteHandle(dos::OpenFile& file, FarPtr buffer, uint16_t count);

    // Drives
    int DriveFrom(uint8_t number);  // 0 = default, 1 = A; -1 when invalid
    FarPtr FillDpb(int drive, const Bpb& g);
    dos::Answer Critical(const dos::CriticalError& error);
    dos::Answer DeviceCritical(FarPtr header, DeviceError error, bool write);
    dos::Answer AskCriticalHandler(uint8_t flags, uint8_t drive, DeviceError error, FarPtr header);

    // Memory
    std::string ReadString(FarPtr at);
    // The program's memory at `at` when all `length` bytes lie in the
    // machine's memory (below its configured size), else nullptr.
    uint8_t* InMemory(FarPtr at, size_t length);
    void CopyOut(FarPtr to, const uint8_t* from, size_t length);
    void CopyIn(uint8_t* to, FarPtr from, size_t length);
    void WriteFound(const dos::FindState& state, const platform::DirEntry& entry);

    FarPtr Entry(int index) const {
        return {Layout::kDosSegment, uint16_t(kEntryOffset + 4 * index)};
    }
    FarPtr Device(int index) const {
        return {Layout::kDosSegment, uint16_t(kDeviceOffset + 18 * index)};
    }

    Machine& machine_;
    std::unique_ptr<dos::FileSystem> fs_;
    std::function<int()> driveCount_;
    std::function<LogicalDrive*(int)> driveAt_;
    std::array<std::shared_ptr<dos::OpenFile>, 20> handles_;
    FarPtr dta_;
    bool breakChecking_ = false;
    uint8_t pendingScan_ = 0;
    bool scanPending_ = false;
    int column_ = 0;
    std::string conInput_;  // what is left of the last line read from CON
    std::string conTemplate_;
    std::optional<dos::CriticalError> lastCritical_;
};

}  // namespace machine
