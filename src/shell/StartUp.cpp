#include "shell/StartUp.h"

#include <string>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "disk/ErrorReport.h"
#include "platform/Bios.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/Messages.h"
#include "screen/TextScreen.h"
#include "shell/Messages.h"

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
// cursor is then parked below the last row. They are written as DOS
// strings rather than to the screen: they are shown before the screen is
// set up, and some of them when the program is about to end without
// running.
void StartMessage(uint8_t row, MessageId message) {
    Bios::SetCursorPosition(row, kMessageColumn);
    Dos::WriteString(std::string(MessageText(message)).c_str());
    Bios::SetCursorPosition(25, 0);
}

void ClearForMessages() { Bios::ScrollUp(0, State().attr.normal, 0, 0, 24, 79); }

// The residency option cannot be used: say why, wait for a key, go on.
void ResidencyIgnored(MessageId reason) {
    ClearForMessages();
    StartMessage(12, reason);
    StartMessage(13, Msg::StartResidencyIgnored);
    StartMessage(15, Msg::PressAnyKeyToContinue);
    Bios::ReadKey();
}

void ResidentOption(uint16_t kilobytes) {
    ProgramState& state = State();
    if (FindResidentCopy()) {
        ResidencyIgnored(Msg::StartAlreadyResident);
        return;
    }
    if (kilobytes == 0) {
        ResidencyIgnored(Msg::StartResidentTooSmall);
        return;
    }
    const uint32_t residentTop =
        uint32_t(platform::Image().codeSegment) + uint32_t(kilobytes) * kParagraphsPerKb;
    if (state.memoryTop < kDosRoomForResident ||
        residentTop > uint32_t(state.memoryTop - kDosRoomForResident)) {
        ResidencyIgnored(Msg::StartResidentTooLarge);
        return;
    }
    state.workTop = uint16_t(residentTop);
    state.screenFlags |= kResident;
}

StartResult FailureEnding() {
    ProgramState& state = State();
    StartMessage(6, Msg::PressAnyKeyToReturn);
    Bios::ReadKey();
    ClearForMessages();
    Bios::SetCursorPosition(0, 0);
    Bios::SetCursorShape(state.cursorNormal);
    Dos::SetVector(0x05, state.oldInt05);
    return StartResult::Failed;
}

StartResult Failure(MessageId line1) {
    ClearForMessages();
    StartMessage(4, line1);
    return FailureEnding();
}

StartResult Failure(MessageId line1, MessageId line2) {
    ClearForMessages();
    StartMessage(4, line1);
    StartMessage(5, line2);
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

namespace {

// Steps 2 and 5: the display mode, the video segment, the attributes and
// the cursor shapes for the adapter the BIOS reports; black and white when
// the command tail asked for it.
void SetUpDisplay(bool blackWhite, bool resident) {
    ProgramState& state = State();
    uint8_t mode = kMonoMode;
    state.crtcPort = Memory::Word(platform::BiosData::kCrtcPort);
    const uint8_t biosMode = Memory::Byte(platform::BiosData::kVideoMode);
    state.videoSegment = biosMode == kMonoMode ? 0xB000 : 0xB800;
    if (blackWhite) mode = kBlackWhiteMode;
    state.startVideoMode = biosMode;
    if (biosMode == kMonoMode) {
        // A monochrome adapter has no black-and-white colour mode to switch to.
        mode = kMonoMode;
        if (resident) Bios::SetCursorShape(state.cursorNormal);
    } else {
        if (!blackWhite) {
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
}

// Steps 3 and 4: the command tail's options (a residency size is taken or
// refused on the way).
TailOptions TakeCommandTail(const platform::ProgramImage& image) {
    ProgramState& state = State();
    const FarPtr tail{image.prefixSegment, kCommandTail};
    const uint8_t tailLength = Memory::Byte(tail);
    auto tailText = Memory::Span(tail + 1, tailLength);
    const TailOptions options =
        ScanCommandTail(tailText.data(), tailText.size(), [](uint16_t kb) { ResidentOption(kb); });
    state.hotKeyScan = options.hotKeyScan;
    if (options.blackWhite) state.screenFlags |= kBlackWhite;
    return options;
}

// Step 6: the vectors that the program chains to or puts back.
void KeepOldVectors() {
    ProgramState& state = State();
    state.oldInt05 = Dos::GetVector(0x05);
    state.oldInt13 = Dos::GetVector(0x13);
    state.oldInt23 = Dos::GetVector(0x23);
    state.oldInt09 = Dos::GetVector(0x09);
    state.oldInt21 = Dos::GetVector(0x21);
    state.oldInt16 = Dos::GetVector(0x16);
}

// Step 8: the top of the WorkBuffer below the memory DOS keeps. False when
// the WorkBuffer would be smaller than its minimum.
bool TakeMemory(const platform::ProgramImage& image, uint8_t dosMajor) {
    ProgramState& state = State();
    if (dosMajor >= 3) state.dosReserve = 0x500;
    const uint32_t minimumEnd = uint32_t(image.variablesEnd) + kMinimumWorkBuffer;
    const uint32_t workTop =
        state.memoryTop > state.dosReserve ? uint32_t(state.memoryTop - state.dosReserve) : 0;
    // The WorkBuffer must at least exist: a top at or below its start would
    // make every size computed from it wrap around.
    if (minimumEnd >= state.memoryTop || workTop <= image.variablesEnd) return false;
    state.workTop = uint16_t(workTop);
    return true;
}

// Steps 9 to 11: the start drive, the last drive letter, and the machine's
// diskette drives and model.
void TakeDrivesAndMachine() {
    ProgramState& state = State();
    state.startDrive = Dos::CurrentDrive();
    state.selectedDrive = state.targetDrive = state.startDrive;
    state.selectedDriveLetter = state.targetDriveLetter = uint8_t('A' + state.startDrive);
    state.selectedPath[5] = char(state.selectedDriveLetter);
    state.selectedPath[6] = ':';
    state.selectedPath[7] = '\\';
    state.lastDriveLetter = uint8_t(0x40 + Dos::SelectDrive(state.startDrive));
    const uint16_t equipment = Bios::EquipmentList();
    if ((equipment & 0xC0) == 0) state.runFlags |= kSingleDiskette;
    if (Memory::Byte(platform::BiosData::kModelByte) == kAtModel) state.runFlags |= kAtMachine;
}

}  // namespace

StartResult StartUp() {
    ProgramState& state = State();
    const platform::ProgramImage image = platform::Image();
    ResetRetraceWatch();

    // 1. Mark the title block as started: only a started copy can be found.
    const FarPtr letter = image.titleBlock + kVersionLetter;
    if (Memory::Byte(letter) == 'r') Memory::SetByte(letter, 'R');

    // 2 to 5. Where the program lies, its options and the display.
    state.programPrefix = image.prefixSegment;
    state.memoryTop = Memory::Word(FarPtr{image.prefixSegment, 2});
    state.workSegment = image.variablesEnd;
    state.dosTransferArea = DataAt(DataArea::kTransferArea);
    const TailOptions options = TakeCommandTail(image);
    const bool resident = state.screenFlags & kResident;
    SetUpDisplay(options.blackWhite, resident);
    KeepOldVectors();

    // 7, 8. DOS version and memory.
    state.dosVersion = Dos::Version();
    const uint8_t dosMajor = uint8_t(state.dosVersion);
    if (dosMajor == 0) return Failure(Msg::StartDosTooOld);
    if (!resident && !TakeMemory(image, dosMajor)) return Failure(Msg::StartNoMemory);

    // 9 to 11. Drives and machine facts.
    TakeDrivesAndMachine();

    // 12. Either handlers and the main loop, or the resident installation.
    if (resident) {
        if (SidekickPresent()) return Failure(Msg::StartSidekick1, Msg::StartSidekick2);
        return StartResult::Resident;
    }
    if (state.videoMode != state.startVideoMode) Bios::SetVideoMode(state.videoMode);
    InstallCriticalErrorHandler();
    InstallPrintScreen();
    InstallCtrlBreak();
    return StartResult::Run;
}

}  // namespace quenbrix
