// INT 10h text video services, the CRTC status register and what the
// front end is shown.
#include <algorithm>

#include "machine/Bios.h"
#include "machine/Machine.h"

namespace machine {

using platform::Registers;

namespace {
constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr uint16_t kPageBytes = 0x1000;  // one 80 x 25 page, rounded up
}  // namespace

// The mode is the byte at 49h that SetMode stores, and every routine here picks the mono or colour
// layout from it, with mode 7 meaning mono.
uint8_t Bios::videoMode() const { return Byte(0x49); }

uint32_t Bios::PageBase() const {
    // Mode 7 always starts at the mono segment. Colour modes add the page offset from 4Eh, capped
    // at 3000h so the 4,000-byte view stays inside the 4000h bytes SetMode clears. For example,
    // page 3 has offset 3 × 1000h = 3000h, and 3000h + 4,000 = 3FA0h.
    uint32_t segment = videoMode() == 7 ? Layout::kMonoVideo : Layout::kColourVideo;
    uint32_t offset = videoMode() == 7 ? 0 : Word(0x4E);
    return (segment << 4) + std::min<uint32_t>(offset, 0x3000);
}

std::span<const uint8_t> Bios::VisiblePage() {
    // 25 × 80 × 2 = 4,000 bytes, a character byte and an attribute byte per cell, viewed in
    // machine memory rather than copied.
    return machine_.View(PageBase(), kRows * kColumns * 2);
}

CursorState Bios::Cursor() const {
    CursorState c;
    // Each page keeps its cursor as a word at 50h + 2 × page, with the column in the low byte and
    // the row in the high byte. Mono always uses page 0, and colour masks the active page with 3.
    // For example, page 2 reads the word at 54h.
    uint8_t page = videoMode() == 7 ? 0 : (Byte(0x62) & 3);
    uint16_t pos = Word(uint16_t(0x50 + page * 2));
    c.column = uint8_t(pos);
    c.row = uint8_t(pos >> 8);
    c.shape = Word(0x60);
    return c;
}

void Bios::Present() {
    // Nothing is shown when the machine has no front end.
    if (FrontEnd* fe = machine_.frontEnd()) fe->Present(VisiblePage(), videoMode(), Cursor());
}

uint8_t Bios::CrtcStatus() {
    // Bit 0 (display enable / horizontal retrace) changes on every read and
    // bit 3 (vertical retrace) comes on for a stretch of reads now and then,
    // so a writer that waits for either edge always gets past it.
    uint32_t n = statusReads_++;
    uint8_t value = (n & 1) ? 0x01 : 0x00;
    // Bit 3 is set for 16 of every 64 reads: reads 30h to 3Fh of each block of 64, for example
    // reads 48 to 63.
    if ((n & 0x3F) >= 0x30) value |= 0x08;
    return value;
}

void Bios::SetMode(uint8_t mode) {
    uint8_t* m = machine_.raw();
    // The mono branch clears one 1000h-byte page and the colour branch clears all 4000h bytes,
    // filling each with spaces on attribute 07h. Both then reset the shared data-area fields the
    // other routines read.
    if (mode == 7) {
        uint32_t base = uint32_t(Layout::kMonoVideo) << 4;
        for (uint32_t i = 0; i < 0x1000; i += 2) {
            m[base + i] = ' ';
            m[base + i + 1] = 0x07;
        }
        SetWord(0x63, 0x03B4);
        SetByte(0x65, 0x29);
        // This is the default cursor shape for the adapter, with the start line in the high byte
        // and the end line in the low byte, as CursorState reads it.
        SetWord(0x60, 0x0B0C);
    } else {
        uint32_t base = uint32_t(Layout::kColourVideo) << 4;
        for (uint32_t i = 0; i < 0x4000; i += 2) {
            m[base + i] = ' ';
            m[base + i + 1] = 0x07;
        }
        SetWord(0x63, 0x03D4);
        SetByte(0x65, mode == 2 ? 0x2D : 0x29);
        SetByte(0x66, 0x30);
        SetWord(0x60, 0x0607);
    }
    SetByte(0x49, mode);
    SetWord(0x4A, kColumns);
    SetWord(0x4C, kPageBytes);
    SetWord(0x4E, 0);
    // All eight cursor slots go to row 0, column 0, which also covers the slots that functions 02h
    // and 03h reach through BH & 7.
    for (uint16_t p = 0; p < 8; ++p) SetWord(uint16_t(0x50 + p * 2), 0);
    SetByte(0x62, 0);
}

void Bios::ScrollWindow(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                        uint8_t bottom, uint8_t right) {
    bottom = std::min<uint8_t>(bottom, kRows - 1);
    right = std::min<uint8_t>(right, kColumns - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines >= height) lines = uint8_t(height);
    uint32_t base = PageBase();
    // Each cell is addressed as base + (row × 80 + col) × 2, so row 1, column 2 is base + 164.
    auto cell = [&](int row, int col) { return base + uint32_t(row * kColumns + col) * 2; };
    auto copyRow = [&](int to, int from) {
        for (int col = left; col <= right; ++col) {
            machine_.WriteByte(cell(to, col), machine_.ReadByte(cell(from, col)));
            machine_.WriteByte(cell(to, col) + 1, machine_.ReadByte(cell(from, col) + 1));
        }
    };
    auto blankRow = [&](int row) {
        for (int col = left; col <= right; ++col) {
            machine_.WriteByte(cell(row, col), ' ');
            machine_.WriteByte(cell(row, col) + 1, attribute);
        }
    };
    if (up) {
        // Scrolling up copies top-down and scrolling down copies bottom-up. That way each source
        // row is read before it is overwritten, and only then are the vacated rows blanked with
        // the given attribute.
        for (int row = top; row + lines <= bottom; ++row) copyRow(row, row + lines);
        for (int row = bottom - lines + 1; row <= bottom; ++row) blankRow(row);
    } else {
        for (int row = bottom; row - lines >= top; --row) copyRow(row, row - lines);
        for (int row = top; row < top + lines; ++row) blankRow(row);
    }
}

void Bios::Teletype(uint8_t ch) {
    CursorState c = Cursor();
    // The stored position is clamped first, so a cursor parked off-screen writes to the last row
    // or column.
    int row = std::min<int>(c.row, kRows - 1);
    int col = std::min<int>(c.column, kColumns - 1);
    uint32_t base = PageBase();
    switch (ch) {
        // BEL only beeps and leaves the cursor where it was.
        case 0x07:
            if (FrontEnd* fe = machine_.frontEnd()) fe->Beep();
            return;
        case 0x08:
            // Backspace moves left without erasing and stops at column 0.
            if (col > 0) --col;
            break;
        case 0x0D: col = 0; break;
        case 0x0A: ++row; break;
        default:
            // Only the character byte is written, so the cell keeps its attribute. Passing column
            // 79 wraps to the next row.
            machine_.WriteByte(base + uint32_t(row * kColumns + col) * 2, ch);
            if (++col >= kColumns) {
                col = 0;
                ++row;
            }
            break;
    }
    // A line feed or a wrap off row 24 scrolls the whole screen up one line and keeps the cursor
    // on the last row.
    if (row >= kRows) {
        // The new line takes the attribute of the cell under the cursor.
        uint8_t attribute =
            machine_.ReadByte(base + uint32_t((kRows - 1) * kColumns + col) * 2 + 1);
        ScrollWindow(true, 1, attribute, 0, 0, kRows - 1, kColumns - 1);
        row = kRows - 1;
    }
    // The cursor is stored back into the same per-page slot that Cursor() read.
    uint8_t page = videoMode() == 7 ? 0 : (Byte(0x62) & 3);
    SetWord(uint16_t(0x50 + page * 2), uint16_t(row << 8 | col));
}

void Bios::Video(Registers& r) {
    // AH selects the function. Functions not listed leave every register unchanged.
    switch (r.ah()) {
        case 0x00: {
            // Bit 7 of AL is masked off. Only text modes 2, 3 and 7 are set; any other mode
            // changes nothing.
            uint8_t mode = r.al() & 0x7F;
            if (mode == 2 || mode == 3 || mode == 7) SetMode(mode);
            break;
        }
        case 0x01: SetWord(0x60, r.cx); break;
        // Functions 02h and 03h address any of eight slots through BH, while Cursor and Teletype
        // use only the active page's slot.
        case 0x02: SetWord(uint16_t(0x50 + (r.bh() & 7) * 2), r.dx); break;
        case 0x03:
            r.dx = Word(uint16_t(0x50 + (r.bh() & 7) * 2));
            r.cx = Word(0x60);
            break;
        case 0x05:
            // Pages 0 to 3 are selected in colour modes only. The offset is page × 1000h, so page
            // 2 gives 2000h, which PageBase then adds.
            if (videoMode() != 7 && r.al() < 4) {
                SetByte(0x62, r.al());
                SetWord(0x4E, uint16_t(r.al() * kPageBytes));
            }
            break;
        case 0x06:
        case 0x07:
            // AH 06h scrolls up and 07h scrolls down. AL is the line count, BH the fill attribute,
            // CH/CL the top-left corner and DH/DL the bottom-right corner.
            ScrollWindow(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
            break;
        case 0x08: {
            CursorState c = Cursor();
            // The character goes to AL and its attribute to AH, read at the clamped cursor
            // position.
            uint32_t at = PageBase() + uint32_t(std::min<int>(c.row, kRows - 1) * kColumns +
                                                std::min<int>(c.column, kColumns - 1)) *
                                           2;
            r.set_al(machine_.ReadByte(at));
            r.set_ah(machine_.ReadByte(at + 1));
            break;
        }
        case 0x09:
        case 0x0A: {
            CursorState c = Cursor();
            uint32_t at = PageBase() + uint32_t(std::min<int>(c.row, kRows - 1) * kColumns +
                                                std::min<int>(c.column, kColumns - 1)) *
                                           2;
            uint32_t end = PageBase() + kRows * kColumns * 2;
            // 09h writes AL with attribute BL and 0Ah writes AL alone, CX times from the cursor
            // without moving it. Writing stops at the end of the visible page, and CX = 0 writes
            // nothing.
            for (uint16_t i = 0; i < r.cx && at < end; ++i, at += 2) {
                machine_.WriteByte(at, r.al());
                if (r.ah() == 0x09) machine_.WriteByte(at + 1, r.bl());
            }
            break;
        }
        case 0x0E: Teletype(r.al()); break;
        case 0x0F:
            r.set_al(videoMode());
            // Only the low byte of the column count at 4Ah is returned.
            r.set_ah(uint8_t(Word(0x4A)));
            r.set_bh(Byte(0x62));
            break;
        default: break;
    }
}

}  // namespace machine
