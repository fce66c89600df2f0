#include "shell/StartUp.h"

#include "core/Program.h"
#include "core/ProgramState.h"
#include "disk/ErrorReport.h"
#include "platform/Bios.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/TextScreen.h"

namespace quenbrix {

using platform::FarPtr;
namespace Memory = platform::Memory;
namespace Bios = platform::Bios;
namespace Dos = platform::Dos;

namespace {

constexpr uint16_t kMinimumResidentKb = 128;
constexpr uint16_t kMaximumResidentKb = 576;
constexpr uint16_t kParagraphsPerKb = 64;
constexpr uint16_t kDosRoomForResident = 0x0A00;       // 40 KB left to DOS
constexpr uint16_t kMinimumWorkBuffer = 0x0400;        // 16 KB
constexpr uint16_t kVersionLetter = kTitleNameLength;  // "r" in the program file
constexpr uint16_t kCommandTail = 0x80;
constexpr uint8_t kMessageColumn = 16;
constexpr uint8_t kAtModel = 0xFC;
constexpr uint8_t kMonoMode = 7, kColourMode = 3, kBlackWhiteMode = 2;
constexpr uint8_t kBreakBit = 0x80;

// Start-up messages go through DOS at a cursor set through the BIOS; the
// cursor is then parked below the last row. They are DOS strings of their
// own rather than catalog messages: they are shown before the screen is set
// up, and some of them when the program is about to end without running.
void StartMessage(uint8_t row, const char* text) {
    Bios::SetCursorPosition(row, kMessageColumn);
    Dos::WriteString(text);
    Bios::SetCursorPosition(25, 0);
}

void ClearForMessages() { Bios::ScrollUp(0, State().attr.normal, 0, 0, 24, 79); }

// The residency option cannot be used: say why, wait for a key, go on.
void ResidencyIgnored(const char* reason) {
    ClearForMessages();
    StartMessage(12, reason);
    StartMessage(13, "Residency specification is being ignored.");
    StartMessage(15, "Press any key to continue");
    Bios::ReadKey();
}

void ResidentOption(uint16_t kilobytes) {
    ProgramState& state = State();
    if (FindResidentCopy()) {
        ResidencyIgnored("Quenbrix already resident.");
        return;
    }
    if (kilobytes == 0) {
        ResidencyIgnored("Residency size must be at least 128K(I.E. /R128K).");
        return;
    }
    const uint32_t residentTop =
        uint32_t(platform::Image().codeSegment) + uint32_t(kilobytes) * kParagraphsPerKb;
    if (state.memoryTop < kDosRoomForResident ||
        residentTop > uint32_t(state.memoryTop - kDosRoomForResident)) {
        ResidencyIgnored("Residency size must allow at least 40K for DOS.");
        return;
    }
    state.workTop = uint16_t(residentTop);
    state.screenFlags |= kResident;
}

StartResult FailureEnding() {
    ProgramState& state = State();
    StartMessage(6, "Press any key to return");
    Bios::ReadKey();
    ClearForMessages();
    Bios::SetCursorPosition(0, 0);
    Bios::SetCursorShape(state.cursorNormal);
    Dos::SetVector(0x05, state.oldInt05);
    return StartResult::Failed;
}

StartResult Failure(const char* line1, const char* line2 = nullptr) {
    ClearForMessages();
    StartMessage(4, line1);
    if (line2) StartMessage(5, line2);
    return FailureEnding();
}

void CtrlBreakHandler(platform::Registers&) {
    Memory::SetByte(platform::BiosData::kBreakFlag,
                    uint8_t(Memory::Byte(platform::BiosData::kBreakFlag) & ~kBreakBit));
}

// The four bytes a SIDEKICK timer handler carries in front of its entry.
bool SidekickPresent() {
    const FarPtr timer = Dos::GetVector(0x08);
    if (timer.offset < 4) return false;
    const FarPtr mark{timer.segment, uint16_t(timer.offset - 4)};
    return Memory::Byte(mark) == 0x53 && Memory::Byte(mark + 1) == 0x4B &&
           Memory::Byte(mark + 2) == 0x42 && Memory::Byte(mark + 3) == 0x49;
}

}  // namespace

uint16_t ParseResidentSize(const char* text, uint16_t length) {
    if (length > 5) return 0;
    uint32_t value = 0, weight = 1;
    for (int i = int(length) - 1; i >= 0; --i) {
        const uint8_t c = uint8_t(text[i]);
        if (c < '0' || c > '9') return 0;
        value += uint32_t(c - '0') * weight;
        if (value > 0xFFFF) return 0;
        weight *= 10;
    }
    return uint16_t(value);
}

uint16_t ResidentSizeOption(const uint8_t* text, size_t available) {
    char digits[3];
    uint16_t count = 0;
    for (;; ++count) {
        const uint8_t c = count < available ? text[count] : uint8_t('\r');
        if (c == '\r' || c == '/' || c == ' ' || c == 'K' || c == 'k') break;
        if (count == 3) return 0;  // a fourth character without a terminator
        digits[count] = char(c);
    }
    if (count == 0) return 0;
    const uint16_t kilobytes = ParseResidentSize(digits, count);
    if (kilobytes < kMinimumResidentKb) return 0;
    return kilobytes > kMaximumResidentKb ? kMaximumResidentKb : kilobytes;
}

bool FindResidentCopy() {
    const platform::ProgramImage image = platform::Image();
    auto signature = Memory::Span(image.titleBlock, kTitleBlockLength);
    if (signature.size() < kTitleBlockLength) return false;
    // Conventional memory in 32 KB blocks, up to the block holding our code.
    const uint32_t limit = uint32_t(image.codeSegment & ~0x07FFu) << 4;
    if (limit < kTitleBlockLength) return false;
    auto memory = Memory::Span(FarPtr{0, 0}, limit);
    for (uint32_t at = 0; at + kTitleBlockLength <= memory.size(); ++at) {
        if (memory[at] != signature[0]) continue;
        uint16_t i = 1;
        while (i < kTitleBlockLength && memory[at + i] == signature[i]) ++i;
        if (i == kTitleBlockLength) return true;
    }
    return false;
}

void InstallCtrlBreak() {
    const FarPtr entry = EntryPoint(Entry::kCtrlBreak);
    platform::RegisterHandler(entry, CtrlBreakHandler);
    Dos::SetVector(0x23, entry);
}

StartResult StartUp() {
    ProgramState& state = State();
    const platform::ProgramImage image = platform::Image();
    ResetRetraceWatch();

    // 1. Mark the title block as started: only a started copy can be found.
    const FarPtr letter = image.titleBlock + kVersionLetter;
    if (Memory::Byte(letter) == 'r') Memory::SetByte(letter, 'R');

    // 2. Display defaults.
    uint8_t mode = kMonoMode;
    state.crtcPort = Memory::Word(platform::BiosData::kCrtcPort);
    const uint8_t biosMode = Memory::Byte(platform::BiosData::kVideoMode);
    state.videoSegment = biosMode == kMonoMode ? 0xB000 : 0xB800;

    state.programPrefix = image.prefixSegment;
    state.memoryTop = Memory::Word(FarPtr{image.prefixSegment, 2});
    state.workSegment = image.variablesEnd;
    state.dosTransferArea = DataAt(DataArea::kTransferArea);

    // 3, 4. The command tail.
    const FarPtr tail{image.prefixSegment, kCommandTail};
    const uint8_t tailLength = Memory::Byte(tail);
    auto tailText = Memory::Span(tail + 1, tailLength);
    const TailOptions options =
        ScanCommandTail(tailText.data(), tailText.size(), [](uint16_t kb) { ResidentOption(kb); });
    state.hotKeyScan = options.hotKeyScan;
    if (options.blackWhite) {
        mode = kBlackWhiteMode;
        state.screenFlags |= kBlackWhite;
    }
    const bool resident = state.screenFlags & kResident;

    // 5. Adapter, mode, attributes and cursor shapes.
    state.startVideoMode = biosMode;
    if (biosMode == kMonoMode) {
        // A monochrome adapter has no black-and-white colour mode to switch to.
        mode = kMonoMode;
        if (resident) Bios::SetCursorShape(state.cursorNormal);
    } else {
        if (!options.blackWhite) {
            mode = kColourMode;
            state.screenFlags |= kColour;
            state.attr.bright = 0x17;
            state.attr.heading = 0x2F;
            state.attr.select = 0x40;
        }
        state.videoSegment = 0xB800;
        state.cursorNormal = 0x0607;
        state.cursorBlock = 0x0007;
    }
    state.videoMode = mode;

    // 6. Vectors that the program chains to or puts back.
    state.oldInt05 = Dos::GetVector(0x05);
    state.oldInt13 = Dos::GetVector(0x13);
    state.oldInt23 = Dos::GetVector(0x23);
    state.oldInt09 = Dos::GetVector(0x09);
    state.oldInt21 = Dos::GetVector(0x21);
    state.oldInt16 = Dos::GetVector(0x16);

    // 7. DOS version.
    state.dosVersion = Dos::Version();
    const uint8_t dosMajor = uint8_t(state.dosVersion);
    if (dosMajor == 0) return Failure("Quenbrix can only run under DOS 2.0 or higher.");

    // 8. Memory.
    if (!resident) {
        if (dosMajor >= 3) state.dosReserve = 0x500;
        const uint32_t minimumEnd = uint32_t(image.variablesEnd) + kMinimumWorkBuffer;
        const uint32_t workTop =
            state.memoryTop > state.dosReserve ? uint32_t(state.memoryTop - state.dosReserve) : 0;
        // The WorkBuffer must at least exist: a top at or below its start
        // would make every size computed from it wrap around.
        if (minimumEnd >= state.memoryTop || workTop <= image.variablesEnd)
            return Failure("Insufficent memory to run Quenbrix");
        state.workTop = uint16_t(workTop);
    }

    // 9, 10. Drives.
    state.startDrive = Dos::CurrentDrive();
    state.selectedDrive = state.targetDrive = state.startDrive;
    state.selectedDriveLetter = state.targetDriveLetter = uint8_t('A' + state.startDrive);
    state.selectedPath[5] = char(state.selectedDriveLetter);
    state.selectedPath[6] = ':';
    state.selectedPath[7] = '\\';
    state.lastDriveLetter = uint8_t(0x40 + Dos::SelectDrive(state.startDrive));

    // 11. Machine facts.
    const uint16_t equipment = Bios::EquipmentList();
    if ((equipment & 0xC0) == 0) state.runFlags |= kSingleDiskette;
    if (Memory::Byte(platform::BiosData::kModelByte) == kAtModel) state.runFlags |= kAtMachine;

    // 12. Either handlers and the main loop, or the resident installation.
    if (resident) {
        if (SidekickPresent())
            return Failure("Quenbrix has detected SIDEKICK. Quenbrix",
                           "must be made resident BEFORE SIDEKICK.");
        return StartResult::Resident;
    }
    if (state.videoMode != state.startVideoMode) Bios::SetVideoMode(state.videoMode);
    InstallCriticalErrorHandler();
    InstallPrintScreen();
    InstallCtrlBreak();
    return StartResult::Run;
}

}  // namespace quenbrix
