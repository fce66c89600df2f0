#include "viewedit/ViewEdit.h"

#include <cstring>
#include <optional>
#include <string>

#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "disk/ErrorReport.h"
#include "disk/FatChain.h"
#include "disk/FatTable.h"
#include "disk/Volume.h"
#include "platform/Dos.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"
#include "viewedit/Messages.h"
#include "viewedit/SectorEditor.h"
#include "viewedit/SectorView.h"
#include "viewedit/ViewScreen.h"

namespace quenbrix {

namespace {

constexpr uint8_t kCrcError = 4;  // device error code of a sector that reads back wrong
constexpr uint8_t kF2 = Keys::kF1 + 1, kF3 = Keys::kF1 + 2;

// The screen's rows.
constexpr uint8_t kNameRow = 3, kErrorRow = 4, kHeadingRow = 5, kFirstDumpRow = 6;
constexpr uint8_t kLastTextRow = 21, kNextPageRow = 14;
constexpr uint8_t kKeysRow1 = 23, kKeysRow2 = 24;
constexpr uint8_t kMessageColumn = 20;
constexpr uint8_t kSectorFieldColumn = 54, kSectorFieldLength = 7;
constexpr uint8_t kDiskSectorKeysColumn = 36;

// Text layout bytes.
constexpr uint8_t kCarriageReturn = 0x0D, kLineFeed = 0x0A, kTab = 0x09, kEndOfFile = 0x1A;
constexpr uint8_t kTabWidth = 8;
constexpr uint8_t kBackwardLines = 17;  // line ends a backward page seek passes

uint16_t SectorBytes() { return State().driveInfo.boot.bytesPerSector; }

void ClearFrom(uint8_t row, uint8_t column) { ClearCells(row, column, uint16_t(80 - column)); }

void DiscardTypedAhead() {
    while (KeyWaiting()) ReadKey();
}

// Rows 23 and 24 of the hex screen, in attrBright over all their cells.
void ShowHexKeys() {
    const uint8_t bright = State().attr.bright;
    ClearRows(kKeysRow1, kKeysRow2);
    ShowMessage(Msg::ViewKeysHome, Pos(kKeysRow1, 0), bright);
    if (FileForm()) {
        ShowMessage(Msg::ViewKeysFile, Pos(kKeysRow2, 0), bright);
    } else {
        ShowMessage(Msg::ViewKeysDisk, Pos(kKeysRow2, 0), bright);
        ShowMessage(Msg::ViewKeysSectorEdit, Pos(kKeysRow2, kDiskSectorKeysColumn), bright);
    }
    FillCells(Pos(kKeysRow1, 0), bright, 160, false);
}

// The number typed in the sector field, read up to the cursor: leading
// zeros dropped, anything but digits (or nothing at all) giving 0. The
// field's seven digits hold every sector number of a volume, so the value
// is taken in 32 bits.
uint32_t FieldNumber(const char* field, uint16_t length) {
    uint16_t i = 0;
    while (i < length && field[i] == '0') ++i;
    uint32_t value = 0;
    for (; i < length; ++i) {
        const uint8_t c = uint8_t(field[i]);
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

uint16_t ReadLogical(uint32_t sector) {
    platform::Dos::Result r =
        platform::Dos::AbsoluteRead(State().selectedDrive, sector, 1, SectorBufferAddress());
    return r ? 0 : (r.error ? r.error : 0xFF);
}

// The outcome of reading the view's sector without an error box.
struct SectorRead {
    bool ok = true;
    uint16_t error = 0;  // the absolute read's device error code when !ok
};

// What the screen shows: the dump of a half sector, or the file as text.
enum class ViewMode : uint8_t { Hex, Text };

class ViewEditScreen {
public:
    // DISK form: the whole volume.
    void RunDisk() {
        ProgramState& s = State();
        ShowServiceHeader(Msg::ViewTitle);
        LoadDrive(LoadScope::ParamsOnly);
        // Sectors may change here below the file level: the next service
        // loads the FAT and the tree again.
        s.runFlags |= kTreeStale;
        ShowPathLine(PathLine::PathOnly);
        ShowDumpHeading(kHeadingRow);
        ShowHexKeys();
        lastRelativeSector_ = VolumeSectorCount() - 1;
        chainStop_ = 0;
        StartHex();
        KeyLoop();
        ClearRows(3, 24);
    }

    // FILE form: one file after another from the file list.
    void RunFile() {
        RunFileForm(Msg::ViewTitle, FileMarks::One, [this](DirEntry& entry) { ShowFile(entry); });
    }

private:
    void ShowFile(const DirEntry& entry) {
        ShowPathLine();
        ClearRows(3, 24);
        ShowFileName(entry);
        view_.startCluster = entry.startCluster;
        if (!TakeFileLength(entry.size)) {
            // An empty file, or one whose chain holds none of its sectors,
            // has nothing to show: a line says so and the list comes back.
            ShowMessage(entry.size == 0 ? Msg::FileEmpty : Msg::FileNoChain, Pos(kHeadingRow, 0),
                        State().attr.bright);
            ShowMessage(Msg::PressAnyKeyToContinue, Pos(kHeadingRow + 2, 0), State().attr.bright);
            DiscardTypedAhead();
            ReadKey();
            return;
        }
        ClearRows(kHeadingRow, 24);
        ShowDumpHeading(kHeadingRow);
        ShowHexKeys();
        StartHex();
        KeyLoop();
    }

    // The last sector and byte to show of a file of `size` bytes: a chain
    // that ends early or meets a bad cluster shows only the sectors it
    // reaches, never a sector beyond it. False when there is none to show.
    bool TakeFileLength(uint32_t size) {
        const uint32_t bytes = SectorBytes();
        uint32_t stop = 0;
        const uint32_t sectors =
            size == 0 ? 0 : SectorsInChain(view_.startCluster, (size - 1) / bytes + 1, &stop);
        if (sectors == 0) return false;
        text_.lastBytePosition = size - 1;
        lastRelativeSector_ = (size - 1) / bytes;
        chainStop_ = stop;
        if (stop != 0) {
            lastRelativeSector_ = sectors - 1;
            text_.lastBytePosition = sectors * bytes - 1;
        }
        return true;
    }

    void StartHex() {
        view_.relativeSector = 0;
        mode_ = ViewMode::Hex;
        ReadAndDraw(0);
    }

    // Reads view_.relativeSector into the sector buffer (through the file's
    // chain in the FILE form), without an error box. A sector beyond
    // lastRelativeSector_, or beyond the end of the chain, is brought down
    // to the last one that exists and that one is read.
    SectorRead ReadViewSector() {
        if (view_.relativeSector > lastRelativeSector_) view_.relativeSector = lastRelativeSector_;
        uint32_t logical = ViewLogicalSector(view_, view_.relativeSector);
        if (logical == ChainEnd || logical == ChainBad) {
            // The chain is shorter than the file's size says: the last
            // sector it reaches becomes the last one shown.
            uint32_t stop = 0;
            const uint32_t reached =
                SectorsInChain(view_.startCluster, view_.relativeSector + 1, &stop);
            if (reached == 0) return {false, 0xFF};
            lastRelativeSector_ = reached - 1;
            view_.relativeSector = reached - 1;
            logical = ViewLogicalSector(view_, view_.relativeSector);
        }
        const uint16_t error = ReadLogical(logical);
        return {error == 0, error};
    }

    // Reads relativeSector and draws the half from `top` (0 or 256).
    void ReadAndDraw(uint16_t top) {
        const Attributes& a = State().attr;
        for (;;) {
            if (!silent_) silent_.emplace();
            const SectorRead r = ReadViewSector();
            view_.top = top;
            if (r.ok) {
                ClearFrom(kErrorRow, kMessageColumn);
                bufferGood_ = true;
                break;
            }
            if (r.error == kCrcError) {
                ShowMessage(Msg::ReadErrorLine, Pos(kErrorRow, kMessageColumn), a.bright);
                Beep();
                bufferGood_ = false;
                break;
            }
            ErrorReport(ErrorClass::AbsoluteRead, r.error);
        }
        DrawHalf();
    }

    // The half from view_.top, the sector number, and the note of a chain
    // that stops at this sector.
    void DrawHalf() {
        ShowViewLines(view_, kFirstDumpRow);
        ShowRelativeSector(view_);
        if (view_.relativeSector == lastRelativeSector_) ShowChainStop();
    }

    // The note of a chain that stops early, when it does.
    void ShowChainStop() {
        if (chainStop_ == 0) return;
        ShowMessage(chainStop_ == ChainBad ? Msg::ChainBadNext : Msg::ChainEndsHere,
                    Pos(kErrorRow, kMessageColumn), State().attr.bright);
    }

    // Until ESC: in the DISK form back to the menu, in the FILE form back
    // to the file list.
    void KeyLoop() {
        for (;;) {
            DiscardTypedAhead();
            const Key key = ReadKey();
            if (key.ascii == Keys::kEsc) return;
            if (key.ascii != 0) continue;
            if (mode_ == ViewMode::Text) TextKey(key.scan);
            else HexKey(key.scan);
        }
    }

    void HexKey(uint8_t scan) {
        switch (scan) {
            case Keys::kPgDn:
                if (view_.top == 0) {
                    view_.top = kDumpHalfBytes;
                    DrawHalf();
                } else if (view_.relativeSector < lastRelativeSector_) {
                    ++view_.relativeSector;
                    ReadAndDraw(0);
                }
                break;
            case Keys::kPgUp:
                if (view_.top == kDumpHalfBytes) {
                    view_.top = 0;
                    DrawHalf();
                } else if (view_.relativeSector > 0) {
                    --view_.relativeSector;
                    ReadAndDraw(kDumpHalfBytes);
                }
                break;
            case Keys::kHome:
                view_.relativeSector = 0;
                ReadAndDraw(0);
                break;
            case Keys::kEnd:
                view_.relativeSector = lastRelativeSector_;
                ReadAndDraw(0);
                break;
            case Keys::kF1:
                if (FileForm()) EnterText();
                break;
            case kF2: EnterSectorNumber(); break;
            case kF3: Edit(); break;
            default: break;
        }
    }

    void EnterSectorNumber() {
        ProgramState& s = State();
        ClearFrom(kNameRow, kMessageColumn);
        ShowMessage(Msg::EnterRelativeSector, Pos(kNameRow, kMessageColumn), s.attr.bright);
        ShowCursor();
        std::memset(s.fieldBuffer, ' ', kSectorFieldLength);
        s.fieldPosition = Pos(kNameRow, kSectorFieldColumn);
        s.fieldLength = kSectorFieldLength;
        s.inputFilter = kDigitsOnlyField;
        const FieldEnd end = EditField(0);
        s.inputFilter = 0;
        uint32_t number = FieldNumber(s.fieldBuffer, end.index);
        if (number > lastRelativeSector_) number = lastRelativeSector_;
        HideCursor();
        view_.relativeSector = number;
        ReadAndDraw(0);
    }

    void Edit() {
        const EditResult result = EditSector(view_);
        ShowServiceTitle(Msg::ViewTitle);
        ShowHexKeys();
        ShowRelativeSector(view_);
        if (result == EditResult::Cancelled) {
            // The sector as the disk holds it.
            ReadAndDraw(view_.top);
            return;
        }
        ClearFrom(kErrorRow, kMessageColumn);
        DrawHalf();
    }

    // ---- text display ----

    void EnterText() {
        const uint8_t bright = State().attr.bright;
        mode_ = ViewMode::Text;
        ClearFrom(kNameRow, kMessageColumn);
        ClearRows(kHeadingRow, 22);
        ClearRows(kKeysRow2, kKeysRow2);
        ShowMessage(Msg::ViewKeysText, Pos(kKeysRow2, 0), bright);
        FillCells(Pos(kKeysRow2, 0), bright, 80, false);
        text_.nextPageTop = view_.relativeSector * SectorBytes();
        ShowTextPage();
    }

    void TextKey(uint8_t scan) {
        switch (scan) {
            case Keys::kPgDn: ShowTextPage(); break;
            case Keys::kPgUp:
                SeekBackward();
                ShowTextPage();
                break;
            case Keys::kHome:
                text_.nextPageTop = 0;
                ShowTextPage();
                break;
            case Keys::kEnd:
                text_.nextPageTop = text_.lastBytePosition;
                SeekBackward();
                ShowTextPage();
                break;
            case Keys::kF1: {
                mode_ = ViewMode::Hex;
                ClearRows(kHeadingRow, kKeysRow1);
                ShowDumpHeading(kHeadingRow);
                ShowHexKeys();
                view_.relativeSector = text_.pageTop / SectorBytes();
                ReadAndDraw(0);
                break;
            }
            case kF3: Beep(); break;
            default: break;
        }
    }

    // Makes the buffer hold relative sector `sector` of the file. False when
    // it cannot be read; relativeSector and the buffer are then as before.
    bool LoadTextSector(uint32_t sector) {
        if (sector == view_.relativeSector && bufferGood_) return true;
        const uint32_t logical = ViewLogicalSector(view_, sector);
        if (logical == ChainEnd || logical == ChainBad) return false;
        // The buffer keeps the sector it holds until a read succeeds.
        uint8_t kept[kViewSectorBytes];
        std::memcpy(kept, SectorBuffer(), sizeof kept);
        for (;;) {
            const uint16_t error = ReadLogical(logical);
            if (error == 0) break;
            if (error == kCrcError) {
                std::memcpy(SectorBuffer(), kept, sizeof kept);
                return false;
            }
            ErrorReport(ErrorClass::AbsoluteRead, error);
        }
        view_.relativeSector = sector;
        bufferGood_ = true;
        return true;
    }

    // The byte at `position` of the file (its sector read when needed).
    bool TextByte(uint32_t position, uint8_t* byte) {
        const uint32_t bytes = SectorBytes();
        if (!LoadTextSector(position / bytes)) return false;
        *byte = SectorBuffer()[position % bytes];
        return true;
    }

    // The page from nextPageTop on rows 6 to 21, and the note of a chain
    // that stops early when the page reaches the end.
    void ShowTextPage() {
        ClearRows(kFirstDumpRow, kLastTextRow);
        text_.pageTop = text_.nextPageTop;
        pen_ = Pen{kFirstDumpRow, 0, 0, text_.nextPageTop};
        if (WritePage() && chainStop_ != 0) ShowChainStop();
        else ClearFrom(kErrorRow, kMessageColumn);
    }

    // Lays out the file's bytes from pen_.position until the page is full
    // or a sector cannot be read (false), or the file ends (true).
    bool WritePage() {
        for (;;) {
            if (pen_.position > text_.lastBytePosition) return true;
            uint8_t byte = 0;
            if (!TextByte(pen_.position, &byte)) {
                MarkUnreadable();
                return false;
            }
            ++pen_.position;
            if (!PutTextByte(byte)) return false;
        }
    }

    // One byte of the file on the page; false when the page is full.
    bool PutTextByte(uint8_t byte) {
        switch (byte) {
            case kCarriageReturn:
                pen_.column = 0;
                pen_.lineCharacters = 0;
                return true;
            case kLineFeed: return NextRow(pen_.position);
            case kTab: return PutTab();
            case kEndOfFile: return PutEndOfFile();
            default: return PutGlyph(byte);
        }
    }

    // Moves to the next row (false: the page is full). The first byte of
    // row 14 is where the next page starts.
    bool NextRow(uint32_t firstByteOfRow) {
        if (pen_.row >= kLastTextRow) return false;
        ++pen_.row;
        if (pen_.row == kNextPageRow) text_.nextPageTop = firstByteOfRow;
        return true;
    }

    // A new line: the next row from its first column.
    bool NewLine() {
        if (!NextRow(pen_.position)) return false;
        pen_.column = 0;
        pen_.lineCharacters = 0;
        return true;
    }

    // Blanks to the next tab stop; a tab that reaches the end of the row
    // ends the line.
    bool PutTab() {
        const uint16_t blanks = uint16_t(kTabWidth - pen_.lineCharacters % kTabWidth);
        pen_.lineCharacters = uint16_t(pen_.lineCharacters + blanks);
        if (pen_.column + blanks >= 80) return NewLine();
        pen_.column = uint8_t(pen_.column + blanks);
        return true;
    }

    // "<EOF>" goes on a line of its own, never on the last row: a page that
    // has no room for it leaves it to the next page.
    bool PutEndOfFile() {
        if (pen_.column != 0) {
            ++pen_.row;
            if (pen_.row == kNextPageRow) text_.nextPageTop = pen_.position - 1;
            pen_.column = 0;
            pen_.lineCharacters = 0;
        }
        if (pen_.row >= kLastTextRow) return false;
        ShowMessage(Msg::TextEndOfFile, Pos(pen_.row, 0), State().attr.bright);
        return NewLine();
    }

    bool PutGlyph(uint8_t byte) {
        WriteText(Pos(pen_.row, pen_.column), State().attr.normal,
                  reinterpret_cast<const char*>(&byte), 1);
        ++pen_.lineCharacters;
        if (pen_.column == 79) return NewLine();
        ++pen_.column;
        return true;
    }

    // An unreadable sector ends the page with a mark; the next page starts
    // after it when this one has not reached row 14.
    void MarkUnreadable() {
        if (pen_.column != 0 && !NextRow(pen_.position)) return;
        ShowMessage(Msg::TextReadError, Pos(pen_.row, 0), State().attr.bright);
        if (pen_.row < kNextPageRow) {
            const uint32_t bytes = SectorBytes();
            text_.nextPageTop = (pen_.position / bytes + 1) * bytes;
        }
    }

    // From nextPageTop back past 17 line ends (LF or Ctrl-Z): the new page
    // starts after the 17th, or at the start of the file.
    void SeekBackward() {
        uint32_t position = text_.nextPageTop;
        uint8_t counter = 0;
        while (position > 0) {
            --position;
            uint8_t byte = 0;
            if (!TextByte(position, &byte)) continue;
            if (byte == kLineFeed || byte == kEndOfFile) {
                if (++counter == kBackwardLines) {
                    ++position;
                    break;
                }
            }
        }
        text_.nextPageTop = position;
    }

    // Where the text display stands in the file.
    struct TextPlace {
        uint32_t lastBytePosition = 0;  // file size - 1, or the last byte the chain reaches
        uint32_t pageTop = 0;           // first byte of the page on the screen
        uint32_t nextPageTop = 0;       // where the next page starts; backward seeks start here
    };
    // Where the page being drawn stands.
    struct Pen {
        uint8_t row = kFirstDumpRow;
        uint8_t column = 0;
        uint16_t lineCharacters = 0;  // characters on the current line, for tab stops
        uint32_t position = 0;        // the next byte of the file to take
    };

    SectorView view_;
    uint32_t lastRelativeSector_ = 0;  // the highest relativeSector that may be shown
    ViewMode mode_ = ViewMode::Hex;
    TextPlace text_;
    Pen pen_;
    uint32_t chainStop_ = 0;   // ChainEnd or ChainBad: the file's chain stops early
    bool bufferGood_ = false;  // the buffer holds relativeSector as read
    // Read errors go without the error box from the first read until the
    // service returns to the main menu.
    std::optional<SilentErrors> silent_;
};

}  // namespace

void ViewEditDisk() {
    ViewEditScreen screen;
    screen.RunDisk();
}

void ViewEditFile() {
    ViewEditScreen screen;
    screen.RunFile();
}

}  // namespace quenbrix
