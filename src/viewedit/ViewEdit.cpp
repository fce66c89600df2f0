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

// Reads ViewState().relativeSector into the sector buffer (through the
// file's chain in the FILE form), without an error box. A sector beyond
// lastRelativeSector, or beyond the end of the chain, is brought down to
// the last one that exists and that one is read.
struct SectorRead {
    bool ok = true;
    uint16_t error = 0;  // the absolute read's device error code when !ok
};
SectorRead ReadViewSector() {
    SectorView& view = ViewState();
    if (view.relativeSector > view.lastRelativeSector)
        view.relativeSector = view.lastRelativeSector;
    uint32_t logical = ViewLogicalSector(view.relativeSector);
    if (logical == ChainEnd || logical == ChainBad) {
        // The chain is shorter than the file's size says: the last sector it
        // reaches becomes the last one shown.
        uint32_t stop = 0;
        const uint32_t reached = SectorsInChain(view.startCluster, view.relativeSector + 1, &stop);
        if (reached == 0) return {false, 0xFF};
        view.lastRelativeSector = reached - 1;
        view.relativeSector = reached - 1;
        logical = ViewLogicalSector(view.relativeSector);
    }
    const uint16_t error = ReadLogical(logical);
    return {error == 0, error};
}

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
        SectorView& view = ViewState();
        view.lastRelativeSector = VolumeSectorCount() - 1;
        chainStop_ = 0;
        StartHex();
        KeyLoop();
        ClearRows(3, 24);
    }

    // FILE form: one file after another from the file list.
    void RunFile() {
        ProgramState& s = State();
        ShowServiceHeader(Msg::ViewTitle);
        LoadDrive();
        ShowVolumeLabel();
        for (;;) {
            ClearRows(3, 24);
            s.listFlags |= kListSingle;
            if (SelectFiles() == SelectResult::Escape) {
                ClearRows(3, 24);
                return;
            }
            DirEntry* entry = TakeNextMarked();
            if (!entry) continue;
            ShowFile(*entry);
        }
    }

private:
    void ShowFile(const DirEntry& entry) {
        ShowPathLine();
        ClearRows(3, 24);
        ShowFileName(entry);
        SectorView& view = ViewState();
        view.startCluster = entry.startCluster;
        const uint32_t size = entry.size;
        const uint32_t bytes = SectorBytes();
        // An empty file, or one whose chain holds none of its sectors, has
        // nothing to show: a line says so and the list comes back.
        uint32_t stop = 0;
        const uint32_t sectors =
            size == 0 ? 0 : SectorsInChain(view.startCluster, (size - 1) / bytes + 1, &stop);
        if (sectors == 0) {
            ShowMessage(size == 0 ? Msg::FileEmpty : Msg::FileNoChain, Pos(kHeadingRow, 0),
                        State().attr.bright);
            ShowMessage(Msg::PressAnyKeyToContinue, Pos(kHeadingRow + 2, 0), State().attr.bright);
            DiscardTypedAhead();
            ReadKey();
            return;
        }
        view.lastBytePosition = size - 1;
        view.lastRelativeSector = (size - 1) / bytes;
        // A chain that ends early or meets a bad cluster: only the sectors it
        // reaches are shown, never a sector beyond it.
        chainStop_ = stop;
        if (stop != 0) {
            view.lastRelativeSector = sectors - 1;
            view.lastBytePosition = sectors * bytes - 1;
        }
        ClearRows(kHeadingRow, 24);
        ShowDumpHeading(kHeadingRow);
        ShowHexKeys();
        StartHex();
        KeyLoop();
    }

    void StartHex() {
        SectorView& view = ViewState();
        view.relativeSector = 0;
        view.viewMode = 'H';
        ReadAndDraw(0);
    }

    // Reads relativeSector and draws the half from `displacement` (0 or 256).
    void ReadAndDraw(uint16_t displacement) {
        SectorView& view = ViewState();
        const Attributes& a = State().attr;
        for (;;) {
            if (!silent_) silent_.emplace();
            const SectorRead r = ReadViewSector();
            view.displacement = displacement;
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

    // The half from displacement, the sector number, and the note of a
    // chain that stops at this sector.
    void DrawHalf() {
        SectorView& view = ViewState();
        view.displacement =
            ShowDumpLines(SectorBuffer(), view.displacement, kFirstDumpRow, kDumpLinesPerHalf);
        ShowRelativeSector();
        if (chainStop_ != 0 && view.relativeSector == view.lastRelativeSector)
            ShowMessage(chainStop_ == ChainBad ? Msg::ChainBadNext : Msg::ChainEndsHere,
                        Pos(kErrorRow, kMessageColumn), State().attr.bright);
    }

    // Until ESC: in the DISK form back to the menu, in the FILE form back
    // to the file list.
    void KeyLoop() {
        SectorView& view = ViewState();
        for (;;) {
            DiscardTypedAhead();
            const Key key = ReadKey();
            if (key.ascii == Keys::kEsc) return;
            if (key.ascii != 0) continue;
            if (view.viewMode == 'T') TextKey(key.scan);
            else HexKey(key.scan);
        }
    }

    void HexKey(uint8_t scan) {
        SectorView& view = ViewState();
        switch (scan) {
            case Keys::kPgDn:
                if (view.displacement == kDumpHalfBytes) {
                    DrawHalf();
                } else if (view.relativeSector < view.lastRelativeSector) {
                    ++view.relativeSector;
                    ReadAndDraw(0);
                }
                break;
            case Keys::kPgUp:
                if (view.displacement == kViewSectorBytes) {
                    view.displacement = 0;
                    DrawHalf();
                } else if (view.relativeSector > 0) {
                    --view.relativeSector;
                    ReadAndDraw(kDumpHalfBytes);
                }
                break;
            case Keys::kHome:
                view.relativeSector = 0;
                ReadAndDraw(0);
                break;
            case Keys::kEnd:
                view.relativeSector = view.lastRelativeSector;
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
        SectorView& view = ViewState();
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
        if (number > view.lastRelativeSector) number = view.lastRelativeSector;
        HideCursor();
        view.relativeSector = number;
        ReadAndDraw(0);
    }

    void Edit() {
        SectorView& view = ViewState();
        EditSector();
        ShowServiceTitle(Msg::ViewTitle);
        ShowHexKeys();
        view.displacement = uint16_t(view.displacement - kDumpHalfBytes);
        ShowRelativeSector();
        if (view.bufferChanged) {
            // The update was cancelled: the sector as the disk holds it.
            view.bufferChanged = false;
            ReadAndDraw(view.displacement);
            return;
        }
        ClearFrom(kErrorRow, kMessageColumn);
        DrawHalf();
    }

    // ---- text display ----

    void EnterText() {
        SectorView& view = ViewState();
        const uint8_t bright = State().attr.bright;
        view.viewMode = 'T';
        ClearFrom(kNameRow, kMessageColumn);
        ClearRows(kHeadingRow, 22);
        ClearRows(kKeysRow2, kKeysRow2);
        ShowMessage(Msg::ViewKeysText, Pos(kKeysRow2, 0), bright);
        FillCells(Pos(kKeysRow2, 0), bright, 80, false);
        view.nextPageTop = view.relativeSector * SectorBytes();
        ShowTextPage();
    }

    void TextKey(uint8_t scan) {
        SectorView& view = ViewState();
        switch (scan) {
            case Keys::kPgDn: ShowTextPage(); break;
            case Keys::kPgUp:
                SeekBackward();
                ShowTextPage();
                break;
            case Keys::kHome:
                view.nextPageTop = 0;
                ShowTextPage();
                break;
            case Keys::kEnd:
                view.nextPageTop = view.lastBytePosition;
                SeekBackward();
                ShowTextPage();
                break;
            case Keys::kF1: {
                view.viewMode = 'H';
                ClearRows(kHeadingRow, kKeysRow1);
                ShowDumpHeading(kHeadingRow);
                ShowHexKeys();
                view.relativeSector = view.pageTop / SectorBytes();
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
        SectorView& view = ViewState();
        if (sector == view.relativeSector && bufferGood_) return true;
        const uint32_t logical = ViewLogicalSector(sector);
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
        view.relativeSector = sector;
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

    void ShowTextPage() {
        SectorView& view = ViewState();
        const Attributes& a = State().attr;
        ClearRows(kFirstDumpRow, kLastTextRow);
        view.pageTop = view.nextPageTop;
        view.textPosition = view.nextPageTop;
        uint8_t row = kFirstDumpRow, column = 0;
        view.textColumnCount = 0;
        bool reachedEnd = false;

        // Moves to row + 1 (false: the page is full). The first byte of row 14
        // is where the next page starts.
        auto nextRow = [&](uint32_t firstByteOfRow) {
            if (row >= kLastTextRow) return false;
            ++row;
            if (row == kNextPageRow) view.nextPageTop = firstByteOfRow;
            return true;
        };
        auto newLine = [&]() {
            if (!nextRow(view.textPosition)) return false;
            column = 0;
            view.textColumnCount = 0;
            return true;
        };

        for (;;) {
            if (view.textPosition > view.lastBytePosition) {
                reachedEnd = true;
                break;
            }
            uint8_t byte = 0;
            if (!TextByte(view.textPosition, &byte)) {
                // An unreadable sector ends the page with a mark; the next
                // page starts after it when this one has not reached row 14.
                if (column != 0 && !nextRow(view.textPosition)) break;
                ShowMessage(Msg::TextReadError, Pos(row, 0), a.bright);
                if (row < kNextPageRow) {
                    const uint32_t bytes = SectorBytes();
                    view.nextPageTop = (view.textPosition / bytes + 1) * bytes;
                }
                break;
            }
            ++view.textPosition;
            if (byte == kCarriageReturn) {
                column = 0;
                view.textColumnCount = 0;
            } else if (byte == kLineFeed) {
                if (!nextRow(view.textPosition)) break;
            } else if (byte == kTab) {
                const uint16_t blanks = uint16_t(kTabWidth - view.textColumnCount % kTabWidth);
                view.textColumnCount = uint16_t(view.textColumnCount + blanks);
                if (column + blanks >= 80) {
                    // The tab ends at the end of the row.
                    if (!newLine()) break;
                } else {
                    column = uint8_t(column + blanks);
                }
            } else if (byte == kEndOfFile) {
                // "<EOF>" goes on a line of its own, never on the last row:
                // a page that has no room for it leaves it to the next page.
                if (column != 0) {
                    ++row;
                    if (row == kNextPageRow) view.nextPageTop = view.textPosition - 1;
                    column = 0;
                    view.textColumnCount = 0;
                }
                if (row >= kLastTextRow) break;
                ShowMessage(Msg::TextEndOfFile, Pos(row, 0), a.bright);
                if (!newLine()) break;
            } else {
                WriteText(Pos(row, column), a.normal, reinterpret_cast<const char*>(&byte), 1);
                ++view.textColumnCount;
                if (column == 79) {
                    if (!newLine()) break;
                } else {
                    ++column;
                }
            }
        }
        if (reachedEnd && chainStop_ != 0)
            ShowMessage(chainStop_ == ChainBad ? Msg::ChainBadNext : Msg::ChainEndsHere,
                        Pos(kErrorRow, kMessageColumn), a.bright);
        else ClearFrom(kErrorRow, kMessageColumn);
    }

    // From nextPageTop back past 17 line ends (LF or Ctrl-Z): the new page
    // starts after the 17th, or at the start of the file.
    void SeekBackward() {
        SectorView& view = ViewState();
        uint32_t position = view.nextPageTop;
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
        view.nextPageTop = position;
    }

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
