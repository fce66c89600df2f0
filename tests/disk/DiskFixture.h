#pragma once
// A small controlled machine for the disk layer's tests: the real machine's
// memory and vector table, with the absolute disk services, the DOS
// functions the disk layer calls and the keyboard served by the test from
// in-memory volumes and scripted answers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "platform/Bios.h"
#include "platform/Machine.h"
#include "shell/ProgramState.h"

namespace disktest {

// Thrown by the keyboard when the test gave no more keys.
struct NoMoreKeys {};

// What DOS knows of a drive (function 1Ch and the parameter block of 1Fh).
struct DosView {
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 0;
    uint8_t mediaByte = 0;
    uint16_t clusters = 0;
    uint8_t fatCount = 0;
    uint16_t rootEntries = 0;
    uint16_t firstDataSector = 0;
    uint8_t sectorsPerFat = 0;
    uint16_t firstRootSector = 0;
};

// One logical drive as INT 25h/26h see it.
struct Volume {
    std::vector<uint8_t> bytes;
    uint16_t bytesPerSector = 512;
    DosView dos;
    // Sector -> {device error, failures left (-1: always)}.
    std::map<uint32_t, std::pair<uint8_t, int>> faults;
    bool readOnly = false;
    // Changes the parameter block after DOS has filled it.
    std::function<void(platform::FarPtr)> patchDpb;
    std::vector<std::pair<uint32_t, uint16_t>> reads;   // first sector, count
    std::vector<std::pair<uint32_t, uint16_t>> writes;  // first sector, count

    // DOS's view taken from the volume's own boot sector, as DOS builds it.
    void DosFromBootSector();
};

// Runs a command; returns its exit status.
int Run(const std::string& command, std::string* output = nullptr);
// A fresh temporary directory for one test.
std::string TempDirectory();
// Reads and writes a whole file.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A volume image made by mkfs.fat with `options`, `kilobytes` long; each
// of `files` ({name, content}) copied onto it with mcopy.
std::vector<uint8_t> MakeFatImage(const std::string& options, unsigned kilobytes,
                                  const std::vector<std::pair<std::string, std::string>>& files = {});
// fsck.fat -n on the bytes: its exit status, its report in `report`.
// fsck.fat handles one or two FAT copies only; a volume with more is judged
// through the same volume seen with its copies before the last two counted
// as reserved sectors (same root directory, same data area), after checking
// that all copies are identical.
int CheckImage(const std::vector<uint8_t>& bytes, std::string* report);
// Runs an mtools command ("mdel", "mtype", ...) on the bytes with `arguments`
// naming the image's files as ::NAME; the image is updated in place.
int Mtools(std::vector<uint8_t>& bytes, const std::string& command, const std::string& arguments,
           std::string* output = nullptr);

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a volume in a drive (0 = A).
    Volume& Insert(uint8_t drive, std::vector<uint8_t> bytes);
    void PressKeys(const std::string& keys);

    // The screen row as text (characters only) and one cell's attribute.
    std::string ScreenRow(int row, int column = 0, int width = 80) const;
    uint8_t AttributeAt(int row, int column) const;
    // Fills the screen with a pattern of characters and attributes.
    void PaintScreen();

    // False: the absolute disk services and DOS are the test's stand-ins
    // above; true: the machine's own drives and DOS serve `config`'s images
    // (the keyboard stays the test's).
    bool realDisks = false;
    machine::Config config;
    std::unique_ptr<machine::Machine> pc;
    platform::ProgramImage image;
    std::map<uint8_t, Volume> volumes;
    uint8_t currentDrive = 0;
    std::deque<platform::Bios::Key> keys;
    int beeps = 0;
    // Called each time the program waits for a key (before it is taken).
    std::function<void()> onKeyWait;

    // DOS file functions (3Ch-40h): each call takes the next scripted error
    // (0 or none: success).
    std::deque<uint16_t> fileErrors;
    uint16_t nextHandle = 5;
    std::vector<std::array<uint16_t, 4>> fileCalls;  // {AH, AL, BX, CX}
    std::vector<uint8_t> printed;  // bytes written to handle 4
    // A file call meets a device error this many times, raising INT 24h as
    // DOS does; the handler's AL decides (retry: raise again, ignore: go
    // on, fail: the call returns carry set with error 83).
    int criticalRaises = 0;
    uint8_t criticalDeviceError = 0;
    std::vector<uint8_t> criticalAnswers;
};

}  // namespace disktest
