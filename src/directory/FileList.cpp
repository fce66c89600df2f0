/*
 * Runs the file list screen, on which the user marks entries of the current directory for a
 * service, and formats the listing lines. A mark is a spare bit in the attribute byte of the entry
 * held in memory. In numbered mode the first two reserved bytes carry the entry's sequence number,
 * and DirectoryShared().markCounter holds the highest number given. SelectFiles runs the screen.
 * After Go, the service takes the marks one at a time with TakeNextMarked (directory order) or
 * TakeLowestNumbered (number order); each clears the mark it returns.
 */
#include "directory/FileList.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/Chooser.h"
#include "directory/DirectoryState.h"
#include "directory/DirectoryTree.h"
#include "directory/ListingPage.h"
#include "directory/Messages.h"
#include "directory/SelectionArgument.h"
#include "disk/FatTable.h"
#include "screen/KeyInput.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

bool Numbered() { return State().listFlags & kListNumbered; }
bool Single() { return State().listFlags & kListSingle; }
bool GoWithoutMarks() { return State().listFlags & kListGoWithoutMarks; }

bool Marked(const DirEntry& e) { return Has(e.attributes, kEntryMarked); }
void SetMark(DirEntry& e, bool on) {
    e.attributes = on ? e.attributes | kEntryMarked : e.attributes & ~kEntryMarked;
}

// kZeroSuppress is set anew before each number is formatted.
void FormatNumber(uint32_t value, char* field, uint8_t width) {
    State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(value, field, width);
}

// Every entry that may carry a mark: the plausible ones in use.
template <typename Visit>
void ForEachEntry(Visit visit) {
    // Never-used slots and implausible entries are skipped, as the filter never shows them.
    for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit; ++e)
        if (e->name[0] != kEntryNeverUsed && IsPlausibleEntry(*e)) visit(*e);
}

// A removed number gives its place back: every larger number drops by one.
void GiveBackNumber(DirEntry& entry) {
    // Example: marks numbered 1, 2 and 3; giving back 2 turns 3 into 2 and lowers the counter from
    // 3 to 2. An entry with number 0 changes nothing.
    uint16_t number = SequenceNumber(entry);
    if (number == 0) return;
    SetSequenceNumber(entry, 0);
    ForEachEntry([&](DirEntry& e) {
        uint16_t n = SequenceNumber(e);
        if (Marked(e) && n > number) SetSequenceNumber(e, uint16_t(n - 1));
    });
    uint16_t& counter = DirectoryShared().markCounter;
    // The check keeps the unsigned counter from wrapping below zero.
    if (counter > 0) --counter;
}

void Unmark(DirEntry& entry) {
    // The number is given back while the mark is still set. GiveBackNumber first zeroes the
    // entry's own number, so the renumbering pass leaves that entry alone.
    if (Numbered()) GiveBackNumber(entry);
    SetMark(entry, false);
}

void MarkNext(DirEntry& entry) {
    SetMark(entry, true);
    // The pre-increment makes the first mark number 1.
    if (Numbered()) SetSequenceNumber(entry, ++DirectoryShared().markCounter);
}

void UnmarkAll() {
    ForEachEntry([&](DirEntry& e) {
        if (Marked(e)) Unmark(e);
    });
}

bool AnyMarked() {
    bool any = false;
    ForEachEntry([&](DirEntry& e) { any = any || Marked(e); });
    return any;
}

// Row 22 holds a hint of the calling service that is shown only while the
// list (not the chooser) is on the screen.
bool RevealsHint() {
    // The hint shows when Go works without marks, in a deleted mode, or while the chooser is in
    // mapping mode.
    return GoWithoutMarks() || IsDeletedMode(FilterMode()) ||
           (State().chooserFlags & kChooserMapping);
}

class FileListScreen {
public:
    // Marks are cleared first. On the first showing with subdirectories, the chooser opens at the
    // DOS current directory, and ESC there leaves the service. Enter toggles a mark. G returns Go
    // only when something is marked, or when Go without marks is allowed and the page has entries.
    SelectResult Run() {
        ClearMarks();
        ProgramState& s = State();
        // kChooserListShown stays set in chooserFlags, so later runs go straight to the list.
        const bool first = !(s.chooserFlags & kChooserListShown);
        s.chooserFlags |= kChooserListShown;
        if (first && HasSubdirectories()) {
            FindDosCurrent();
            if (!Choose(true)) return SelectResult::Escape;
        }
        ShowAll();
        // Keys typed during loading are thrown away so they do not act on the list.
        DiscardTypedAhead();
        for (;;) {
            Key key = ReadKey();
            if (key.ascii == Keys::kEsc) return SelectResult::Escape;
            if (key.ascii == Keys::kEnter) {
                ToggleCursorEntry();
                continue;
            }
            if (key.ascii == 'G' || key.ascii == 'g') {
                if (AnyMarked() || (GoWithoutMarks() && page_.count > 0)) return SelectResult::Go;
                continue;
            }
            if (key.ascii >= '0' && key.ascii <= '9') {
                if (Numbered() && page_.count > 0) EnterPosition(char(key.ascii));
                continue;
            }
            // Other ASCII keys are ignored; only extended keys, with ascii 0, reach the switch.
            if (key.ascii != 0) continue;
            switch (key.scan) {
                case Keys::kF1 + 7:  // F8
                    NewListArgument();
                    break;
                case Keys::kF1 + 8:  // F9
                    NewFileSelection();
                    break;
                case Keys::kF10:
                    if (HasSubdirectories()) {
                        Choose(false);
                        ShowAll();
                    }
                    break;
                default:
                    if (page_.count > 0) Navigate(key.scan);
                    break;
            }
        }
    }

private:
    static void DiscardTypedAhead() {
        while (KeyWaiting()) ReadKey();
    }

    // The chooser; false when it was left with ESC.
    bool Choose(bool first) {
        ProgramState& s = State();
        // Row 22 is hidden while the chooser is up. On the first call it has not been shown yet.
        if (!first && RevealsHint()) FillCells(Pos(22, 0), s.attr.hidden, 80, false);
        ChooseResult result = ChooseDirectory();
        if (result == ChooseResult::Chosen) {
            CopyChosenPath();
            // The chosen directory replaces the one in memory, so marks and the counter are reset
            // after it.
            LoadDirectory(s.currentDirCluster);
            ClearMarks();
        }
        // The hint comes back once the list follows: after a choice, or after any return from a
        // later chooser call.
        if (RevealsHint() && (result == ChooseResult::Chosen || !first))
            FillCells(Pos(22, 0), s.attr.bright, 80, false);
        cursor_ = 0;
        page_.Home();
        return result == ChooseResult::Chosen;
    }

    void ShowKeys() {
        const Attributes& a = State().attr;
        ClearRows(23, 24);
        ShowMessage(Msg::DirListKeys, Pos(23, 0), a.bright);
        // The extra key text is shown only when the list is not numbered.
        if (!Numbered()) ShowMessage(Msg::DirListKeysPlain, Pos(23, 43), a.bright);
        ShowMessage(Msg::DirListArguments, Pos(24, 0), a.bright);
        if (HasSubdirectories()) ShowMessage(Msg::DirSelectionKey, Pos(24, 56), a.bright);
    }

    void ShowAll() {
        ShowPathLine();
        ShowColumnHeader();
        ShowTotalsLine();
        ShowKeys();
        if (page_.top == nullptr) page_.Home();
        page_.Fill();
        DrawLines();
    }

    void DrawLine(int i) {
        const Attributes& a = State().attr;
        const uint8_t row = uint8_t(kFirstListRow + i);
        if (i >= page_.count) {
            ClearCells(row, 0, 80);
            return;
        }
        DirEntry* e = page_.lines[i];
        char line[80];
        FormatListingLine(*e, line, MarkColumn::Marks);
        // The cursor highlight takes precedence over the bright attribute of a marked entry.
        uint8_t attribute = i == cursor_ ? a.select : Marked(*e) ? a.bright : a.normal;
        WriteText(Pos(row, 0), attribute, line, 80);
    }

    void DrawLines() {
        // The cursor is clamped after the page shrank; with no entries it stays at 0.
        if (cursor_ >= page_.count) cursor_ = page_.count > 0 ? page_.count - 1 : 0;
        for (int i = 0; i < kPageLines; ++i) DrawLine(i);
        if (page_.count == 0) ShowMessage(Msg::DirNoEntries, Pos(5, 13), State().attr.normal);
    }

    void ToggleCursorEntry() {
        if (page_.count == 0) return;
        DirEntry& e = *page_.lines[cursor_];
        if (Marked(e)) {
            Unmark(e);
        } else {
            // In single mode any other mark is removed first, so at most one entry is marked.
            if (Single()) UnmarkAll();
            MarkNext(e);
        }
        DrawLines();
    }

    void Navigate(uint8_t scan) {
        const int last = page_.count - 1;
        switch (scan) {
            case Keys::kDown:
                // From the middle line down, Down scrolls the page under the cursor while entries
                // remain below. Up scrolls only when the cursor is exactly on the middle line.
                if (cursor_ >= kMiddleLine && page_.MoreBelow()) page_.Scroll(1);
                else if (cursor_ < last) ++cursor_;
                break;
            case Keys::kUp:
                if (cursor_ == kMiddleLine && page_.MoreAbove()) page_.Scroll(-1);
                else if (cursor_ > 0) --cursor_;
                break;
            case Keys::kPgDn:
                // PgDn moves in three steps: first to the middle line, then by kMiddleLine lines
                // with the cursor kept there, and from below the middle to the end. PgUp mirrors
                // this.
                if (cursor_ < kMiddleLine) {
                    cursor_ = kMiddleLine < last ? kMiddleLine : last;
                } else if (cursor_ == kMiddleLine) {
                    page_.Scroll(kMiddleLine);
                } else {
                    page_.End();
                    cursor_ = page_.count - 1;
                }
                break;
            case Keys::kPgUp:
                if (cursor_ > kMiddleLine) {
                    cursor_ = kMiddleLine;
                } else if (cursor_ == kMiddleLine) {
                    page_.Scroll(-kMiddleLine);
                } else {
                    page_.Home();
                    cursor_ = 0;
                }
                break;
            case Keys::kHome:
                page_.Home();
                cursor_ = 0;
                break;
            case Keys::kEnd:
                page_.End();
                cursor_ = page_.count - 1;
                break;
            // Other keys return without a redraw.
            default: return;
        }
        DrawLines();
    }

    void NewListArgument() {
        ShowArgumentHeading(Msg::DirEnterListArgument);
        EnterArgument();
        // A new list argument changes which entries pass, so the cursor and the page restart at
        // the top.
        cursor_ = 0;
        page_.Home();
        ShowAll();
    }

    void NewFileSelection() {
        ShowArgumentHeading(Msg::DirEnterFileArgument);
        if (EnterFileSelectionArgument() == ArgumentResult::Accepted) {
            const uint8_t* argument = FileSelectionArgument();
            const uint8_t mode = FilterMode();
            if (Single()) UnmarkAll();
            DirEntry* firstMatch = nullptr;
            // Matches are marked in listing order. Entries already marked keep their numbers.
            // Single mode stops at the first match.
            for (DirEntry* e = ListingPage::First(); e; e = ListingPage::After(e)) {
                if (!MatchesArgument(e->name, argument, mode)) continue;
                if (!firstMatch) firstMatch = e;
                if (!Marked(*e)) MarkNext(*e);
                if (Single()) break;
            }
            if (firstMatch) {
                // The match on the middle line at most, so that up to eight
                // entries after it stay visible below.
                page_.top = firstMatch;
                // The top is moved back by up to kMiddleLine entries. Near the start of the list
                // it stops at the first entry, and the match sits higher on the page.
                for (int i = 0; i < kMiddleLine; ++i) {
                    DirEntry* before = ListingPage::Before(page_.top);
                    if (!before) break;
                    page_.top = before;
                }
                page_.Fill();
                page_.FillUp();
                cursor_ = page_.LineOf(firstMatch);
            }
        }
        ShowAll();
    }

    // Numbered mode: a digit places the cursor entry at a given position.
    void EnterPosition(char digit) {
        ProgramState& s = State();
        ClearRows(23, 24);
        ShowMessage(Msg::DirEnterPosition, Pos(23, 3), s.attr.bright);
        // The field starts with the typed digit and holds three digits, shown in the mark column
        // of the cursor line.
        std::memset(s.fieldBuffer, ' ', sizeof s.fieldBuffer);
        s.fieldBuffer[0] = digit;
        s.fieldPosition = Pos(uint8_t(kFirstListRow + cursor_), 0);
        s.fieldLength = 3;
        s.inputFilter = kDigitsOnlyField;
        ShowCursor();
        FieldEnd end = EditField(1);
        s.inputFilter = 0;
        HideCursor();
        if (end.result == kInputEnter) {
            int length = 0;
            while (length < 3 && s.fieldBuffer[length] != ' ') ++length;
            uint16_t n = ParseDecimal(s.fieldBuffer, uint16_t(length));
            if (n == 0) n = 1;
            DirEntry& entry = *page_.lines[cursor_];
            if (Marked(entry)) GiveBackNumber(entry);
            ForEachEntry([&](DirEntry& e) {
                uint16_t k = SequenceNumber(e);
                if (Marked(e) && &e != &entry && k >= n) SetSequenceNumber(e, uint16_t(k + 1));
            });
            const uint16_t counter = ++DirectoryShared().markCounter;
            // Clamping to the counter keeps the numbers running from 1 to the counter with no
            // gaps.
            if (n > counter) n = counter;
            SetMark(entry, true);
            SetSequenceNumber(entry, n);
        }
        ShowKeys();
        DrawLines();
    }

    ListingPage page_;
    int cursor_ = 0;
};

}  // namespace

// The number is stored low byte first in reserved[0] and reserved[1].
uint16_t SequenceNumber(const DirEntry& entry) {
    return uint16_t(entry.reserved[0] | entry.reserved[1] << 8);
}

void SetSequenceNumber(DirEntry& entry, uint16_t number) {
    entry.reserved[0] = uint8_t(number);
    entry.reserved[1] = uint8_t(number >> 8);
}

// Rounds up twice. Example: 512-byte sectors, 4 sectors per cluster, size 2049 gives 5 sectors and
// then 2 clusters. A size of 0 gives 0. Zero drive geometry returns 0 instead of dividing by zero.
uint32_t ClustersUsed(uint32_t size) {
    const DriveParameters& b = State().driveInfo.boot;
    if (b.bytesPerSector == 0 || b.sectorsPerCluster == 0) return 0;
    uint32_t sectors = size / b.bytesPerSector + (size % b.bytesPerSector ? 1 : 0);
    return sectors / b.sectorsPerCluster + (sectors % b.sectorsPerCluster ? 1 : 0);
}

// The first word is preceded by a blank and later ones by a comma. The return value is the count
// of characters written, with no terminator. A directory gets neither hidden, system nor normal,
// but it still gets read-only and archive. The normal word appears only when hidden, system and
// read-only are all clear.
int AttributeWords(FileAttribute attributes, char* out) {
    int n = 0;
    auto word = [&](MessageId message) {
        const char separator = n == 0 ? ' ' : ',';
        out[n++] = separator;
        for (const char c : MessageText(message)) out[n++] = c;
    };
    if (Has(attributes, FileAttribute::Directory)) {
        word(Msg::DirAttrSubDirectory);
    } else {
        if (Has(attributes, FileAttribute::Hidden)) word(Msg::DirAttrHidden);
        if (Has(attributes, FileAttribute::System)) word(Msg::DirAttrSystem);
        if (!Has(attributes,
                 FileAttribute::Hidden | FileAttribute::System | FileAttribute::ReadOnly))
            word(Msg::DirAttrNormal);
    }
    if (Has(attributes, FileAttribute::ReadOnly)) word(Msg::DirAttrReadOnly);
    if (Has(attributes, FileAttribute::Archive)) word(Msg::DirAttrArchive);
    return n;
}

// Columns: 0 to 3 the mark, 4 to 11 the name, 13 to 15 the extension, 16 '@', 17 to 24 the size,
// 26 to 29 the clusters, 31 the date, 40 the time, 46 the attributes.
void FormatListingLine(const DirEntry& e, char* line, MarkColumn marks) {
    std::memset(line, ' ', 80);
    if (marks == MarkColumn::Marks && Marked(e)) {
        uint16_t number = SequenceNumber(e);
        if (Numbered() && number != 0) {
            FormatNumber(number, line, 3);
        } else {
            line[0] = line[1] = line[2] = '-';
            line[3] = char(0x10);  // ►
        }
    }
    std::memcpy(line + 4, e.name, 8);
    // A deleted entry's first byte is shown as '?'. The escape byte is shown as the byte 0xE5.
    if (e.name[0] == kEntryDeleted) line[4] = '?';
    else if (e.name[0] == kEntryE5Escape) line[4] = char(0xE5);
    std::memcpy(line + 13, e.extension, 3);
    // In the deleted modes '@' is shown when the start cluster lies in range and its FAT entry is
    // 0.
    if (IsDeletedMode(FilterMode()) && e.startCluster >= 2 &&
        e.startCluster < State().driveInfo.clusterLimit && FatEntry(e.startCluster) == 0)
        line[16] = '@';
    if (!Has(e.attributes, FileAttribute::Directory | FileAttribute::VolumeLabel)) {
        // Eight places for the size: a size of nine or ten digits is shown
        // in kilobytes, rounded up, with a "K" in the last place.
        if (e.size > kLargestListedBytes) {
            // Example: 123456789 bytes become 120564 K, since 123456789 / 1024 leaves a remainder
            // and is rounded up.
            FormatNumber(uint32_t((uint64_t(e.size) + 1023) / 1024), line + 17, 7);
            line[24] = 'K';
        } else {
            FormatNumber(e.size, line + 17, 8);
        }
        // Four places for the cluster count; a larger count takes the blank
        // before them.
        uint32_t clusters = ClustersUsed(e.size);
        // A count above 9999 starts one column earlier, at 25.
        if (clusters > 9999) FormatNumber(clusters, line + 25, 5);
        else FormatNumber(clusters, line + 26, 4);
    }
    FormatDate(e.date, line + 31);
    FormatTime(e.time, line + 40);
    // The mark bit is masked off so it is not taken for an attribute.
    AttributeWords(e.attributes & ~kEntryMarked, line + 46);
}

void ShowVolumeLabel() {
    const Attributes& a = State().attr;
    ShowMessage(Msg::DirVolumeLabel, Pos(0, 56), a.normal);
    const DirEntry* label = nullptr;
    // The first entry that passes the label filter is used; the selection argument plays no part
    // in that mode.
    for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit && !label; ++e)
        if (PassesFilter(*e, State().selectionArgument, kFilterVolumeLabel)) label = e;
    if (label) WriteText(Pos(0, 69), a.normal, reinterpret_cast<const char*>(label->name), 11);
    else ShowMessage(Msg::DirNoLabel, Pos(0, 69), a.normal);
}

// Example: path "A:\DOC" with name "*" and extension "TXT" gives "A:\DOC\*.TXT". Each part stops
// after a '*', and a blank part is shown as "*".
void ShowPathLine(PathLine form) {
    ProgramState& s = State();
    char line[80];
    std::memset(line, ' ', sizeof line);
    size_t n = 0;
    while (n < sizeof s.selectedPath && s.selectedPath[n] != 0) {
        line[n] = s.selectedPath[n];
        ++n;
    }
    if (form == PathLine::WithArgument) {
        // For the root the argument's "\" is the path's own.
        if (n == 0 || line[n - 1] != '\\') line[n++] = '\\';
        auto part = [&](const uint8_t* p, int length) {
            int end = length;
            while (end > 0 && p[end - 1] == ' ') --end;
            if (end == 0) {
                if (n < 80) line[n++] = '*';
                return;
            }
            for (int i = 0; i < end && n < 80; ++i) {
                line[n++] = char(p[i]);
                if (p[i] == '*') break;
            }
        };
        part(s.selectionArgument, 8);
        if (n < 80) line[n++] = '.';
        part(s.selectionArgument + 8, 3);
    }
    WriteText(Pos(2, 0), s.attr.normal, line, 80);
}

void ShowColumnHeader() {
    ClearCells(3, 0, 80);
    ShowMessage(Msg::DirColumnHeader, Pos(3, 0), State().attr.heading);
}

void ShowTotalsLine() {
    char line[80];
    FormatTotalsLine(line);
    WriteText(Pos(21, 0), State().attr.normal, line, 80);
}

SelectResult SelectFiles() {
    FileListScreen screen;
    return screen.Run();
}

// Entries come back in directory order. Their sequence numbers are left as they are.
DirEntry* TakeNextMarked() {
    for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit; ++e) {
        if (e->name[0] == kEntryNeverUsed || !Marked(*e) || !IsPlausibleEntry(*e)) continue;
        SetMark(*e, false);
        return e;
    }
    return nullptr;
}

// Marked entries with number 0 are skipped. Of equal numbers, the first in directory order wins.
DirEntry* TakeLowestNumbered() {
    DirEntry* best = nullptr;
    for (DirEntry *e = DirFirst(), *limit = DirLimit(); e < limit; ++e) {
        if (e->name[0] == kEntryNeverUsed || !Marked(*e) || !IsPlausibleEntry(*e)) continue;
        uint16_t n = SequenceNumber(*e);
        if (n != 0 && (!best || n < SequenceNumber(*best))) best = e;
    }
    if (best) {
        SetMark(*best, false);
        SetSequenceNumber(*best, 0);
    }
    return best;
}

void ClearMarks() {
    // Only marked entries carry a number: the reserved bytes of the others
    // are left as they came from the disk.
    ForEachEntry([&](DirEntry& e) {
        if (!Marked(e)) return;
        SetMark(e, false);
        // The reserved bytes are zeroed only in numbered mode.
        if (Numbered()) SetSequenceNumber(e, 0);
    });
    DirectoryShared().markCounter = 0;
}

}  // namespace quenbrix
