#pragma once
// Diskette format: every track formatted and verified through the BIOS,
// the failing sectors marked as bad clusters, then the DOS structure
// written directly: a boot sector with the program's own start-up code,
// the FAT copies, an empty root directory, an optional volume label and,
// on request, two hidden files that reserve room for the DOS system files;
// a summary of the space ends each diskette, and the next one may follow.
//
// The format tables and the builders of the on-disk records are declared
// here too; they work on plain bytes so that they can be checked alone.
#include <cstdint>
#include <span>

#include "core/ProgramState.h"

namespace quenbrix {

// Runs the service on State().selectedDrive and returns to the main loop.
void FormatService();

// The formats: the five of 5.25" drives (1.2M only in a high-capacity
// drive of the AT), then the two of a 3.5" drive of the AT.
enum class FormatId : uint8_t { K360, K320, K180, K160, M12, K720, M144, Count };

struct FormatLayout {
    uint8_t media;
    uint8_t heads;
    uint8_t sectorsPerTrack;
    uint8_t tracks;
    uint8_t sectorsPerFat;
    uint8_t rootSectors;
    uint8_t sectorsPerCluster;

    uint16_t totalSectors() const { return uint16_t(tracks * heads * sectorsPerTrack); }
    uint16_t rootEntries() const { return uint16_t(rootSectors * 16); }
    uint16_t firstRootSector() const { return uint16_t(1 + 2 * sectorsPerFat); }
    uint16_t firstDataSector() const { return uint16_t(firstRootSector() + rootSectors); }
};
const FormatLayout& LayoutOf(FormatId id);

#pragma pack(push, 1)
// The 35 bytes Format takes from a format's record: the parameter block,
// then where the start-up program finds the root directory and the data.
struct BootRecord {
    BootParameters params;  // boot sector offsets 0x03-0x1D
    uint8_t rootTrack, rootHead, rootSector;
    uint8_t dataTrack, dataHead, dataSector;
    uint16_t firstDataSector;
};
static_assert(sizeof(BootRecord) == 35);
#pragma pack(pop)

BootRecord MakeBootRecord(const FormatLayout& layout);

// Where the start-up program's facts lie in the boot sector, between the
// parameter block (which ends at 0x1D) and the program; every byte of the
// sector that is none of these is 0.
namespace BootProgram {
inline constexpr uint16_t kParamOverrides = 0x20;  // 11 bytes like the BIOS table
inline constexpr uint16_t kRootLocation = 0x30;    // track, head, sector
inline constexpr uint16_t kDataLocation = 0x33;    // track, head, sector
inline constexpr uint16_t kDataSector = 0x36;      // 16-bit logical sector
inline constexpr uint16_t kSectorsLeft = 0x38;     // the program's counter
inline constexpr uint16_t kProgram = 0x40;
}  // namespace BootProgram

// The 512-byte boot sector for `record`. It carries no volume label: the
// label is the root directory's entry alone.
void BuildBootSector(const BootRecord& record, std::span<uint8_t, 512> out);

// A bad sector found by verification: (track, head, sector from 1).
struct BadSector {
    uint8_t track, head, sector;
};

// The FAT image (sectorsPerFat x 512 bytes): media byte, 0xFF 0xFF, zeros,
// and the 12-bit entry 0xFF7 for each cluster holding a bad sector of the
// 0xFFFF-terminated list of 3-byte entries. Returns the number of bad
// clusters (a cluster counts once however many of its sectors failed).
uint16_t BuildFatImage(const FormatLayout& layout, std::span<const uint8_t> badList,
                       std::span<uint8_t> fat);

// 16 unused entries: 0x00 followed by 31 bytes 0xF6.
void BuildRootSector(std::span<uint8_t, 512> out);
// Three deleted entries kept free for the system files and one more, the
// label (attribute 0x28) with the given date and time, then unused entries.
void BuildLabelSector(const uint8_t* label11, uint16_t date, uint16_t time,
                      std::span<uint8_t, 512> out);

// The numbers of the summary.
struct SpaceSummary {
    uint32_t total = 0, system = 0, bad = 0, available = 0;
};
SpaceSummary Summarize(const FormatLayout& layout, uint16_t badClusters, bool systemFiles);

// The size of the two placeholder files: 11 and 30 blocks of 1,024 bytes.
inline constexpr uint32_t kSystemFileBytes = (11 + 30) * 1024;

}  // namespace quenbrix
