/*
 * Edits one sector held in the shared sector buffer, in place, through a hex area and a text area
 * that show the same bytes as a 16-line window over the sector. Run sets up the window and cursor,
 * then Edit reads keys until the user updates or cancels. Typed bytes go straight into the buffer
 * and are marked in changeMap_ so that every Redraw keeps them bright. Only Update writes the
 * buffer to disk, at the logical sector that the view maps to at that moment.
 */
#include "viewedit/SectorEditor.h"

#include <cstring>

#include "core/ProgramState.h"
#include "disk/FatTable.h"
#include "disk/SectorIo.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"
#include "viewedit/Messages.h"
#include "viewedit/ViewScreen.h"

namespace quenbrix {

namespace {

// Relies on the function keys' scan codes running on consecutively from F1.
constexpr uint8_t kF5 = Keys::kF1 + 4, kF6 = Keys::kF1 + 5;
constexpr uint8_t kTopRow = 6, kMessageRow = 22, kKeysRow1 = 23, kKeysRow2 = 24;
constexpr uint8_t kTitleColumn = 11, kTitleClear = 29;  // columns 11 to 39
constexpr uint16_t kWindowBytes = kDumpHalfBytes;
constexpr uint16_t kLastWindowStart = kViewSectorBytes - kWindowBytes;
constexpr uint16_t kLastByte = kViewSectorBytes - 1;

// changeMap_ values.
constexpr uint8_t kByteChanged = 0xFF;
constexpr uint8_t kByteUnchanged = 0x00;

// The area that takes the typed keys.
enum class EntryArea : uint8_t { Hex, Text };

// One editing session over the buffer; view_ is read only for its top line and for the sector to
// write.
class Editor {
public:
    // Keeps a reference, so the view must outlive the editor, as it does in EditSector.
    explicit Editor(const SectorView& view) : view_(view) {}

    EditResult Run(std::optional<uint16_t> cursorByte) {
        DrawFrame();
        changed_ = false;
        // Cleared on each run so that marks from an earlier session never brighten bytes that this
        // one has not changed.
        std::memset(changeMap_, kByteUnchanged, sizeof changeMap_);
        // A top beyond the last full window is pulled back, so the 16 lines never run past the
        // sector's end.
        windowStart_ = view_.top > kLastWindowStart ? kLastWindowStart : view_.top;
        area_ = EntryArea::Hex;
        byte_ = windowStart_;
        rightDigit_ = false;
        if (cursorByte) {
            // With a 512-byte sector and a 256-byte window (the field comments' 0-511 and 0 to
            // 256), a cursor byte of 300 gives 300 & ~15 = 288, which is pulled back to 256; the
            // cursor then lands on row 6 + (300 - 256) / 16 = 8.
            byte_ = *cursorByte < kViewSectorBytes ? *cursorByte : kLastByte;
            if (!InWindow(byte_)) {
                windowStart_ = uint16_t(byte_ & ~(kDumpLineBytes - 1));
                if (windowStart_ > kLastWindowStart) windowStart_ = kLastWindowStart;
                // The dump is drawn only when the window moves; otherwise the lines already on
                // screen are kept, so the caller must have drawn them from view_.top.
                Redraw();
            }
        }
        const EditResult result = Edit();
        ClearCells(kMessageRow, 0, 80);
        HideCursor();
        return result;
    }

private:
    bool Hex() const { return area_ == EntryArea::Hex; }

    static void DrawFrame() {
        const Attributes& a = State().attr;
        ClearCells(0, kTitleColumn, kTitleClear);
        ShowMessage(Msg::EditTitle, Pos(0, kTitleColumn), a.normal);
        ClearRows(kKeysRow1, kKeysRow2);
        ShowMessage(Msg::EditKeys1, Pos(kKeysRow1, 0), a.normal);
        ShowMessage(Msg::EditKeys2, Pos(kKeysRow2, 0), a.normal);
        // Recolors both key rows, 2 × 80 cells, in bright.
        FillCells(Pos(kKeysRow1, 0), a.bright, 160, false);
    }

    bool InWindow(uint16_t byte) const {
        return byte >= windowStart_ && byte < windowStart_ + kWindowBytes;
    }

    uint8_t Row() const { return uint8_t(kTopRow + (byte_ - windowStart_) / 16); }
    // The hex column takes one more cell when the cursor is on the right digit.
    uint8_t Column() const {
        const uint16_t index = byte_ % kDumpLineBytes;
        if (!Hex()) return DumpCharColumn(index);
        return uint8_t(DumpHexColumn(index) + (rightDigit_ ? 1 : 0));
    }

    // The 16 lines from windowStart, then attrBright on every changed byte.
    void Redraw() const {
        // Draws from the buffer, so bytes stored earlier show their new values.
        ShowDumpLines(SectorBuffer(), windowStart_, kTopRow, kDumpLinesPerHalf);
        const uint8_t bright = State().attr.bright;
        for (uint16_t i = 0; i < kWindowBytes; ++i) {
            if (changeMap_[windowStart_ + i] != kByteChanged) continue;
            const uint8_t row = uint8_t(kTopRow + i / 16);
            FillCells(Pos(row, DumpHexColumn(i % 16)), bright, 2, false);
            FillCells(Pos(row, DumpCharColumn(i % 16)), bright, 1, false);
        }
    }

    // Moves the window by one line so that `byte` comes into it; false when
    // the window is already at that end of the sector.
    bool ScrollTo(uint16_t byte) {
        // A single line is enough because every MoveTo step lands at most one line outside the
        // window.
        if (byte < windowStart_) {
            if (windowStart_ == 0) return false;
            windowStart_ = uint16_t(windowStart_ - kDumpLineBytes);
        } else {
            if (windowStart_ >= kLastWindowStart) return false;
            windowStart_ = uint16_t(windowStart_ + kDumpLineBytes);
        }
        Redraw();
        return true;
    }

    // Puts the cursor on `byte` (inside the sector), scrolling one line when
    // it lies just outside the window. False when it cannot go there.
    bool MoveTo(int byte, bool rightDigit) {
        // Works in int, so byte 0 minus 1 gives -1 and is refused; the cursor stays where it was.
        if (byte < 0 || byte > kLastByte) return false;
        if (!InWindow(uint16_t(byte)) && !ScrollTo(uint16_t(byte))) return false;
        byte_ = uint16_t(byte);
        rightDigit_ = rightDigit;
        return true;
    }

    void Right() {
        // In hex the left digit goes to the right digit; otherwise the cursor goes to the next
        // byte's left digit.
        if (Hex() && !rightDigit_) rightDigit_ = true;
        else MoveTo(byte_ + 1, false);
    }
    void Left() {
        // Going left from a left hex digit lands on the previous byte's right digit.
        if (Hex() && rightDigit_) rightDigit_ = false;
        else MoveTo(byte_ - 1, Hex());
    }

    // The byte under the cursor becomes `value`: marked as changed and drawn
    // in attrBright at both its places.
    void Store(uint8_t value) {
        // Only the buffer changes here; the disk keeps its bytes until Update.
        SectorBuffer()[byte_] = value;
        changeMap_[byte_] = kByteChanged;
        changed_ = true;
        const uint8_t bright = State().attr.bright;
        const uint8_t row = Row();
        const uint16_t index = byte_ % kDumpLineBytes;
        const HexPair pair = HexByte(value);
        const char hex[2] = {pair.high, pair.low};
        WriteText(Pos(row, DumpHexColumn(index)), bright, hex, 2);
        WriteText(Pos(row, DumpCharColumn(index)), bright, reinterpret_cast<const char*>(&value),
                  1);
    }

    void Typed(uint8_t c) {
        // Control and high bytes are refused in both areas, so they can be entered only as hex
        // digits.
        if (c < 0x20 || c > 0x7E) {
            Beep();
            return;
        }
        if (!Hex()) {
            Store(c);
            MoveTo(byte_ + 1, false);
            return;
        }
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            Beep();
            return;
        }
        const uint8_t digit = HexDigitValue(c);
        const uint8_t old = SectorBuffer()[byte_];
        // Only the digit under the cursor changes: with old byte 0x3A, a '7' on the left digit
        // gives 0x0A | 0x70 = 0x7A.
        Store(rightDigit_ ? uint8_t((old & 0xF0) | digit) : uint8_t((old & 0x0F) | digit << 4));
        // After the last byte's right digit the move fails and the cursor stays there.
        Right();
    }

    void Extended(uint8_t scan) {
        const uint16_t column = byte_ % kDumpLineBytes;
        switch (scan) {
            case Keys::kRight: Right(); break;
            case Keys::kLeft: Left(); break;
            // Moves by a whole line and keeps the digit; off either end of the sector, MoveTo
            // refuses.
            case Keys::kUp: MoveTo(byte_ - kDumpLineBytes, rightDigit_); break;
            case Keys::kDown: MoveTo(byte_ + kDumpLineBytes, rightDigit_); break;
            case Keys::kHome:
                windowStart_ = 0;
                Redraw();
                byte_ = 0;
                rightDigit_ = false;
                break;
            case Keys::kEnd:
                windowStart_ = kLastWindowStart;
                Redraw();
                byte_ = kLastByte;
                // In hex the cursor goes to the last byte's right digit.
                rightDigit_ = Hex();
                break;
            case Keys::kPgUp:
                windowStart_ = 0;
                Redraw();
                // Keeps the column: byte 300, column 12, goes to 256 - 16 + 12 = 252, on the first
                // window's last line.
                if (byte_ >= kWindowBytes) byte_ = uint16_t(kWindowBytes - kDumpLineBytes + column);
                break;
            case Keys::kPgDn:
                windowStart_ = kLastWindowStart;
                Redraw();
                // Byte 20, column 4, goes to 256 + 4 = 260, on the last window's first line.
                if (byte_ < kLastWindowStart) byte_ = uint16_t(kLastWindowStart + column);
                break;
            default: break;
        }
    }

    // Takes keys until the editing ends.
    EditResult Edit() {
        const Attributes& a = State().attr;
        for (;;) {
            BlockCursor();
            SetCursor(Pos(Row(), Column()));
            const Key key = ReadKey();
            if (key.ascii == Keys::kEsc) {
                // With nothing changed, ESC leaves without asking.
                if (!changed_) return EditResult::Left;
                ShowMessage(Msg::EditChooseUpdate, Pos(kMessageRow, 0), a.bright);
                for (;;) {
                    const Key answer = ReadKey();
                    // Only F5 or F6 ends this question; any other key, ESC too, beeps.
                    if (answer.ascii == 0 && answer.scan == kF5) return Update();
                    if (answer.ascii == 0 && answer.scan == kF6) return Cancel();
                    Beep();
                }
            }
            // Backspace only moves left; no byte is erased.
            if (key.ascii == Keys::kBackspace) {
                Left();
                continue;
            }
            // Extended keys come with ascii 0; every other key is typed.
            if (key.ascii != 0) {
                Typed(key.ascii);
                continue;
            }
            switch (key.scan) {
                case Keys::kF1:
                    // The right-digit state has no meaning in the text area, so it is reset on
                    // each switch.
                    area_ = Hex() ? EntryArea::Text : EntryArea::Hex;
                    rightDigit_ = false;
                    break;
                case kF5:
                    // F5 with nothing changed reports so and keeps editing.
                    if (changed_) return Update();
                    ClearCells(kMessageRow, 0, 80);
                    ShowMessage(Msg::EditNotChanged, Pos(kMessageRow, 0), a.bright);
                    Beep();
                    break;
                case kF6: return Cancel();
                default: Extended(key.scan); break;
            }
        }
    }

    // keyColumn places the any-key text after the message on the same row.
    static void WaitWith(MessageId message, uint8_t keyColumn, bool beep) {
        const Attributes& a = State().attr;
        ClearCells(kMessageRow, 0, 80);
        ShowMessage(message, Pos(kMessageRow, 0), a.bright);
        ShowMessage(Msg::PressAnyKeyToContinue, Pos(kMessageRow, keyColumn), a.bright);
        if (beep) Beep();
        HideCursor();
        ReadKey();
    }

    EditResult Update() {
        ProgramState& s = State();
        // Mapped again now, so a file's chain is followed as it stands at the time of writing.
        const uint32_t sector = ViewLogicalSector(view_, view_.relativeSector);
        // Only a sector that the view reached through the file's chain is
        // ever written; a chain that no longer reaches it cancels the update.
        if (sector == ChainEnd || sector == ChainBad) return Cancel();
        // In the disk form any sector can be written, so the loaded tree is marked stale.
        if (!FileForm()) s.runFlags |= kTreeStale;
        WriteSectors(s.selectedDrive, sector, 1, SectorBufferAddress());
        changed_ = false;
        WaitWith(Msg::EditUpdated, 17, false);
        return EditResult::Updated;
    }

    static EditResult Cancel() {
        // The buffer still holds the typed bytes; a caller that needs the disk's bytes must read
        // the sector again, as Search does on Cancelled.
        WaitWith(Msg::EditCanceled, 26, true);
        return EditResult::Cancelled;
    }

    const SectorView& view_;
    // One byte per byte of the sector: kByteChanged where it was changed.
    uint8_t changeMap_[kViewSectorBytes] = {};
    bool changed_ = false;      // the buffer holds bytes that are not on the disk
    uint16_t windowStart_ = 0;  // displacement of the top line, 0 to 256
    EntryArea area_ = EntryArea::Hex;
    uint16_t byte_ = 0;        // the byte under the cursor (0-511)
    bool rightDigit_ = false;  // hex area: on the byte's right digit
};

}  // namespace

// Each call gets a fresh editor, so no state of an earlier session carries over.
EditResult EditSector(const SectorView& view, std::optional<uint16_t> cursorByte) {
    Editor editor(view);
    return editor.Run(cursorByte);
}

}  // namespace quenbrix
