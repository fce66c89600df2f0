#include "disk/ErrorReport.h"

#include <array>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "disk/DiskArea.h"
#include "disk/Messages.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

constexpr int kTextWidth = 38;
constexpr int kLineWidth = 46;  // the text and 8 blanks
constexpr uint8_t kCatchAll = '*';

// One table row: a code byte and a 38-character text, blank-padded (or all
// zero bytes for the BIOS table's catch-all row).
struct Row {
    uint8_t code;
    char text[kTextWidth];
};

constexpr Row MakeRow(uint8_t code, const char* text, char fill = ' ') {
    Row row{code, {}};
    int i = 0;
    for (; text[i] != 0 && i < kTextWidth; ++i) row.text[i] = text[i];
    for (; i < kTextWidth; ++i) row.text[i] = fill;
    return row;
}

constexpr uint8_t Code(DosError error) { return uint8_t(error); }

constexpr std::array kDosTable = {
    MakeRow(Code(DosError::FileNotFound), "FILE NOT FOUND."),
    MakeRow(Code(DosError::PathNotFound), "PATH NOT FOUND."),
    MakeRow(Code(DosError::TooManyOpenFiles), "NO HANDLES LEFT, CHANGE CONFIG.SYS."),
    MakeRow(Code(DosError::AccessDenied), "FILE ACCESS DENIED (directory full?)"),
    MakeRow(Code(DosError::InvalidHandle), "ERROR (inv. handle-report to Telvorin)"),
    MakeRow(Code(DosError::InvalidAccess), "ERROR (invalid access code)"),
    MakeRow(kCatchAll, "ERROR (internal #1-report to Telvorin)"),
};

constexpr std::array kBiosTable = {
    MakeRow(0x00, "Unknown error"),
    MakeRow(0x01, "Bad command passed to diskette i/o"),
    MakeRow(0x02, "Bad address mark or drive not ready"),
    MakeRow(0x03, "Write attempt on protected diskette"),
    MakeRow(0x04, "Requested sector not found"),
    MakeRow(0x08, "DMA overrun on operation"),
    MakeRow(0x09, "Attempt to DMA across 64K boundary"),
    MakeRow(0x10, "Bad CRC on diskette read"),
    MakeRow(0x20, "Controller failure"),
    MakeRow(0x40, "SEEK operation failed"),
    MakeRow(0x80, "No response  (not ready condition)"),
    MakeRow(0x81, "Bad request"),
    MakeRow(0x82, "Unknown media type"),
    MakeRow(0x83, "Sector not found"),
    MakeRow(0x84, "Printer out of paper"),
    MakeRow(0x85, "Write fault"),
    MakeRow(0x86, "Read fault"),
    MakeRow(0x87, "Unable to read sector"),
    MakeRow(kCatchAll, "", '\0'),
};

// DOS device error codes 0-12 in the BIOS table's terms.
constexpr uint8_t kDeviceToTable[13] = {0x03, 0x00, 0x80, 0x01, 0x10, 0x81, 0x40,
                                        0x82, 0x83, 0x84, 0x85, 0x86, 0x87};

// The first row whose code matches, or the catch-all row that ends the table.
template <size_t N>
const Row& Find(const std::array<Row, N>& table, uint8_t code) {
    for (const Row& row : table)
        if (row.code == code || row.code == kCatchAll) return row;
    return table.back();
}

const Row& RowFor(ErrorClass errorClass, uint16_t code) {
    switch (errorClass) {
        case ErrorClass::DisketteBios: return Find(kBiosTable, uint8_t(code));
        case ErrorClass::DosFunction: return Find(kDosTable, uint8_t(code));
        case ErrorClass::AbsoluteRead:
        case ErrorClass::AbsoluteWrite:
        case ErrorClass::CriticalError: break;
    }
    return Find(kBiosTable, TranslateDeviceError(uint8_t(code)));
}

constexpr uint8_t kDoubleTopLeft = 0xC9, kDoubleTopRight = 0xBB;
constexpr uint8_t kDoubleBottomLeft = 0xC8, kDoubleBottomRight = 0xBC;
constexpr uint8_t kDoubleHorizontal = 0xCD, kDoubleVertical = 0xBA;

void SaveBoxCells() {
    platform::FarPtr save = ErrorBoxSave();
    for (int r = 0; r < kErrorBoxRows; ++r)
        for (int c = 0; c < kErrorBoxColumns; ++c) {
            uint16_t cell = ReadCell(Pos(uint8_t(kErrorBoxTop + r), uint8_t(kErrorBoxLeft + c)));
            platform::Memory::SetWord(save + uint32_t((r * kErrorBoxColumns + c) * 2), cell);
        }
}

void RestoreBoxCells() {
    platform::FarPtr save = ErrorBoxSave();
    for (int r = 0; r < kErrorBoxRows; ++r)
        WriteCells(Pos(uint8_t(kErrorBoxTop + r), kErrorBoxLeft),
                   save + uint32_t(r * kErrorBoxColumns * 2), kErrorBoxColumns);
}

void DrawBox(const char* line, MessageId prompt) {
    uint8_t bright = State().attr.bright;
    constexpr uint8_t inner = kErrorBoxColumns - 2;
    FillCells(Pos(kErrorBoxTop + 1, kErrorBoxLeft + 1), bright, inner, true);
    FillCells(Pos(kErrorBoxTop + 2, kErrorBoxLeft + 1), bright, inner, true);

    char rule[kErrorBoxColumns];
    std::memset(rule, kDoubleHorizontal, sizeof rule);
    rule[0] = char(kDoubleTopLeft);
    rule[kErrorBoxColumns - 1] = char(kDoubleTopRight);
    WriteText(Pos(kErrorBoxTop, kErrorBoxLeft), bright, rule, kErrorBoxColumns);
    rule[0] = char(kDoubleBottomLeft);
    rule[kErrorBoxColumns - 1] = char(kDoubleBottomRight);
    WriteText(Pos(kErrorBoxTop + 3, kErrorBoxLeft), bright, rule, kErrorBoxColumns);
    const char side = char(kDoubleVertical);
    for (uint8_t r = kErrorBoxTop + 1; r <= kErrorBoxTop + 2; ++r) {
        WriteText(Pos(r, kErrorBoxLeft), bright, &side, 1);
        WriteText(Pos(r, kErrorBoxLeft + kErrorBoxColumns - 1), bright, &side, 1);
    }

    WriteText(Pos(kErrorBoxTop + 1, kErrorBoxLeft + 1), bright, line, kLineWidth);
    ShowMessage(prompt, Pos(kErrorBoxTop + 2, kErrorBoxLeft + 1), bright);
}

}  // namespace

uint8_t TranslateDeviceError(uint8_t deviceCode) {
    // A code beyond the known ones has no text: the catch-all row.
    return deviceCode < std::size(kDeviceToTable) ? kDeviceToTable[deviceCode] : 0xFF;
}

std::string_view ErrorText(ErrorClass errorClass, uint16_t code) {
    const Row& row = RowFor(errorClass, code);
    return std::string_view(row.text, kTextWidth);
}

DiskState& DiskShared() {
    static DiskState state;
    return state;
}

void ResetDiskState() { DiskShared() = DiskState{}; }

ErrorAnswer ErrorReport(ErrorClass errorClass, uint16_t code) {
    const bool critical = errorClass == ErrorClass::CriticalError;
    char line[kLineWidth];
    std::memcpy(line, RowFor(errorClass, code).text, kTextWidth);
    std::memset(line + kTextWidth, ' ', kLineWidth - kTextWidth);

    Beep();
    SaveBoxCells();
    DrawBox(line, critical ? Msg::ErrorPromptReturnRetryIgnore : Msg::ErrorPromptReturnRetry);

    ErrorAnswer answer;
    for (;;) {
        Key key = ReadKey();
        if (key.ascii == Keys::kEsc) ReturnToMenu();
        if (key.ascii == 'R' || key.ascii == 'r') {
            answer = ErrorAnswer::Retry;
            break;
        }
        if (critical && (key.ascii == 'I' || key.ascii == 'i')) {
            answer = ErrorAnswer::Ignore;
            break;
        }
    }
    DiskShared().lastErrorAnswer = answer;
    RestoreBoxCells();
    return answer;
}

void CriticalErrorHandler(platform::Registers& regs) {
    platform::EnableInterrupts();
    if (SilentErrors::Active()) {
        // The DOS function fails and returns to the program's own call with
        // carry set; no box, no question.
        regs.set_al(kCriticalFail);
        return;
    }
    ErrorAnswer answer = ErrorReport(ErrorClass::CriticalError, uint8_t(regs.di));
    regs.set_al(answer == ErrorAnswer::Ignore ? kCriticalIgnore : kCriticalRetry);
}

SilentErrors::SilentErrors() : before_(State().silentErrors) { State().silentErrors = true; }
SilentErrors::~SilentErrors() { State().silentErrors = before_; }
bool SilentErrors::Active() { return State().silentErrors; }

void InstallCriticalErrorHandler() {
    platform::FarPtr at{platform::Image().codeSegment, kCriticalErrorHandlerOffset};
    platform::RegisterHandler(at, CriticalErrorHandler);
    platform::Dos::SetVector(0x24, at);
}

}  // namespace quenbrix
