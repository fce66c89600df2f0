/*
 * Shows one modal error box for disk and DOS failures and answers DOS's critical-error interrupt.
 * A class and code become a fixed table text: DOS codes look up the DOS table, BIOS status bytes
 * look up the BIOS table, and device error codes are first mapped to BIOS codes. ErrorReport saves
 * the screen cells under the box, draws it, waits for an answering key, stores the answer in the
 * shared DiskState and puts the cells back. The INT 24h handler either asks through ErrorReport
 * or, while a SilentErrors guard holds State().silentErrors, answers fail at once.
 */
#include "disk/ErrorReport.h"

#include <array>
#include <cstring>
#include <string>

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

// Adding kLineWidth's 8 blanks to these 38 gives 46, the box's inner width (48 columns less the
// two side bars).
constexpr int kTextWidth = 38;
constexpr int kLineWidth = 46;  // the text and 8 blanks
// A row with this code matches any code, so it must be the last row of its table; a real code with
// the same byte value also lands on it.
constexpr uint8_t kCatchAll = '*';

// One table row: a code byte and its text, shown blank-padded to 38
// characters; the BIOS table's catch-all row has no text and fills the
// line with zero bytes.
struct Row {
    uint8_t code;
    MessageId text;
    bool hasText = true;
};

constexpr uint8_t Code(DosError error) { return uint8_t(error); }

// Six DOS codes, then a catch-all row that still has a text, so every DOS code shows some message.
constexpr std::array kDosTable = {
    Row{Code(DosError::FileNotFound), Msg::DosErrorFileNotFound},
    Row{Code(DosError::PathNotFound), Msg::DosErrorPathNotFound},
    Row{Code(DosError::TooManyOpenFiles), Msg::DosErrorNoHandles},
    Row{Code(DosError::AccessDenied), Msg::DosErrorAccessDenied},
    Row{Code(DosError::InvalidHandle), Msg::DosErrorInvalidHandle},
    Row{Code(DosError::InvalidAccess), Msg::DosErrorInvalidAccess},
    Row{kCatchAll, Msg::DosErrorOther},
};

// An unlisted status such as 0x05 matches no row and reaches the text-less catch-all, which
// ErrorText turns into 38 zero bytes.
constexpr std::array kBiosTable = {
    Row{0x00, Msg::BiosErrorUnknown},        Row{0x01, Msg::BiosErrorBadCommand},
    Row{0x02, Msg::BiosErrorAddressMark},    Row{0x03, Msg::BiosErrorWriteProtected},
    Row{0x04, Msg::BiosErrorSectorNotFound}, Row{0x08, Msg::BiosErrorDmaOverrun},
    Row{0x09, Msg::BiosErrorDmaBoundary},    Row{0x10, Msg::BiosErrorBadCrc},
    Row{0x20, Msg::BiosErrorController},     Row{0x40, Msg::BiosErrorSeek},
    Row{0x80, Msg::BiosErrorNoResponse},     Row{0x81, Msg::BiosErrorBadRequest},
    Row{0x82, Msg::BiosErrorUnknownMedia},   Row{0x83, Msg::BiosErrorNoSector},
    Row{0x84, Msg::BiosErrorOutOfPaper},     Row{0x85, Msg::BiosErrorWriteFault},
    Row{0x86, Msg::BiosErrorReadFault},      Row{0x87, Msg::BiosErrorUnreadable},
    Row{kCatchAll, MessageId{}, false},
};

// DOS device error codes 0-12 in the BIOS table's terms.
constexpr uint8_t kDeviceToTable[13] = {0x03, 0x00, 0x80, 0x01, 0x10, 0x81, 0x40,
                                        0x82, 0x83, 0x84, 0x85, 0x86, 0x87};

// The first row whose code matches, or the catch-all row that ends the table.
template <size_t N>
const Row& Find(const std::array<Row, N>& table, uint8_t code) {
    // Rows are scanned in order, so the first exact match wins, and the catch-all row stops the
    // scan for every other code.
    for (const Row& row : table)
        if (row.code == code || row.code == kCatchAll) return row;
    return table.back();
}

// BIOS status bytes and DOS codes (low byte only) index their tables directly. The three device
// classes leave the switch and are mapped first: device code 2 becomes 0x80 and so the 0x80 row,
// while 13 becomes 0xFF and so the catch-all.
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

// Copies the 4 x 48 cells under the box into the ErrorBoxSave area, row by row and two bytes per
// cell: cell (r, c) goes to offset (r * 48 + c) * 2, so cell (3, 47) ends at byte 383. This must
// run before DrawBox overwrites the cells.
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

// Blanks the two inner rows, then draws the top and bottom double rules and the side bars, and
// writes the error line on row 22 and the prompt on row 23, all in the bright attribute.
void DrawBox(std::string_view line, MessageId prompt) {
    uint8_t bright = State().attr.bright;
    constexpr uint8_t inner = kErrorBoxColumns - 2;
    // Clearing the inner rows first means a prompt shorter than 46 columns leaves none of the old
    // screen beside it.
    FillCells(Pos(kErrorBoxTop + 1, kErrorBoxLeft + 1), bright, inner, true);
    FillCells(Pos(kErrorBoxTop + 2, kErrorBoxLeft + 1), bright, inner, true);

    char rule[kErrorBoxColumns];
    // One buffer serves both rules; only its two corner bytes change between the top write and the
    // bottom write.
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

    WriteText(Pos(kErrorBoxTop + 1, kErrorBoxLeft + 1), bright, line);
    ShowMessage(prompt, Pos(kErrorBoxTop + 2, kErrorBoxLeft + 1), bright);
}

}  // namespace

// Codes 0 to 12 index the 13-entry map. 0xFF is no code in the BIOS table, so Find ends on its
// catch-all row.
uint8_t TranslateDeviceError(uint8_t deviceCode) {
    // A code beyond the known ones has no text: the catch-all row.
    return deviceCode < std::size(kDeviceToTable) ? kDeviceToTable[deviceCode] : 0xFF;
}

// Cuts the message to 38 characters and pads shorter ones with blanks, so every text has the same
// width.
std::string ErrorText(ErrorClass errorClass, uint16_t code) {
    const Row& row = RowFor(errorClass, code);
    if (!row.hasText) return std::string(kTextWidth, '\0');
    std::string text(MessageText(row.text).substr(0, kTextWidth));
    text.resize(kTextWidth, ' ');
    return text;
}

DiskState& DiskShared() {
    static DiskState state;
    return state;
}

void ResetDiskState() { DiskShared() = DiskState{}; }

ErrorAnswer ErrorReport(ErrorClass errorClass, uint16_t code) {
    const bool critical = errorClass == ErrorClass::CriticalError;
    std::string line = ErrorText(errorClass, code);
    // The 8 added blanks make the line fill the box's inner width exactly.
    line.resize(kLineWidth, ' ');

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

// Interrupts go back on first. AL then gets one of the kCritical answer codes.
void CriticalErrorHandler(platform::Registers& regs) {
    platform::EnableInterrupts();
    if (SilentErrors::Active()) {
        // The DOS function fails and returns to the program's own call with
        // carry set; no box, no question.
        regs.set_al(kCriticalFail);
        return;
    }
    // Only DI's low byte is passed on, as a device code that RowFor translates through
    // kDeviceToTable.
    ErrorAnswer answer = ErrorReport(ErrorClass::CriticalError, uint8_t(regs.di));
    regs.set_al(answer == ErrorAnswer::Ignore ? kCriticalIgnore : kCriticalRetry);
}

// Keeps the flag as it found it and then sets it. The destructor writes back that value, so when
// an inner guard ends, an outer guard's silence stays in force.
SilentErrors::SilentErrors() : before_(State().silentErrors) { State().silentErrors = true; }
SilentErrors::~SilentErrors() { State().silentErrors = before_; }
bool SilentErrors::Active() { return State().silentErrors; }

// The handler is registered with the platform at codeSegment:kCriticalErrorHandlerOffset before
// INT 24h is pointed at that address.
void InstallCriticalErrorHandler() {
    platform::FarPtr at{platform::Image().codeSegment, kCriticalErrorHandlerOffset};
    platform::RegisterHandler(at, CriticalErrorHandler);
    platform::Dos::SetVector(0x24, at);
}

}  // namespace quenbrix
