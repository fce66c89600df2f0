#include "fileservices/FileLocator.h"

#include <cstring>

#include "core/ProgramState.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "directory/FileList.h"
#include "directory/Messages.h"
#include "fileservices/Messages.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/NumberFormat.h"
#include "screen/ScreenRows.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

namespace Dos = platform::Dos;

constexpr uint8_t kFirstOutputRow = 3, kLastOutputRow = 22;
constexpr uint8_t kFieldColumn = 23, kNameRow = 13, kExtRow = 14;
constexpr uint8_t kSearchAttributes = 0x06;  // normal, hidden and system files
// Room of a search path: what the DOS call takes, NUL included. A directory
// whose path would not fit (deeper than DOS's own limit allows) is passed
// over; the walk goes on below and beside it.
constexpr size_t kPathRoom = 128;
constexpr size_t kPatternRoom = 13;
// Deepest level whose path is kept (each level adds at least "\" and a
// character).
constexpr uint32_t kMaxLevels = kPathRoom / 2;

enum class Went : uint8_t { On, Esc };
// How the search of one directory ended: on to the next one, the search
// complete (ESC after a search line), or the service ended (ESC after a
// file line).
enum class Listing : uint8_t { GoesOn, Complete, EndService };

class Locator {
public:
    void Run() {
        ServiceHeader(MessageText(Msg::LocateTitle));
        treeLoaded_ = false;
        for (;;) {
            if (!EnterArgument()) break;
            if (!treeLoaded_) {
                LoadDrive();
                ShowVolumeLabel();
                treeLoaded_ = true;
            }
            Dos::SetTransferAddress(State().dosTransferArea);
            if (Search() == Listing::EndService) break;
            if (!anyFound_) {
                ClearRows(3, 6);
                ShowMessage(Msg::DirNoEntries, Pos(7, 16), State().attr.bright);
            }
            if (searchLineLast_) ClearRows(searchLineRow_, searchLineRow_);
            if (PagePrompt() == Went::Esc) break;
        }
        HideCursor();
    }

private:
    static void ShowField(uint8_t row, MessageId label, const uint8_t* part, int length) {
        const uint8_t normal = State().attr.normal;
        ShowMessage(label, Pos(row, 17), normal);
        char text[9];
        std::memcpy(text, part, size_t(length));
        text[length] = ']';
        WriteText(Pos(row, kFieldColumn), normal, text, uint16_t(length + 1));
    }

    // One field in the entry field; the result of EditField.
    static uint8_t EditPart(uint8_t* part, int length, uint8_t row, Key* key) {
        ProgramState& s = State();
        std::memset(s.fieldBuffer, ' ', sizeof s.fieldBuffer);
        std::memcpy(s.fieldBuffer, part, size_t(length));
        s.fieldPosition = Pos(row, kFieldColumn);
        s.fieldLength = uint16_t(length);
        s.inputFilter = kNameField | kWildcardsAllowed;
        const FieldEnd end = EditField(0);
        s.inputFilter = 0;
        *key = end.key;
        if (end.result == kInputEnter) {
            for (int i = 0; i < length; ++i) {
                uint8_t c = uint8_t(s.fieldBuffer[i]);
                if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
                part[i] = c;
            }
        }
        return end.result;
    }

    // The argument entry; false when ESC ends the service.
    bool EnterArgument() {
        const Attributes& a = State().attr;
        ShowPathLine();
        ClearRows(3, 24);
        outputRow_ = kFirstOutputRow;
        anyFound_ = searchLineLast_ = false;
        std::memset(argName_, ' ', sizeof argName_);
        std::memset(argExt_, ' ', sizeof argExt_);
        argName_[0] = argExt_[0] = '*';

        static constexpr MessageId kHelp[] = {Msg::DirArgumentHelp1, Msg::DirArgumentHelp2,
                                              Msg::DirArgumentHelp3, Msg::DirArgumentHelp4,
                                              Msg::DirArgumentHelp5, Msg::DirArgumentHelp6};
        for (int i = 0; i < 6; ++i) ShowMessage(kHelp[i], Pos(uint8_t(5 + i), 12), a.normal);
        ShowField(kNameRow, Msg::DirArgumentName, argName_, 8);
        ShowField(kExtRow, Msg::DirArgumentExt, argExt_, 3);
        ShowMessage(Msg::DirArgumentConfirm, Pos(16, 12), a.normal);
        ShowMessage(Msg::DirPressEscToExit, Pos(18, 12), a.bright);
        ShowCursor();

        for (;;) {
            if (!EditFields()) return false;
            SetCursor(Pos(16, 60));
            bool again = false;
            while (!again) {
                const uint8_t c = ReadKey().ascii;
                if (c == Keys::kEsc) return false;
                if (c == Keys::kEnter || c == 'Y' || c == 'y') {
                    BuildPattern();
                    HideCursor();
                    ClearRows(4, 24);
                    return true;
                }
                if (c == 'N' || c == 'n') again = true;
                else Beep();
            }
        }
    }

    // Name, then extension; false on ESC.
    bool EditFields() {
        Key key;
        for (;;) {
            for (;;) {
                const uint8_t result = EditPart(argName_, 8, kNameRow, &key);
                ShowField(kNameRow, Msg::DirArgumentName, argName_, 8);
                if (result == kInputEsc) return false;
                if (result == kInputEnter) break;
                Beep();
            }
            const uint8_t result = EditPart(argExt_, 3, kExtRow, &key);
            ShowField(kExtRow, Msg::DirArgumentExt, argExt_, 3);
            if (result == kInputEsc) return false;
            if (result == kInputEnter) return true;
            if (!(key.ascii == 0 && key.scan == Keys::kUp)) Beep();
        }
    }

    // One part of the pattern: "*" for a blank part; else its characters up
    // to and with the first "*", or all of them, trailing blanks included.
    static size_t AppendPart(const uint8_t* part, int length, char* out) {
        bool blank = true;
        for (int i = 0; i < length; ++i) blank = blank && part[i] == ' ';
        if (blank) {
            out[0] = '*';
            return 1;
        }
        size_t n = 0;
        for (int i = 0; i < length; ++i) {
            out[n++] = char(part[i]);
            if (part[i] == '*') break;
        }
        return n;
    }

    void BuildPattern() {
        size_t n = AppendPart(argName_, 8, pattern_);
        pattern_[n++] = '.';
        n += AppendPart(argExt_, 3, pattern_ + n);
        pattern_[n] = 0;
    }

    // Walks the root and then every sub-directory in tree order.
    Listing Search() {
        const uint8_t letter = State().selectedDriveLetter;
        levelEnd_[0] = 2;
        directory_[0] = char(letter);
        directory_[1] = ':';
        Listing listing = SearchDirectory(2);
        if (listing != Listing::GoesOn) return listing;
        TreeWalk(LoadedTree(), [&](NodeRef node, uint32_t column, uint32_t) {
            // The path of this directory: its parent's, "\" and its name.
            if (column + 1 >= kMaxLevels || levelEnd_[column] == 0) {
                if (column + 1 < kMaxLevels) levelEnd_[column + 1] = 0;
                return true;
            }
            const DirNode& n = Nodes(LoadedTree())[node];
            size_t nameLength = 12;
            while (nameLength > 0 && n.name[nameLength - 1] == ' ') --nameLength;
            size_t end = levelEnd_[column];
            if (end + 1 + nameLength + 1 + kPatternRoom > kPathRoom) {
                levelEnd_[column + 1] = 0;
                return true;
            }
            directory_[end++] = '\\';
            std::memcpy(directory_ + end, n.name, nameLength);
            end += nameLength;
            levelEnd_[column + 1] = end;
            listing = SearchDirectory(end);
            return listing == Listing::GoesOn;
        });
        return listing == Listing::EndService ? listing : Listing::Complete;
    }

    // Searches the directory whose path is the first `length` characters
    // of directory_ and lists what it holds.
    Listing SearchDirectory(size_t length) {
        std::memcpy(searchPath_, directory_, length);
        searchPath_[length++] = '\\';
        const size_t patternLength = std::strlen(pattern_);
        std::memcpy(searchPath_ + length, pattern_, patternLength + 1);
        if (SearchLine() == Went::Esc) return Listing::Complete;
        Dos::Result found = Dos::FindFirst(searchPath_, kSearchAttributes);
        while (found) {
            if (EntryLine() == Went::Esc) return Listing::EndService;
            found = Dos::FindNext();
        }
        return Listing::GoesOn;
    }

    void WriteSearchLine(uint8_t row) {
        char line[80];
        std::memset(line, ' ', sizeof line);
        const std::string_view label = MessageText(Msg::LocateSearching);
        std::memcpy(line, label.data(), label.size());
        const size_t room = sizeof line - label.size();
        const size_t length = std::strlen(searchPath_);
        std::memcpy(line + label.size(), searchPath_, length < room ? length : room);
        WriteText(Pos(row, 0), State().attr.bright, line, sizeof line);
    }

    // A directory's search line: over the previous one when that one got
    // no file line, else on the next row.
    Went SearchLine() {
        const uint8_t row = searchLineLast_ ? uint8_t(outputRow_ - 1) : outputRow_;
        WriteSearchLine(row);
        searchLineLast_ = true;
        searchLineRow_ = row;
        outputRow_ = uint8_t(row + 1);
        return outputRow_ > kLastOutputRow ? PagePrompt() : Went::On;
    }

    // The file found last, under its directory's search line (repeated at
    // the top of a page).
    Went EntryLine() {
        anyFound_ = true;
        searchLineLast_ = false;
        if (outputRow_ == kFirstOutputRow) WriteSearchLine(outputRow_++);
        const auto& found = RecordAt<platform::FindRecord>(
            platform::Memory::Span(State().dosTransferArea, 43).data());
        char line[80];
        std::memset(line, ' ', sizeof line);
        for (int i = 0; i < 12 && found.name[i] != 0; ++i) line[4 + i] = found.name[i];
        // Nine places for the size: a size beyond eight digits takes the
        // blank in front of them.
        State().iteratorFlags |= kZeroSuppress;
        FormatDecimal(found.size, line + 16, 9);
        FormatDate(found.date, line + 27);
        FormatTime(found.time, line + 37);
        WriteText(Pos(outputRow_++, 0), State().attr.normal, line, sizeof line);
        return outputRow_ > kLastOutputRow ? PagePrompt() : Went::On;
    }

    // "Press any key to continue or ESC to exit." The next page starts on a
    // cleared screen below the path line.
    Went PagePrompt() {
        searchLineLast_ = false;
        outputRow_ = kFirstOutputRow;
        ShowMessage(Msg::LocateMore, Pos(24, 8), State().attr.bright);
        const Key key = ReadKey();
        ClearRows(3, 24);
        if (key.ascii != Keys::kEsc) return Went::On;
        anyFound_ = true;
        return Went::Esc;
    }

    bool treeLoaded_ = false;
    uint8_t argName_[8] = {};
    uint8_t argExt_[3] = {};
    char pattern_[kPatternRoom] = {};
    char directory_[kPathRoom] = {};    // drive, ":" and the path of the walk's directory
    size_t levelEnd_[kMaxLevels] = {};  // end of each level's path in directory_; 0: too long
    char searchPath_[kPathRoom] = {};
    uint8_t outputRow_ = kFirstOutputRow;
    uint8_t searchLineRow_ = kFirstOutputRow;
    bool anyFound_ = false;
    bool searchLineLast_ = false;
};

}  // namespace

void FileLocator() {
    Locator locator;
    locator.Run();
}

}  // namespace quenbrix
