#pragma once
// The one block of variables through which the parts of the program talk.
#include <cstdint>

#include "platform/DosRecords.h"
#include "platform/Registers.h"

namespace quenbrix {

// The DOS records and codes by their short names inside the program.
using platform::BootParameters;
using platform::BootSector;
using platform::DirEntry;
using platform::DosError;
using platform::FileAttribute;
using platform::kEntryDeleted;
using platform::kEntryE5Escape;
using platform::kEntryNeverUsed;
using platform::kFormatterFill;
using platform::RecordAt;

// runFlags: the marks the whole program shares. The tree stale mark tells
// every service whether the FAT, tree and directory in memory may be taken
// again; the diskette and machine marks are facts start-up finds; the same
// drive mark comes with the drive pair the drive prompts chose, as the
// selected and target drives do.
enum RunFlag : uint8_t {
    kTreeStale = 0x80,
    kSingleDiskette = 0x40,
    kSameDrive = 0x04,
    kAtMachine = 0x02,
};

// screenFlags
enum ScreenFlag : uint8_t {
    kColour = 0x80,
    kBlackWhite = 0x40,
    kResident = 0x20,
    kPoppedUp = 0x10,
};

// inputFilter
enum InputFilter : uint8_t {
    kDigitsOnlyField = 0x80,
    kNameField = 0x40,
    kWildcardsAllowed = 0x20,
};

// inputResult
enum InputResult : uint8_t {
    kInputEnter = 0x00,
    kInputEsc = 0x80,
    kInputOther = 0xFF,
};

inline constexpr uint8_t kZeroSuppress = 0x80;  // iteratorFlags bit 7
inline constexpr uint8_t kHasSubdirs = 0x80;    // listFlags bit 7
inline constexpr uint8_t kFat16 = 0x80;         // fatFlags bit 7

// The form of a service the FILE or DISK (or FILE or SUB-DIR) menu chose.
enum class ServiceMode : uint8_t { File, Disk, SubDirectory };

struct Attributes {
    uint8_t normal = 0x07;
    uint8_t blink = 0x87;
    uint8_t hidden = 0x00;
    uint8_t bright = 0x0F;
    uint8_t brightBlink = 0x8F;
    uint8_t heading = 0x0F;
    uint8_t select = 0x70;
    uint8_t selectBlink = 0xF0;
};

// The parameter block of the selected drive as the program holds it: the
// fields of a boot sector's bytes 03h-1Dh under their names there, with the
// sector counts 32 bits wide. A volume of more than 65,535 sectors keeps its
// count in the extended block (20h; the 16-bit field at 13h is 0), and its
// hidden sectors in the 32 bits at 1Ch; here both are whole. A DOS 2/3
// block (BootParameters) assigned to it is widened.
struct DriveParameters {
    char oemName[8] = {};
    uint16_t bytesPerSector = 0;
    uint8_t sectorsPerCluster = 0;
    uint16_t reservedSectors = 0;  // sectors before the first FAT
    uint8_t fatCount = 0;
    uint16_t rootEntries = 0;
    uint32_t totalSectors = 0;  // sectors of the volume, however the boot sector counts them
    uint8_t mediaDescriptor = 0;
    uint16_t sectorsPerFat = 0;
    uint16_t sectorsPerTrack = 0;
    uint16_t heads = 0;
    uint32_t hiddenSectors = 0;

    DriveParameters() = default;
    // A DOS 2/3 block, widened. Explicit: a boot sector read as that block
    // alone would give a volume beyond 32 MB 0 sectors (its count is in the
    // extended block), so a boot sector goes through ParametersOfBootSector.
    explicit DriveParameters(const BootParameters& p)
        : bytesPerSector(p.bytesPerSector),
          sectorsPerCluster(p.sectorsPerCluster),
          reservedSectors(p.reservedSectors),
          fatCount(p.fatCount),
          rootEntries(p.rootEntries),
          totalSectors(p.totalSectors),
          mediaDescriptor(p.mediaDescriptor),
          sectorsPerFat(p.sectorsPerFat),
          sectorsPerTrack(p.sectorsPerTrack),
          heads(p.heads),
          hiddenSectors(p.hiddenSectors) {
        for (int i = 0; i < 8; ++i) oemName[i] = p.oemName[i];
    }
};

// Layout of the selected (loaded) drive, filled by the disk layer. Sector
// numbers are 32-bit: FAT16 volumes reach 2 GB (4,194,304 sectors).
struct DriveInfo {
    DriveParameters boot{};
    uint8_t dosMediaByte = 0;
    uint32_t rootDirSector = 0;
    uint16_t rootSectors = 0;
    uint32_t firstDataSector = 0;
    uint16_t clusterLimit = 0;  // data clusters + 2
    uint32_t dataAreaBytes = 0;
    bool fat16 = false;
    uint8_t loadedDrive = 0;
};

struct ProgramState {
    uint16_t dosVersion = 0;
    uint8_t selectionArgument[11] = {'*', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '*', ' ', ' '};
    uint8_t iteratorFlags = 0;
    uint8_t listFlags = 0;
    uint8_t inputResult = 0;
    uint8_t chooserFlags = 0;
    uint8_t fatFlags = 0;
    uint8_t startDrive = 0;
    uint8_t runFlags = kTreeStale;
    // Failing reads come back to their caller without the error box; set
    // and put back only by the SilentErrors guard (disk/ErrorReport.h).
    bool silentErrors = false;
    uint8_t selectedDriveLetter = 'A';
    uint8_t selectedDrive = 0;
    uint8_t targetDriveLetter = 'A';
    uint8_t targetDrive = 0;
    uint8_t lastDriveLetter = 'A';
    uint16_t currentDirCluster = 0;
    // "Path=" + "A:\" + 70-character path field (zero-filled)
    char selectedPath[78] = {'P', 'a', 't', 'h', '=', 'A', ':', '\\'};
    // "TO Path=" + "A:\" + 70-character path field
    char targetPath[81] = {'T', 'O', ' ', 'P', 'a', 't', 'h', '=', 'A', ':', '\\'};

    DriveInfo driveInfo;

    // Offsets in the WorkBuffer (bytes from its start). 32-bit: the buffer
    // may be larger than 64 KB so that every FAT16 volume fits.
    uint32_t fatStart = 0, treeStart = 0, dirStart = 0, dirEnd = 0, freePointer = 0;

    // Screen
    uint16_t videoSegment = 0xB000;
    uint16_t cursorNormal = 0x0B0C;
    uint16_t cursorBlock = 0x000C;
    uint16_t screenColumns = 80;
    uint16_t crtcPort = 0x3B4;
    uint16_t windowTopLeft = 0x0000;
    uint16_t windowBottomRight = 0x184F;
    uint8_t screenFlags = 0;
    uint8_t videoMode = 7;
    uint8_t startVideoMode = 7;
    Attributes attr;

    ServiceMode serviceMode = ServiceMode::File;
    // The main menu's item highlighted last, where the menu starts next
    // time (0 = the first).
    uint8_t mainMenuItem = 0;

    // Memory (paragraphs)
    uint16_t memoryTop = 0, workTop = 0, dosReserve = 0x400, programPrefix = 0;
    uint16_t workSegment = 0;  // first paragraph of the WorkBuffer

    uint16_t sourceHandle = 0, targetHandle = 0;

    // Entry field
    char fieldBuffer[82] = {};
    uint16_t fieldPosition = 0;
    uint16_t fieldLength = 0;
    uint8_t inputFilter = 0;

    // File services
    DirEntry* currentEntry = nullptr;
    uint8_t fromName[11] = {};
    uint8_t toName[11] = {};
    uint8_t newName[11] = {};
    platform::FarPtr dosTransferArea;  // 43 bytes, then a 512-byte sector buffer

    // Hot key and vectors found at start
    uint8_t hotKeyScan = 0x01;
    // Set by the resident keyboard monitor when the hot key is pressed;
    // the menu driver clears it on entry and answers it at the main menu.
    bool activationRequest = false;
    platform::FarPtr oldInt05, oldInt09, oldInt13, oldInt16, oldInt21, oldInt23;
};

// The program's single instance.
ProgramState& State();

// The WorkBuffer as an address: WorkAt(offset) is the far address of the
// byte `offset` bytes from its start.
platform::FarPtr WorkAt(uint32_t offset);

}  // namespace quenbrix
