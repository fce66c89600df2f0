#include "screen/TextScreen.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "platform/Bios.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/Messages.h"
#include "screen/ScreenState.h"

namespace quenbrix {

using platform::FarPtr;
namespace Memory = platform::Memory;

namespace {

constexpr uint16_t kColourSegment = 0xB800;
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kClearAttribute = 0x07;
constexpr uint16_t kScreenCells = 80 * 25;

// Status register bits (CRTC port + 6).
constexpr uint8_t kHorizontalRetrace = 0x01;  // also set while the display is off
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint16_t kBurstCells = 256;

// A real adapter flips the retrace bits thousands of times a second. A
// status register that does not change within this many reads belongs to
// hardware that does not provide it; the writer then stops waiting for it
// for the rest of the run instead of waiting forever.
constexpr uint32_t kPatience = 0x4000;

bool WaitForBit(uint16_t port, uint8_t mask, bool set) {
    for (uint32_t reads = 0; reads < kPatience; ++reads) {
        if (bool(platform::Ports::In(port) & mask) == set) return true;
    }
    ScreenShared().retraceSilent = true;
    return false;
}

// Calls put(i) for every cell i of a write of `count` cells, in order. On the colour
// adapter each cell is written at the start of a horizontal retrace, or in
// bursts during a vertical retrace, so that the display shows no snow.
template <class Put>
void Synchronised(uint32_t count, Put put) {
    if (count == 0) return;
    const ProgramState& state = State();
    bool& silent = ScreenShared().retraceSilent;
    if (state.videoSegment != kColourSegment || silent) {
        for (uint32_t i = 0; i < count; ++i) put(i);
        return;
    }
    const uint16_t status = uint16_t(state.crtcPort + 6);
    platform::DisableInterrupts();
    if (WaitForBit(status, kHorizontalRetrace, false)) WaitForBit(status, kHorizontalRetrace, true);
    put(0);
    uint32_t i = 1;
    uint32_t idleReads = 0;
    while (i < count) {
        if (silent) {
            while (i < count) put(i++);
            break;
        }
        uint8_t bits = platform::Ports::In(status);
        if (bits & kVerticalRetrace) {
            uint32_t end = i + 1 + kBurstCells < count ? i + 1 + kBurstCells : count;
            while (i < end) put(i++);
            if (i < count) WaitForBit(status, kVerticalRetrace, false);
            idleReads = 0;
        } else if (!(bits & kHorizontalRetrace)) {
            WaitForBit(status, kHorizontalRetrace, true);
            put(i++);
            idleReads = 0;
        } else if (++idleReads >= kPatience) {
            // A retrace already under way: wait for one of the other cases.
            silent = true;
        }
    }
    platform::EnableInterrupts();
}

FarPtr CellAddress(uint32_t cellIndex) {
    return FarPtr{State().videoSegment, uint16_t(cellIndex * 2)};
}

uint32_t CellIndex(uint16_t position) {
    return uint32_t(position >> 8) * State().screenColumns + (position & 0xFF);
}

// The video buffer as the screen writers below see it: one view of the
// machine's memory for a whole write instead of a memory call per byte.
// The view ends where the video buffers do (the ROM above takes no writes).
class VideoCells {
public:
    VideoCells() {
        const uint32_t linear = FarPtr{State().videoSegment, 0}.Linear();
        if (linear < kVideoEnd)
            bytes_ = Memory::Span(FarPtr{State().videoSegment, 0},
                                  std::min<uint32_t>(kVideoEnd - linear, 0x10000));
    }
    void Put(uint32_t cellIndex, uint8_t character, uint8_t attribute) {
        const size_t at = uint16_t(cellIndex * 2);
        if (at + 1 >= bytes_.size()) return;
        bytes_[at] = character;
        bytes_[at + 1] = attribute;
    }
    void PutAttribute(uint32_t cellIndex, uint8_t attribute) {
        const size_t at = uint16_t(cellIndex * 2) + 1u;
        if (at < bytes_.size()) bytes_[at] = attribute;
    }

private:
    static constexpr uint32_t kVideoEnd = 0xC0000;
    std::span<uint8_t> bytes_;
};

// Box strings: top, side and bottom, 41 columns.
struct BoxStyle {
    uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr BoxStyle kDoubleBox{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr BoxStyle kSingleBox{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr uint8_t kBoxColumns = 41;

void DrawBox(uint16_t position, uint8_t height, const BoxStyle& style) {
    const uint8_t attribute = State().attr.normal;
    const uint8_t row = uint8_t(position >> 8);
    const uint8_t column = uint8_t(position);
    char line[kBoxColumns];
    line[0] = char(style.topLeft);
    for (int i = 1; i < kBoxColumns - 1; ++i) line[i] = char(style.horizontal);
    line[kBoxColumns - 1] = char(style.topRight);
    WriteText(position, attribute, line, kBoxColumns);
    const char side = char(style.vertical);
    for (uint8_t r = 1; r + 1 < height; ++r) {
        WriteText(Pos(uint8_t(row + r), column), attribute, &side, 1);
        WriteText(Pos(uint8_t(row + r), uint8_t(column + kBoxColumns - 1)), attribute, &side, 1);
    }
    if (height < 2) return;
    line[0] = char(style.bottomLeft);
    line[kBoxColumns - 1] = char(style.bottomRight);
    WriteText(Pos(uint8_t(row + height - 1), column), attribute, line, kBoxColumns);
}

// What a printer receives for each screen character.
constexpr std::array<uint8_t, 256> MakePrintTable() {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = ' ';
    table[0x08] = '.';
    table[0x10] = '>';
    table[0x11] = '<';
    table[0x18] = '^';
    table[0x1E] = '^';
    table[0x19] = 'v';
    table[0x1F] = 'v';
    for (int c = 0x20; c < 0x7F; ++c) table[c] = uint8_t(c);
    table['^'] = '.';
    table['`'] = '.';
    table[0x7F] = '.';
    for (int c = 0x80; c < 0x100; ++c) table[c] = ' ';
    for (int c : {0xB0, 0xB1, 0xB2}) table[c] = '*';
    for (int c : {0xB3, 0xC3, 0xC2}) table[c] = '|';
    table[0xC4] = '-';
    for (int c : {0xDA, 0xBF, 0xC0, 0xD9}) table[c] = '+';
    for (int c : {0xCD, 0xC9, 0xBB, 0xC8, 0xBC}) table[c] = '=';
    table[0xBA] = '"';
    return table;
}
constexpr std::array<uint8_t, 256> kPrintTable = MakePrintTable();

// INT 05h: prints the screen with every character translated to one that
// any printer can print, then puts the screen back as it was. The screen's
// characters are kept from freePointer on for the length of the print;
// without room for them below workTop the screen is printed as it stands
// rather than kept over whatever lies above the WorkBuffer.
void PrintScreenHandler(platform::Registers& regs) {
    ProgramState& state = State();
    if (FreeWorkBytes() < kScreenCells) {
        platform::CallFar(state.oldInt05, regs);
        return;
    }
    const WorkView<uint8_t> saved = ViewAt<uint8_t>(state.freePointer, kScreenCells);
    for (uint16_t i = 0; i < kScreenCells; ++i) saved[i] = Memory::Byte(CellAddress(i));
    Synchronised(kScreenCells,
                 [&](uint32_t i) { Memory::SetByte(CellAddress(i), kPrintTable[saved[i]]); });
    platform::CallFar(state.oldInt05, regs);
    Synchronised(kScreenCells, [&](uint32_t i) { Memory::SetByte(CellAddress(i), saved[i]); });
}

}  // namespace

void WriteText(uint16_t position, uint8_t attribute, const char* text, uint16_t length) {
    const uint32_t first = CellIndex(position);
    VideoCells video;
    Synchronised(length, [&](uint32_t i) { video.Put(first + i, uint8_t(text[i]), attribute); });
}

void WriteText(uint16_t position, uint8_t attribute, std::string_view text) {
    WriteText(position, attribute, text.data(), uint16_t(text.size()));
}

void WriteCells(uint16_t position, FarPtr cells, uint16_t count) {
    const uint32_t first = CellIndex(position);
    VideoCells video;
    Synchronised(count, [&](uint32_t i) {
        video.Put(first + i, Memory::Byte(cells + i * 2), Memory::Byte(cells + (i * 2 + 1)));
    });
}

void ReadCells(uint16_t position, FarPtr to, uint16_t count) {
    const uint32_t first = CellIndex(position);
    for (uint32_t i = 0; i < count; ++i) {
        FarPtr at = CellAddress(first + i);
        Memory::SetByte(to + i * 2, Memory::Byte(at));
        Memory::SetByte(to + (i * 2 + 1), Memory::Byte(at + 1));
    }
}

void FillCells(uint16_t position, uint8_t attribute, uint16_t count, bool blankFill) {
    const uint32_t first = CellIndex(position);
    VideoCells video;
    if (blankFill) {
        Synchronised(count, [&](uint32_t i) { video.Put(first + i, kBlank, attribute); });
    } else {
        Synchronised(count, [&](uint32_t i) { video.PutAttribute(first + i, attribute); });
    }
}

void EraseCells(uint16_t position, uint16_t count) {
    const uint32_t first = CellIndex(position);
    VideoCells video;
    Synchronised(count, [&](uint32_t i) { video.Put(first + i, kBlank, kClearAttribute); });
}

void ClearWindow() {
    const ProgramState& state = State();
    const int top = state.windowTopLeft >> 8, left = state.windowTopLeft & 0xFF;
    const int bottom = state.windowBottomRight >> 8, right = state.windowBottomRight & 0xFF;
    if (bottom < top || right < left) return;
    const uint32_t width = uint32_t(right - left + 1);
    const uint32_t rows = uint32_t(bottom - top + 1);
    VideoCells video;
    // Synchronised visits the cells in order: row and column step along.
    uint32_t row = uint32_t(top), column = uint32_t(left);
    Synchronised(width * rows, [&](uint32_t) {
        video.Put(row * state.screenColumns + column, kBlank, kClearAttribute);
        if (++column > uint32_t(right)) {
            column = uint32_t(left);
            ++row;
        }
    });
}

void ClearScreen() {
    ProgramState& state = State();
    state.windowTopLeft = Pos(0, 0);
    state.windowBottomRight = Pos(24, 79);
    ClearWindow();
}

void ShowMessage(MessageId number, uint16_t position, uint8_t attribute) {
    WriteText(position, attribute, MessageText(number));
}

void ShowWithLetter(MessageId message, uint16_t position, uint8_t attribute, uint8_t index,
                    uint8_t letter) {
    ShowMessage(message, position, attribute);
    const char c = char(letter);
    WriteText(uint16_t(position + index), attribute, &c, 1);
}

void Beep() { platform::Dos::WriteString("\x07"); }

void HideCursor() { platform::Bios::SetCursorPosition(25, 0); }
void ShowCursor() { platform::Bios::SetCursorShape(State().cursorNormal); }
void BlockCursor() { platform::Bios::SetCursorShape(State().cursorBlock); }
void SetCursor(uint16_t position) {
    platform::Bios::SetCursorPosition(uint8_t(position >> 8), uint8_t(position));
}

void DrawPromptBox(uint16_t position, uint8_t height) {
    ProgramState& state = State();
    state.windowTopLeft = position;
    state.windowBottomRight =
        Pos(uint8_t((position >> 8) + height - 1), uint8_t((position & 0xFF) + kBoxColumns - 1));
    ClearWindow();
    DrawBox(position, height, kDoubleBox);
}

void DrawDoneBox(uint16_t position, uint8_t height) { DrawBox(position, height, kSingleBox); }

void ServiceHeader(std::string_view title) {
    ClearScreen();
    WriteText(Pos(0, 0), State().attr.normal, title);
    ShowMessage(Msg::Rule, Pos(1, 0), State().attr.normal);
}

uint16_t ReadCell(uint16_t position) {
    FarPtr at = CellAddress(CellIndex(position));
    return uint16_t(Memory::Byte(at) | Memory::Byte(at + 1) << 8);
}

uint8_t PrintedChar(uint8_t screenChar) { return kPrintTable[screenChar]; }

void ResetRetraceWatch() { ScreenShared().retraceSilent = false; }

void InstallPrintScreen() {
    const FarPtr entry = EntryPoint(Entry::kPrintScreen);
    platform::RegisterHandler(entry, PrintScreenHandler);
    platform::Dos::SetVector(0x05, entry);
}

}  // namespace quenbrix
