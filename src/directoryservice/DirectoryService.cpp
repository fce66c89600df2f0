/*
 * Runs the directory service. DirectoryScreen loads the drive and, when the drive has
 * subdirectories, first lets the user pick one through the chooser. It then loops on keys that
 * scroll a ListingPage of the filtered entries, print, change the argument, add a subdirectory,
 * sort, or choose again. The sort screen redraws through ShowFromTop. An order left only in memory
 * sets orderChanged_, so End reloads the directory. PrintDirectoryList copies the heading rows
 * from the screen, prints every listed entry, and restores the cells it covered with its messages.
 */
#include "directoryservice/DirectoryService.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/Chooser.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "directory/ListingPage.h"
#include "directory/Messages.h"
#include "directory/SelectionArgument.h"
#include "directoryservice/DirectorySort.h"
#include "directoryservice/Messages.h"
#include "directoryservice/SubdirectoryMaintenance.h"
#include "disk/DiskArea.h"
#include "disk/ErrorReport.h"
#include "disk/FileOps.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// The function-key scan codes are taken as consecutive from F1.
constexpr uint8_t kF2 = Keys::kF1 + 1, kF7 = Keys::kF1 + 6, kF8 = Keys::kF1 + 7;

class DirectoryScreen final : public ListingRedraw {
public:
    void Run() {
        ServiceHeader(MessageText(Msg::DirServiceTitle));
        LoadDrive();
        ShowVolumeLabel();
        if (HasSubdirectories()) {
            FindDosCurrent();
            // Choose fails only on the first display when nothing is chosen; the service then ends
            // without showing a listing.
            if (!Choose()) return End();
        } else {
            ShowListing();
        }
        firstDisplay_ = false;
        for (;;) {
            Key key = ReadKey();
            if (key.ascii == Keys::kEsc) return End();
            // Ordinary character keys are ignored; only ESC and extended keys act.
            if (key.ascii != 0) continue;
            switch (key.scan) {
                case Keys::kDown:
                    // Down and Up test first, so nothing is redrawn at the ends. PgDn and PgUp
                    // always redraw, with Scroll keeping the page in range.
                    if (page_.MoreBelow()) Scroll(1);
                    break;
                case Keys::kUp:
                    if (page_.MoreAbove()) Scroll(-1);
                    break;
                case Keys::kPgDn: Scroll(kPageLines); break;
                case Keys::kPgUp: Scroll(-kPageLines); break;
                case Keys::kHome:
                    page_.Home();
                    DrawLines();
                    break;
                case Keys::kEnd:
                    page_.End();
                    DrawLines();
                    break;
                case Keys::kF1: PrintDirectoryList(); break;
                case kF8:
                    ShowArgumentHeading(Msg::DirEnterListArgument);
                    // The outcome is not checked: the listing is rebuilt whether the argument was
                    // accepted or cancelled.
                    EnterArgument();
                    ShowListing();
                    break;
                case kF2:
                    AddSubdirectoryHere();
                    ShowListing();
                    break;
                case kF7:
                    // Left is returned on ESC whether or not a sort was done, and also after a
                    // refused write. In each case the flag makes End reload the directory.
                    if (SortDirectory(*this) == SortResult::Left) {
                        // The order exists only in memory: should the service be
                        // abandoned, the next one must not reuse it.
                        orderChanged_ = true;
                        State().runFlags |= kTreeStale;
                    }
                    ShowListing();
                    break;
                case Keys::kF10:
                    // F10 does nothing on a drive without subdirectories.
                    if (HasSubdirectories()) Choose();
                    break;
                default: break;
            }
        }
    }

    // The sort screen's redraw: the listing from the top under its keys.
    void ShowFromTop() override {
        ShowTotalsLine();
        page_.Home();
        DrawLines();
    }

private:
    static void DiscardTypedAhead() {
        while (KeyWaiting()) ReadKey();
    }

    void End() {
        // Reloading from disk drops an order that exists only in memory.
        if (orderChanged_) LoadDirectory(State().currentDirCluster);
    }

    // The chooser with maintenance allowed; false when the service ends.
    bool Choose() {
        ClearRows(3, 3);
        ClearRows(22, 22);
        SubdirectoryMaintenance maintenance;
        ChooseResult result = ChooseDirectory(&maintenance);
        // On Chosen, the path is copied and the new directory loaded. Otherwise, after the first
        // display, the previous listing is shown again.
        if (result == ChooseResult::Chosen) {
            CopyChosenPath();
            LoadDirectory(State().currentDirCluster);
        } else if (firstDisplay_) {
            return false;
        }
        ShowListing();
        return true;
    }

    void ShowListing() {
        const Attributes& a = State().attr;
        ShowPathLine();
        ShowTotalsLine();
        ClearRows(22, 24);
        ShowMessage(Msg::DirServiceKeys1, Pos(22, 0), a.bright);
        ShowMessage(Msg::DirServiceKeys2, Pos(23, 0), a.bright);
        ShowMessage(Msg::DirServiceKeys3, Pos(24, 0), a.bright);
        if (HasSubdirectories()) ShowMessage(Msg::DirSelectionKey, Pos(24, 50), a.bright);
        ShowColumnHeader();
        page_.Home();
        DrawLines();
        // Keys typed before the listing appeared are dropped; keys typed
        // while it is on the screen are kept and act in turn.
        DiscardTypedAhead();
    }

    void Scroll(int delta) {
        page_.Scroll(delta);
        DrawLines();
    }

    void DrawLines() {
        const Attributes& a = State().attr;
        for (int i = 0; i < kPageLines; ++i) {
            const uint8_t row = uint8_t(kFirstListRow + i);
            // Rows past the page's count are blanked so that a shorter page leaves no old lines
            // behind.
            if (i >= page_.count) {
                ClearCells(row, 0, 80);
                continue;
            }
            char line[80];
            FormatListingLine(*page_.lines[i], line);
            WriteText(Pos(row, 0), a.normal, line, 80);
        }
        if (page_.count == 0) ShowMessage(Msg::DirNoEntries, Pos(5, 13), a.normal);
    }

    ListingPage page_;
    bool firstDisplay_ = true;
    bool orderChanged_ = false;
};

// The characters of one screen row.
void ReadRow(uint8_t row, char* out) {
    // The low byte of a cell is its character; the attribute byte is dropped.
    for (uint8_t c = 0; c < 80; ++c) out[c] = char(ReadCell(Pos(row, c)) & 0xFF);
}

void PrintText(const char* text) {
    // Always writes 80 bytes, trailing blanks included, then a new line.
    for (int i = 0; i < 80; ++i) PrintByte(uint8_t(text[i]));
    PrintNewLine();
}

// One listing line and its CR LF as a single write to the printer.
void PrintLine(const char* line) {
    // The 82 bytes (80 characters, CR, LF) are built in the scratch sector and sent to the printer
    // handle in one write.
    platform::FarPtr buffer = ScratchSector();
    auto bytes = platform::Memory::Span(buffer, 82);
    std::memcpy(bytes.data(), line, 80);
    bytes[80] = 0x0D;
    bytes[81] = 0x0A;
    WriteFile(platform::Dos::kPrinterHandle, 82, buffer);
}

}  // namespace

void DirectoryService() {
    DirectoryScreen screen;
    screen.Run();
}

void PrintDirectoryList() {
    const Attributes& a = State().attr;
    char totals[80];
    // The totals row is captured at the start and printed last, unless ESC stops the printout.
    ReadRow(21, totals);
    // The cells under the message box, put back at the end.
    uint16_t saved[kErrorBoxRows][kErrorBoxColumns];
    for (uint8_t r = 0; r < kErrorBoxRows; ++r)
        for (uint8_t c = 0; c < kErrorBoxColumns; ++c)
            saved[r][c] = ReadCell(Pos(uint8_t(kErrorBoxTop + r), uint8_t(kErrorBoxLeft + c)));
    for (uint8_t r = 0; r < kErrorBoxRows; ++r)
        ClearCells(uint8_t(kErrorBoxTop + r), kErrorBoxLeft, kErrorBoxColumns);
    ShowMessage(Msg::DirPrintInProgress, Pos(22, 26), a.bright);
    ShowMessage(Msg::DirPressEscToExit, Pos(23, 26), a.bright);

    // The heading is printed as the screen shows it: row 0 (volume label), a row of dashes, row 2
    // (path) and row 3 (column header).
    char line[80];
    ReadRow(0, line);
    PrintText(line);
    std::memset(line, '-', sizeof line);
    PrintText(line);
    ReadRow(2, line);
    PrintText(line);
    ReadRow(3, line);
    PrintText(line);

    bool stopped = false;
    bool any = false;
    // Walks every entry the filter passes, not only the page on screen.
    for (DirEntry* e = ListingPage::First(); e; e = ListingPage::After(e)) {
        any = true;
        FormatListingLine(*e, line);
        PrintLine(line);
        // ESC is checked after each line, so the line already sent is complete; stopping also
        // skips the totals.
        if (EscPressed()) {
            stopped = true;
            break;
        }
    }
    // With no entry listed, the no-entries message is printed as a line padded with blanks.
    if (!any) {
        std::memset(line, ' ', sizeof line);
        std::string_view none = MessageText(Msg::DirNoEntries);
        std::memcpy(line, none.data(), none.size());
        PrintLine(line);
    }
    if (!stopped) PrintText(totals);

    // Each saved cell is written back with its own attribute (high byte) and character (low byte),
    // removing the print messages.
    for (uint8_t r = 0; r < kErrorBoxRows; ++r)
        for (uint8_t c = 0; c < kErrorBoxColumns; ++c) {
            const uint16_t cell = saved[r][c];
            const char ch = char(cell & 0xFF);
            WriteText(Pos(uint8_t(kErrorBoxTop + r), uint8_t(kErrorBoxLeft + c)),
                      uint8_t(cell >> 8), &ch, 1);
        }
}

}  // namespace quenbrix
