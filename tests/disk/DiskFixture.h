#pragma once
// A small controlled machine for the disk layer's tests: the in-process
// program's machine (support/ProgramPc.h, without the program's code), with
// the absolute disk services and the DOS functions the disk layer calls
// served by the test from in-memory volumes and scripted answers, so that
// any device or DOS error can be made to happen.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ProgramState.h"
#include "machine/Machine.h"
#include "platform/Bios.h"
#include "platform/Machine.h"
#include "support/BaseImages.h"
#include "support/Keys.h"
#include "support/ProgramPc.h"
#include "support/Tools.h"

namespace disktest {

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

// A volume image made by mkfs.fat with `options`, `kilobytes` long; each
// of `files` ({name, content}) copied onto it with mcopy. Made once per
// recipe (support/BaseImages.h).
inline std::vector<uint8_t> MakeFatImage(
    const std::string& options, unsigned kilobytes,
    const std::vector<std::pair<std::string, std::string>>& files = {}) {
    return qbtest::BaseImage(qbtest::Formatted("--invariant " + options, kilobytes, files));
}

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override { StartMachine(); }
    void TearDown() override { StopMachine(); }
    // The machine of `config` with the stand-ins installed (again, after a
    // test changed the configuration), and its end.
    void StartMachine();
    void StopMachine() { program.reset(); }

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
    std::unique_ptr<qbtest::ProgramPc> program;
    machine::Machine* pc = nullptr;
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
    std::vector<uint8_t> printed;                    // bytes written to handle 4
    // A file call meets a device error this many times, raising INT 24h as
    // DOS does; the handler's AL decides (retry: raise again, ignore: go
    // on, fail: the call returns carry set with error 83).
    int criticalRaises = 0;
    uint8_t criticalDeviceError = 0;
    std::vector<uint8_t> criticalAnswers;
};

}  // namespace disktest
