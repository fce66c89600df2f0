/*
 * Shows one chosen file's size, clusters, attributes, time and date, lets the user change the
 * attributes, time and date, and writes the changes through DOS. FileStatus lets the list pick a
 * file and hands it to a StatusScreen built once. Run then moves between the attribute menu, the
 * time and date editors and the write step, as each of them returns a Next. The screen keeps the
 * new values in its own fields, while the list entry at State().currentEntry takes only what DOS
 * accepted.
 */
#include "fileservices/FileStatus.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "directory/SelectionArgument.h"
#include "disk/FilePaths.h"
#include "fileservices/FileNames.h"
#include "fileservices/Messages.h"
#include "platform/Dos.h"
#include "screen/KeyInput.h"
#include "screen/Menu.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

namespace Dos = platform::Dos;

// Column of the editable values: the attribute labels of the menu and the time and date fields
// start here, and the new on/off is shown at 53.
constexpr uint8_t kNewColumn = 41;
constexpr uint8_t kTimeRow = 20, kDateRow = 21;
// Row of the read-only item; the other three attributes follow on rows 15 to 17, in kAttributeBits
// order.
constexpr uint8_t kAttributeRows = 14;

// What choosing an item means: the attribute bit it toggles, or one of these.
enum ItemAction : uint16_t {
    // Starts above any byte, so no action can equal an attribute bit, which Menu applies by XOR in
    // its default case.
    kActionTime = 0x100,
    kActionDate,
    kActionPrior,
    kActionNext,
};

// The first four indices also index kAttributeBits and texts_; kPrior and kNext are reached only
// by Left and Right from an attribute.
enum ItemIndex : int { kReadOnly, kHidden, kSystem, kArchive, kTime, kDate, kPrior, kNext, kItems };

constexpr uint8_t kAttributeBits[4] = {0x01, 0x02, 0x04, 0x20};

// Where the screen goes next.
enum class Step : uint8_t { Menu, TimeEditor, DateEditor, Update, Leave };
struct Next {
    Step step;
    int from = kReadOnly;  // the item the menu starts from
};

// One of the two editors: time (h h : m m a/p) or date (m m / d d / y y).
struct FieldEditor {
    char* text;
    uint8_t places;
    uint8_t row;
    uint8_t separatorA, separatorB;  // places that are skipped
    bool time;
    Next up, down;  // where Up and Down lead
};

class StatusScreen {
public:
    // The items point into this object's own texts_ and edit buffers, so one StatusScreen is built
    // and reused; a copy would point at the original's arrays.
    StatusScreen() { BuildItems(); }

    void Run(DirEntry* entry) {
        State().currentEntry = entry;
        ShowFile();
        Next next{Step::Menu, kReadOnly};
        for (;;) {
            switch (next.step) {
                case Step::Menu: next = Menu(next.from); break;
                case Step::TimeEditor: next = Edit(TimeEditor()); break;
                case Step::DateEditor: next = Edit(DateEditor()); break;
                // After a write, ShowFile redraws from the list entry, so the screen shows what
                // DOS accepted, and the menu starts again at read-only.
                case Step::Update:
                    Update();
                    ShowFile();
                    next = Next{Step::Menu, kReadOnly};
                    break;
                case Step::Leave:
                    HideCursor();
                    ClearRows(19, 24);
                    ShowPathLine();
                    return;
            }
        }
    }

private:
    static DirEntry& Entry() { return *State().currentEntry; }

    // Place 2 is skipped in the time. Up from the time goes to the archive item and Down goes to
    // the date; the date's Up and Down go to the time and to read-only, which closes the ring of
    // six items.
    FieldEditor TimeEditor() {
        return {timeText_, 6, kTimeRow, 2, 2, true, {Step::Menu, kArchive}, {Step::DateEditor}};
    }
    FieldEditor DateEditor() {
        return {dateText_, 8, kDateRow, 2, 5, false, {Step::TimeEditor}, {Step::Menu, kReadOnly}};
    }

    void BuildItems() {
        static constexpr MessageId kLabels[4] = {Msg::StatusReadOnly, Msg::StatusHidden,
                                                 Msg::StatusSystem, Msg::StatusArchive};
        for (int i = 0; i < 4; ++i) {
            const std::string_view label = MessageText(kLabels[i]);
            texts_[i] = {uint8_t(label.size()), Pos(uint8_t(kAttributeRows + i), kNewColumn),
                         label.data()};
        }
        // The time and date items show the live edit buffers, so the menu draws whatever the
        // editors left there.
        texts_[kTime] = {6, Pos(kTimeRow, kNewColumn), timeText_};
        texts_[kDate] = {8, Pos(kDateRow, kNewColumn), dateText_};
        texts_[kPrior] = texts_[kNext] = {1, Pos(24, 79), " "};
        // The ring of the six visible items; left and right from an
        // attribute step to the prior or next file.
        for (int i = kReadOnly; i <= kDate; ++i) {
            MenuItem& item = items_[i];
            item.down = &items_[i == kDate ? kReadOnly : i + 1];
            item.up = &items_[i == kReadOnly ? kDate : i - 1];
            if (i <= kArchive) {
                item.left = &items_[kPrior];
                item.right = &items_[kNext];
                item.action = kAttributeBits[i];
            }
        }
        items_[kTime].action = kActionTime;
        items_[kDate].action = kActionDate;
        items_[kPrior].action = kActionPrior;
        items_[kNext].action = kActionNext;
        for (int i = 0; i < kItems; ++i) {
            items_[i].textCount = 1;
            items_[i].texts = &texts_[i];
            // Time, date, prior and next carry kChooseOnReach, and Menu answers their choice with
            // an editor step or a change of file.
            if (i >= kTime) items_[i].itemFlags = kChooseOnReach;
        }
    }

    static void ShowOnOff(uint8_t row, uint8_t column, bool on) {
        ShowMessage(on ? Msg::StatusOn : Msg::StatusOff, Pos(row, column), State().attr.normal);
    }

    // The first place is preset to '0' as in Check and Update, so a stored value always formats
    // the same way and Update's memcmp can tell an untouched date.
    void FormatStored() {
        timeText_[0] = '0';
        FormatTime(Entry().time, timeText_);
        dateText_[0] = '0';
        FormatDate(Entry().date, dateText_);
    }

    // The file as it is in the list: name, size, clusters, the stored
    // attributes, time and date as the initial and the new values.
    void ShowFile() {
        ProgramState& s = State();
        const Attributes& a = s.attr;
        const DirEntry& e = Entry();
        // Taken once per file, from the name stored in the entry; Update uses it for every DOS
        // call.
        filePath_ = StoredFilePath(NameBytes(e));
        FillCells(Pos(23, 0), a.bright, 80, true);
        ShowMessage(Msg::StatusUpdateKeys, Pos(23, 4), a.bright);
        ShowMessage(Msg::StatusPriorNext, Pos(24, 22), a.bright);
        ClearRows(4, 4);
        ShowFileLine(e);
        ShowSize(e.size);

        ShowMessage(Msg::StatusInitialTimeDate, Pos(19, 16), a.normal);
        ShowMessage(Msg::StatusNewTimeDate, Pos(19, 40), a.normal);
        timeDateChanged_ = false;
        FormatStored();
        WriteText(Pos(kTimeRow, 17), a.normal, timeText_, 6);
        WriteText(Pos(kDateRow, 17), a.normal, dateText_, 8);

        static constexpr MessageId kHelp[5] = {Msg::StatusHelp1, Msg::StatusHelp2, Msg::StatusHelp3,
                                               Msg::StatusHelp4, Msg::StatusHelp5};
        for (int i = 0; i < 5; ++i) ShowMessage(kHelp[i], Pos(uint8_t(7 + i), 11), a.normal);
        ShowMessage(Msg::StatusInitialAttributes, Pos(13, 16), a.normal);
        ShowMessage(Msg::StatusNewAttributes, Pos(13, 40), a.normal);
        // The list's mark bit is not an attribute; clearing it keeps the bit out of the toggles
        // and out of what Update writes.
        newAttributes_ = uint8_t(e.attributes & ~kEntryMarked);
        for (int i = 0; i < 4; ++i) {
            const uint8_t row = uint8_t(kAttributeRows + i);
            WriteText(Pos(row, 17), a.normal, texts_[i].chars, texts_[i].length);
            const bool on = newAttributes_ & kAttributeBits[i];
            ShowOnOff(row, 29, on);
            ShowOnOff(row, 53, on);
        }
    }

    // "Size =12345678 bytes" and "#Clu =    1234 clusters", zero-suppressed.
    // A size beyond eight digits moves " bytes" to the right instead of
    // losing its first digits; a count beyond four takes the blanks in
    // front of it.
    static void ShowSize(uint32_t size) {
        const uint8_t normal = State().attr.normal;
        const std::string_view sizeText = MessageText(Msg::StatusSize);
        char line[32];
        // Example: 123456789 needs nine places, so the line becomes one character longer than the
        // message and " bytes" follows the last digit.
        const uint8_t digits = size > 999999999u ? 10 : size > 99999999u ? 9 : 8;
        // The message holds 6 label characters, 8 placeholder places and the unit text from index
        // 14, so it must be at least 14 characters long.
        std::memcpy(line, sizeText.data(), 6);
        State().iteratorFlags |= kZeroSuppress;
        std::memset(line + 6, ' ', digits);
        FormatDecimal(size, line + 6, digits);
        std::memcpy(line + 6 + digits, sizeText.data() + 14, sizeText.size() - 14);
        WriteText(Pos(4, 24), normal, line, uint16_t(digits + sizeText.size() - 8));

        const std::string_view clusterText = MessageText(Msg::StatusClusters);
        std::memcpy(line, clusterText.data(), clusterText.size());
        std::memset(line + 6, ' ', 8);
        State().iteratorFlags |= kZeroSuppress;
        // The message's eight places from index 6 take the count; a count of more than four digits
        // fills the blanks in front of it, and the unit text stays where it is.
        FormatDecimal(ClustersUsed(size), line + 6, 8);
        WriteText(Pos(5, 24), normal, line, uint16_t(clusterText.size()));
    }

    Next Menu(int from) {
        // RunMenu is passed 'U'. An Accepted result leads to the write step, and any result other
        // than Chosen or Accepted leaves the screen.
        const MenuOutcome outcome = RunMenu(&items_[from], 'U');
        if (outcome.result == MenuResult::Accepted) return {Step::Update};
        if (outcome.result != MenuResult::Chosen) return {Step::Leave};
        const MenuItem* item = outcome.item;
        const int index = int(item - items_);
        switch (item->action) {
            case kActionTime: return {Step::TimeEditor};
            case kActionDate: return {Step::DateEditor};
            case kActionPrior:
            case kActionNext: {
                // Next searches from the entry after the current one, Prior backward from the
                // current one; if none is found the same file stays.
                DirEntry* other = item->action == kActionNext
                                      ? NextEntry(&Entry() + 1)
                                      : NextEntry(&Entry(), Direction::Backward);
                if (other) {
                    State().currentEntry = other;
                    // ShowFile rebuilds every new value from the other entry, so toggles and typed
                    // times or dates that were not written are lost.
                    ShowFile();
                }
                return {Step::Menu, kReadOnly};
            }
            default: {
                // The action is the attribute bit itself: 0x02 flips hidden, and the menu reopens
                // on the same item.
                newAttributes_ ^= uint8_t(item->action);
                ShowOnOff(uint8_t(kAttributeRows + index), 53, newAttributes_ & item->action);
                return {Step::Menu, index};
            }
        }
    }

    // Whether the field holds a time or a date the editor takes.
    bool FieldValid(const FieldEditor& f) const {
        auto digit = [&](int place) { return f.text[place] - '0'; };
        if (f.time) {
            // Hours 00 to 12 and minute tens 0 to 5 pass; "12" passes and "13" fails.
            return digit(0) <= 1 && (digit(0) != 1 || digit(1) <= 2) && digit(3) <= 5;
        }
        if (digit(0) > 1 || (digit(0) == 1 && digit(1) > 2)) return false;
        if (digit(3) > 3 || (digit(3) == 3 && digit(4) > 1)) return false;
        static constexpr uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int month = digit(0) * 10 + digit(1);
        const int day = digit(3) * 10 + digit(4);
        const int year = digit(6) * 10 + digit(7);
        if (month == 0 || day == 0) return false;
        int days = kMonthDays[month - 1];
        // Every fourth two-digit year counts as a leap year: "02/29/04" passes, and "02/29/05"
        // fails because 29 > 28.
        if (month == 2 && year % 4 == 0) days = 29;
        return day <= days;
    }

    void DrawField(const FieldEditor& f) const {
        WriteText(Pos(f.row, kNewColumn), State().attr.normal, f.text, f.places);
    }

    // The field check; a failed one beeps and puts the stored value back.
    bool Check(const FieldEditor& f) {
        // A failed check sets the whole field, not just the last place, back to the value stored
        // in the entry; timeDateChanged_ stays set.
        if (FieldValid(f)) return true;
        Beep();
        char stored[8];
        if (f.time) {
            stored[0] = '0';
            FormatTime(Entry().time, stored);
        } else {
            stored[0] = '0';
            FormatDate(Entry().date, stored);
        }
        std::memcpy(f.text, stored, f.places);
        DrawField(f);
        return false;
    }

    static bool Skipped(const FieldEditor& f, int place) {
        return place == f.separatorA || place == f.separatorB;
    }

    // Whether `c` may stand at `place`; the character to store.
    static bool Takes(const FieldEditor& f, int place, uint8_t& c) {
        if (f.time && place == 5) {
            if (c == 'A' || c == 'P') c = uint8_t(c - 'A' + 'a');
            return c == 'a' || c == 'p';
        }
        return c >= '0' && c <= '9';
    }

    // The time or the date editor, from its first key to the step it leads to.
    Next Edit(const FieldEditor& f) {
        const uint16_t at = Pos(f.row, kNewColumn);
        SetCursor(at);
        ShowCursor();
        Key key = ReadKey();
        HideCursor();
        // The first key decides alone: ESC, U, Up and Down act without a check, on the field as it
        // stands.
        if (key.ascii == Keys::kEsc) return {Step::Leave};
        if (key.ascii == 'U' || key.ascii == 'u') return {Step::Update};
        if (key.ascii == 0 && key.scan == Keys::kUp) return f.up;
        if (key.ascii == 0 && key.scan == Keys::kDown) return f.down;
        ShowCursor();
        const int last = f.places - 1;
        int p = 0;
        auto forward = [&](int place) {
            ++place;
            if (Skipped(f, place)) ++place;
            return place;
        };
        for (;;) {
            bool check = false;
            const Next* pending = nullptr;
            Next update{Step::Update};
            if (key.ascii == Keys::kEsc) {
                HideCursor();
                return {Step::Leave};
            }
            if (key.ascii == 0) {
                switch (key.scan) {
                    case Keys::kLeft:
                        if (p > 0) {
                            --p;
                            if (Skipped(f, p)) --p;
                        }
                        break;
                    case Keys::kRight: p = forward(p); break;
                    case Keys::kUp:
                        pending = &f.up;
                        check = true;
                        break;
                    case Keys::kDown:
                        pending = &f.down;
                        check = true;
                        break;
                    default: Beep(); break;
                }
            } else if (key.ascii == 'U' || key.ascii == 'u') {
                // U writes only after a passing check; a failing one restores the field and
                // editing goes on.
                pending = &update;
                check = true;
            } else if (key.ascii == Keys::kEnter) {
                check = true;
            } else {
                uint8_t c = key.ascii;
                if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
                if (Takes(f, p, c)) {
                    f.text[p] = char(c);
                    timeDateChanged_ = true;
                    p = forward(p);
                } else {
                    Beep();
                }
            }
            // Typing into the last place or moving right past it validates the field: in the date,
            // typing at place 7 makes p 8, which is set back to 7.
            if (p > last) {
                p = last;
                check = true;
            }
            DrawField(f);
            if (check && Check(f) && pending) {
                HideCursor();
                return *pending;
            }
            SetCursor(Pos(f.row, uint8_t(kNewColumn + p)));
            key = ReadKey();
        }
    }

    // Writes the changes: time and date (when typed into) through a handle
    // opened for reading, then the attributes. The list's entry takes only
    // what DOS wrote, so that the screen shows what the file has.
    void Update() {
        HideCursor();
        DirEntry& e = Entry();
        uint8_t attributes = uint8_t(e.attributes & ~kEntryMarked);
        if (timeDateChanged_) {
            unsigned hour = ParseDecimal(timeText_, 2);
            // The 12-hour text becomes a 24-hour value: "12:05a" gives 0, "12:05p" gives 12 and
            // "01:05p" gives 13.
            if (hour >= 12) hour -= 12;
            if (timeText_[5] == 'p') hour += 12;
            const unsigned minute = ParseDecimal(timeText_ + 3, 2);
            // DOS time word: hour in bits 11-15, minute in bits 5-10, seconds left at 0; 13:05
            // gives 13<<11|5<<5 = 0x68A0.
            const uint16_t time = uint16_t(hour << 11 | minute << 5);
            // A date that was not typed into keeps its stored word, also for
            // the years 2080-2107 that two digits cannot tell apart.
            char stored[8];
            stored[0] = '0';
            FormatDate(e.date, stored);
            uint16_t date = e.date;
            if (std::memcmp(stored, dateText_, 8) != 0) {
                const unsigned month = ParseDecimal(dateText_, 2);
                const unsigned day = ParseDecimal(dateText_ + 3, 2);
                const unsigned year = FullYear(ParseDecimal(dateText_ + 6, 2));
                // DOS date word: years since 1980 in bits 9-15, month in bits 5-8, day in bits
                // 0-4.
                date = uint16_t((year - 1980) << 9 | month << 5 | day);
            }
            // `attributes` tracks what the file has: it is 0 once this clear succeeds, so the
            // entry stays true even if the final set fails.
            if (Dos::SetAttributes(filePath_.text, 0)) attributes = 0;
            const Dos::Result opened = Dos::Open(filePath_.text, 0);
            if (opened) {
                uint16_t& handle = State().sourceHandle;
                handle = opened.value;
                const bool set = bool(Dos::SetFileDateTime(handle, date, time));
                // A handle DOS would not close stays in its slot for the
                // main loop's clean-up.
                const bool closed = bool(Dos::Close(handle));
                if (closed) handle = 0;
                if (set && closed) {
                    e.time = time;
                    e.date = date;
                }
            }
        }
        // The new attributes are written even when only the time or date changed, which also puts
        // back any attributes cleared above.
        if (Dos::SetAttributes(filePath_.text, newAttributes_)) attributes = newAttributes_;
        e.attributes = FileAttribute(attributes);
    }

    MenuItem items_[kItems];
    MenuText texts_[kItems];
    uint8_t newAttributes_ = 0;
    // Edit buffers without terminators, "hh:mma" and "mm/dd/yy", shown by the time and date items.
    char timeText_[6] = {};
    char dateText_[8] = {};
    bool timeDateChanged_ = false;
    FilePath filePath_;
};

}  // namespace

void FileStatus() {
    ProgramState& s = State();
    ServiceHeader(MessageText(Msg::StatusTitle));
    LoadDrive();
    ShowVolumeLabel();
    StatusScreen screen;
    for (;;) {
        // kListSingle is set again before each list and is cleared only on the way out, so it does
        // not stay set after this service.
        s.listFlags |= kListSingle;
        HideCursor();
        if (SelectFiles() == SelectResult::Escape) {
            s.listFlags &= uint8_t(~kListSingle);
            HideCursor();
            return;
        }
        ClearRows(3, 24);
        DirEntry* entry = TakeNextMarked();
        if (!entry) continue;
        s.currentEntry = entry;
        ShowPathLine();
        screen.Run(entry);
    }
}

}  // namespace quenbrix
