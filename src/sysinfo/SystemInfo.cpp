/*
 * Shows the system information screen: the machine name found from maker texts in the ROM window
 * and the BIOS model byte, the BIOS date, the DOS version, the drive and port counts, the load
 * paragraph, how memory is divided, the memory size found by a write-and-read probe, and the
 * option ROMs found by their signature. ShowSystemInfo formats every value into local buffers
 * first, then writes label-and-value lines through ShowLine, lists the ROM segments last and waits
 * for a key. The probe swaps the INT 02h vector with interrupts disabled and puts it back before
 * enabling them again.
 */
#include "sysinfo/SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "platform/Bios.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/TextScreen.h"
#include "sysinfo/Messages.h"

namespace quenbrix {

namespace {

using platform::FarPtr;
namespace Memory = platform::Memory;

// F800:0000 plus 32 KB is the last 32 KB below the 1 MB boundary, where the maker texts are
// searched.
constexpr FarPtr kRomWindow{0xF800, 0x0000};
constexpr uint32_t kRomWindowBytes = 0x8000;
constexpr FarPtr kNmiVector{0x0000, 0x0008};       // INT 02h
// Probe points lie 16 KB apart: 0x400 paragraphs of 16 bytes each.
constexpr uint16_t kProbeBlockParagraphs = 0x400;  // 16 KB
constexpr uint16_t kVideoSegment = 0xA000;         // where memory ends at the latest
// Option ROMs are looked for every 2 KB (0x80 paragraphs), from C000 up to but not including F400.
constexpr uint16_t kRomScanFirst = 0xC000, kRomScanEnd = 0xF400, kRomScanStep = 0x80;
constexpr uint16_t kRomSignature = 0xAA55;
constexpr uint8_t kValueColumn = 46;
// The list has 8 rows and 6 columns, so at most 48 ROM segments are shown.
constexpr uint8_t kFirstRomRow = 16, kLastRomRow = 23;
constexpr uint8_t kRomColumnWidth = 6, kRomColumns = 6;

struct RomMaker {
    const char* text;
    MessageId name;
};
// Tried in this order after "IBM"; the first text found names the machine.
constexpr RomMaker kMakers[] = {
    {"OMPAQ", Msg::SysCompaq},
    {"ompaq", Msg::SysCompaq},
    {"exas", Msg::SysTiProfessional},
    {"ANDY", Msg::SysTandy},
    {"andy", Msg::SysTandy},
    {"ORONA", Msg::SysCorona},
    {"orona", Msg::SysCorona},
    {"BYTEC", Msg::SysHyperion},
    {"DATA GEN", Msg::SysDataGeneralOne},
    {"MINDSET", Msg::SysMindset},
    {"WANG", Msg::SysWangProfessional},
    {"NEC", Msg::SysNecApc},
    {"Matsushita", Msg::SysPanasonic},
    {"(C)ZDS", Msg::SysZenith},
    {"MEMORY ERROR", Msg::SysNcrPc4},
};

// The label at (row, column) and `value` right after it, in attrNormal.
void ShowLine(MessageId label, uint8_t row, uint8_t column, const char* value, uint16_t length) {
    // The value begins right after the label's own text, so a label carries its own spacing. A
    // zero length writes the label only.
    const uint8_t normal = State().attr.normal;
    ShowMessage(label, Pos(row, column), normal);
    const uint16_t at = uint16_t(column + MessageText(label).size());
    if (length > 0) WriteText(Pos(row, uint8_t(at)), normal, value, length);
}

// A number field with its unit, left-aligned: the leading blanks go, and
// the places they free at the end hold code 0 (shown as a blank).
void LeftAlign(char* field, size_t length) {
    // Example: " 640 KB" of length 7 has one leading blank and becomes "640 KB" followed by one
    // zero byte. An all-blank field moves nothing and becomes all zeros.
    size_t blanks = 0;
    while (blanks < length && field[blanks] == ' ') ++blanks;
    std::memmove(field, field + blanks, length - blanks);
    std::memset(field + length - blanks, 0, blanks);
}

// `width` digits with zero suppression, then `unit`, into `field`.
size_t NumberWithUnit(uint32_t value, uint8_t width, std::string_view unit, char* field) {
    // The field needs room for width plus unit.size() bytes. For example, dosMemory holds 6 digits
    // and the bytes unit.
    std::memset(field, ' ', width);
    // FormatDecimal takes zero suppression from the program-wide flags, so the flag is set just
    // before each call.
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(value, field, width);
    std::memcpy(field + width, unit.data(), unit.size());
    return width + unit.size();
}

// How many of the four port address words from `table` are set, counting
// up to the first empty one.
char PortCount(FarPtr table) {
    // Counting stops at the first zero word, so a set word after a gap is not counted. The result
    // is a digit from '0' to '4'.
    int count = 0;
    while (count < 4 && Memory::Word(table + uint32_t(count * 2)) != 0) ++count;
    return char('0' + count);
}

// Only the three two-digit groups at positions 0, 3 and 6 are checked; the characters at 2 and 5
// are not examined.
bool DateLooksValid(const char* date) {
    for (int i : {0, 1, 3, 4, 6, 7})
        if (date[i] < '0' || date[i] > '9') return false;
    return true;
}

// Blank-pads to 20 characters and cuts longer names, with no terminator, so callers always pass
// the length 20.
void CopyName(MessageId name, char* name20) {
    std::memset(name20, ' ', 20);
    std::string_view text = MessageText(name);
    std::memcpy(name20, text.data(), std::min<size_t>(text.size(), 20));
}

}  // namespace

// Byte search over the 32 KB window. The first byte is checked before the full compare. The text
// is matched without a terminator, so length must be its exact size.
bool FindRomText(const char* text, uint16_t length) {
    if (length == 0 || length > kRomWindowBytes) return false;
    std::span<const uint8_t> rom = Memory::Span(kRomWindow, kRomWindowBytes);
    const uint8_t first = uint8_t(text[0]);
    for (uint32_t at = 0; at + length <= rom.size(); ++at) {
        if (rom[at] != first) continue;
        if (std::memcmp(rom.data() + at, text, length) == 0) return true;
    }
    return false;
}

// "IBM" is tried first so that the model byte decides the name. Otherwise the makers are tried in
// table order and the first one found wins. A false result leaves name20 untouched.
bool IdentifyMachine(char* name20) {
    if (FindRomText("IBM", 3)) {
        const uint8_t model = Memory::Byte(platform::BiosData::kModelByte);
        switch (model) {
            case 0xFC: CopyName(Msg::SysIbmPcAt, name20); return true;
            case 0xFD: CopyName(Msg::SysIbmPcJr, name20); return true;
            case 0xFE: CopyName(Msg::SysIbmPcXt, name20); return true;
            case 0xFF: CopyName(Msg::SysIbmPc, name20); return true;
            default: {
                // A later model: the maker, and the byte that tells which.
                CopyName(Msg::SysIbmOtherModel, name20);
                // The model's two hex digits overwrite the XX placeholder; model 0xFA gives "FA".
                // This needs XX to lie within the first 20 characters of the message.
                const size_t at = MessageText(Msg::SysIbmOtherModel).find("XX");
                const HexPair hex = HexByte(model);
                name20[at] = hex.high;
                name20[at + 1] = hex.low;
                return true;
            }
        }
    }
    for (const RomMaker& maker : kMakers) {
        if (!FindRomText(maker.text, uint16_t(std::strlen(maker.text)))) continue;
        CopyName(maker.name, name20);
        return true;
    }
    return false;
}

// Starts at the 64 KB boundary at or below the DOS memory top and tests the first word of each 16
// KB block below A000. The first block that fails to hold all three patterns sets the end. Returns
// kilobytes as end / 64, so an end of 0x8000 gives 512.
uint16_t ProbeMemory() {
    const ProgramState& s = State();
    platform::DisableInterrupts();
    const FarPtr savedNmi = Memory::Far(kNmiVector);
    // The INT 02h handler notes a parity error in a flag the probe watches.
    // The handler stays registered at its entry point after the probe, so
    // it holds a share of the flag rather than a reference into this frame.
    const auto nmi = std::make_shared<bool>(false);
    // The handler captures a shared_ptr, so the flag outlives this frame while the handler stays
    // registered.
    const FarPtr handler = EntryPoint(Entry::kMemoryProbeNmi);
    platform::RegisterHandler(handler, [nmi](platform::Registers&) { *nmi = true; });
    Memory::SetFar(kNmiVector, handler);

    // If every block answers, the end stays at A000, which is 640 KB.
    uint32_t end = kVideoSegment;
    for (uint32_t segment = s.memoryTop & 0xF000u; segment < kVideoSegment;
         segment += kProbeBlockParagraphs) {
        const FarPtr at{uint16_t(segment), 0};
        *nmi = false;
        const uint16_t kept = Memory::Word(at);
        // A parity error on the first read skips the block without writing to it and without
        // ending the probe.
        if (*nmi) continue;  // abandoned before anything was written
        bool answers = true;
        for (uint16_t pattern : {uint16_t(0x0000), uint16_t(0xFFFF), uint16_t(0xAA55)}) {
            Memory::SetWord(at, pattern);
            const bool same = Memory::Word(at) == pattern;
            // A parity error during a pattern leaves answers true, so the block counts as present.
            if (*nmi) break;  // the block's test is abandoned; the next one follows
            if (!same) {
                answers = false;
                break;
            }
        }
        // The original word is written back in every case, including after a mismatch.
        Memory::SetWord(at, kept);
        if (!answers) {
            end = segment;
            break;
        }
    }

    // The old vector goes back before interrupts are enabled, so no NMI reaches the probe's
    // handler afterwards.
    Memory::SetFar(kNmiVector, savedNmi);
    platform::EnableInterrupts();
    return uint16_t(end / 64);
}

// Each column fills top-down: finds 0 to 7 go to rows 16 to 23 at column 46, and find 8 wraps to
// row 16 at column 52. The heading is written only with the first ROM, and the scan stops after
// 48.
void ScanRoms() {
    const uint8_t normal = State().attr.normal;
    uint32_t found = 0;
    constexpr uint32_t kRows = kLastRomRow - kFirstRomRow + 1;
    for (uint32_t segment = kRomScanFirst; segment < kRomScanEnd; segment += kRomScanStep) {
        if (Memory::Word(FarPtr{uint16_t(segment), 0}) != kRomSignature) continue;
        if (found == kRows * kRomColumns) break;
        if (found == 0) ShowMessage(Msg::SysRomList, Pos(kFirstRomRow, 0), normal);
        const uint8_t row = uint8_t(kFirstRomRow + found % kRows);
        const uint8_t column = uint8_t(kValueColumn + found / kRows * kRomColumnWidth);
        // The segment is shown as four hex digits, for example C800.
        const HexPair high = HexByte(uint8_t(segment >> 8)), low = HexByte(uint8_t(segment));
        const char text[4] = {high.high, high.low, low.high, low.low};
        WriteText(Pos(row, column), normal, text, 4);
        ++found;
    }
}

void ShowSystemInfo() {
    ProgramState& s = State();
    const uint8_t normal = s.attr.normal;
    ServiceHeader(MessageText(Msg::SysTitle));

    // Drives: the count in two places, a single digit moved to the left.
    char driveCount[2] = {' ', ' '};
    s.iteratorFlags |= kZeroSuppress;
    // lastDriveLetter minus 0x40 is the drive count, so 'C' (0x43) gives 3. A single digit is left
    // on the right and the swap moves it to the left.
    FormatDecimal(uint32_t(s.lastDriveLetter - 0x40), driveCount, 2);
    if (driveCount[0] == ' ') std::swap(driveCount[0], driveCount[1]);
    const char lastDrive = char(s.lastDriveLetter);

    // DOS version: the major number and two digits of the minor.
    const uint16_t version = platform::Dos::Version();
    // The major version is in the low byte and the minor in the high byte. For example, major 3
    // and minor 30 show as "3.30"; only the major's last digit is shown.
    const uint8_t minor = uint8_t(version >> 8);
    const char dos[4] = {char('0' + uint8_t(version) % 10), '.', char('0' + minor / 10 % 10),
                         char('0' + minor % 10)};

    // How memory is divided.
    const std::string_view bytes = MessageText(Msg::SysBytesUnit);
    char dosMemory[16], userMemory[16], dosTotal[8], foundTotal[8];
    // The difference is clamped at zero so that a top at or below the prefix cannot wrap.
    const uint32_t userParagraphs =
        s.memoryTop > s.programPrefix ? uint32_t(s.memoryTop - s.programPrefix) : 0;
    // programPrefix × 16 counts the bytes below the program's prefix as DOS memory. memoryTop / 64
    // turns paragraphs into kilobytes, so 0xA000 gives 640.
    const size_t dosMemoryLength =
        NumberWithUnit(uint32_t(s.programPrefix) * 16, 6, bytes, dosMemory);
    const size_t userMemoryLength = NumberWithUnit(userParagraphs * 16, 6, bytes, userMemory);
    const std::string_view kilobytes = MessageText(Msg::SysKilobytesUnit);
    const size_t dosTotalLength = NumberWithUnit(s.memoryTop / 64u, 4, kilobytes, dosTotal);
    const size_t foundTotalLength = NumberWithUnit(ProbeMemory(), 4, kilobytes, foundTotal);

    char machine[20];
    // The machine line appears only when a maker or an IBM model was recognised.
    if (IdentifyMachine(machine)) ShowLine(Msg::SysComputer, 4, 35, machine, sizeof machine);

    char date[8];
    // The BIOS date is read as eight raw bytes, and its line is shown only when the digit groups
    // check out.
    for (uint16_t i = 0; i < 8; ++i)
        date[i] = char(Memory::Byte(platform::BiosData::kBiosDate + i));
    if (DateLooksValid(date)) ShowLine(Msg::SysBiosDate, 5, 16, date, sizeof date);

    ShowLine(Msg::SysDosVersion, 6, 27, dos, sizeof dos);
    ShowLine(Msg::SysDriveCount, 7, 14, driveCount, sizeof driveCount);
    ShowLine(Msg::SysDriveRange, 8, 17, &lastDrive, 1);

    // The lengths passed later stay the full field lengths, so the freed positions print as code
    // 0, which shows as a blank.
    LeftAlign(dosTotal, dosTotalLength);
    LeftAlign(dosMemory, dosMemoryLength);
    LeftAlign(userMemory, userMemoryLength);
    LeftAlign(foundTotal, foundTotalLength);

    const char serial = PortCount(platform::BiosData::kSerialPorts);
    const char parallel = PortCount(platform::BiosData::kParallelPorts);
    const HexPair prefixHigh = HexByte(uint8_t(s.programPrefix >> 8)),
                  prefixLow = HexByte(uint8_t(s.programPrefix));
    const char prefix[4] = {prefixHigh.high, prefixHigh.low, prefixLow.high, prefixLow.low};

    ShowLine(Msg::SysSerialPorts, 9, 31, &serial, 1);
    ShowLine(Msg::SysParallelPorts, 10, 29, &parallel, 1);
    ShowLine(Msg::SysLoadParagraph, 11, 2, prefix, sizeof prefix);
    ShowLine(Msg::SysDosMemory, 12, 3, dosMemory, uint16_t(dosMemoryLength));
    ShowLine(Msg::SysUserMemory, 13, 9, userMemory, uint16_t(userMemoryLength));
    ShowLine(Msg::SysDosTotal, 14, 15, dosTotal, uint16_t(dosTotalLength));
    ShowLine(Msg::SysFoundTotal, 15, 2, foundTotal, uint16_t(foundTotalLength));
    ShowMessage(Msg::PressAnyKeyToReturn, Pos(24, 0), normal);

    // The ROM list is drawn after the prompt line, and the key read then ends the service.
    ScanRoms();
    platform::Bios::ReadKey();
}

}  // namespace quenbrix
