// The file selection list: marks in numbered and single mode, marking by
// the File Selection argument, and the 80-column listing line.
#include <cstring>

#include "DirectoryFixture.h"
#include "directory/DirectoryTree.h"
#include "directory/FileList.h"
#include "directory/SelectionArgument.h"

namespace {

using namespace quenbrix;
using dirtest::Char;
using dirtest::Entry;
using dirtest::kDown;
using dirtest::kEnter;
using dirtest::kEsc;
using dirtest::kUp;

// Four archive files of 1 to 4 bytes, two with the TXT extension and two with BAK, make up the
// current directory for each test; CountEntries is called once they lie in the work buffer.
class FileListTest : public dirtest::DirectoryTest {
protected:
    void SetUp() override {
        DirectoryTest::SetUp();
        SetDirectory({
            Entry("A       TXT", FileAttribute::Archive, 1),
            Entry("B       BAK", FileAttribute::Archive, 2),
            Entry("C       TXT", FileAttribute::Archive, 3),
            Entry("D       BAK", FileAttribute::Archive, 4),
        });
        CountEntries();
    }
    // A sequence number of 0 means the entry holds no place in the numbered order, as B's does
    // once it is given back.
    uint16_t Number(size_t i) { return SequenceNumber(*EntryAt(i)); }
    bool IsMarked(size_t i) { return Has(EntryAt(i)->attributes, kEntryMarked); }
};

TEST_F(FileListTest, NumberedMarksGiveBackAndMakeRoom) {
    // Numbered mode hands out 1, 2, 3 in the order Enter is pressed on A, B and C.
    State().listFlags = kListNumbered;
    keys = {kEnter, kDown,     kEnter, kDown, kEnter,  // A, B, C: 1, 2, 3
            kUp,    kEnter,                            // B given back: C becomes 2
            kDown,  Char('1'), kEnter,                 // C placed first
            kEsc};
    EXPECT_EQ(SelectFiles(), SelectResult::Escape);
    // Traced: A 1, B 2, C 3; giving B back moves C down to 2; typing 1 on C puts it first and
    // pushes A to 2.
    EXPECT_EQ(Number(0), 2);
    EXPECT_FALSE(IsMarked(1));
    EXPECT_EQ(Number(1), 0);
    EXPECT_EQ(Number(2), 1);
    // The mark column shows the numbers.
    EXPECT_EQ(Text(4, 0, 4), "  2 ");
    // The list starts on row 4, so row 4 is A and row 6 is C.
    EXPECT_EQ(Text(6, 0, 4), "  1 ");
    // Taking goes by number, lowest first: C (1), then A (2), then nothing.
    EXPECT_EQ(IndexOf(TakeLowestNumbered()), 2u);
    EXPECT_EQ(IndexOf(TakeLowestNumbered()), 0u);
    EXPECT_EQ(TakeLowestNumbered(), nullptr);
}

TEST_F(FileListTest, SingleModeKeepsOneMarkAndGoNeedsOne) {
    State().listFlags = kListSingle;
    // The first G comes with nothing marked and changes nothing. Enter on B drops A's mark, so at
    // most one mark stands. Lowercase g ends the list as G does.
    keys = {Char('G'), kEnter, kDown, kEnter, Char('g')};
    EXPECT_EQ(SelectFiles(), SelectResult::Go);
    EXPECT_FALSE(IsMarked(0));
    EXPECT_TRUE(IsMarked(1));
    // The marked B on row 5 shows an arrow mark, not a number.
    EXPECT_EQ(Text(5, 0, 4), "---\x10");
    EXPECT_EQ(IndexOf(TakeNextMarked()), 1u);
    EXPECT_EQ(TakeNextMarked(), nullptr);
}

TEST_F(FileListTest, FileSelectionArgumentMarksMatchesAndKeepsOtherMarks) {
    keys = {kEnter,  // A marked by hand
            dirtest::kF9, Char('*'), kEnter, Char('B'), Char('A'),
            Char('K'),    kEnter,    kEnter, Char('G')};
    // A keeps the mark made by hand, B and D match the BAK argument, C matches neither.
    EXPECT_EQ(SelectFiles(), SelectResult::Go);
    EXPECT_TRUE(IsMarked(0));
    EXPECT_TRUE(IsMarked(1));
    EXPECT_FALSE(IsMarked(2));
    EXPECT_TRUE(IsMarked(3));
    // The Directory List argument is untouched; the totals count the matches.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(State().selectionArgument), 11), "*       *  ");
    EXPECT_EQ(CurrentTotals().count, 2u);
    // The cursor went to the first match.
    EXPECT_EQ(Attr(5, 4), State().attr.select);
}

// F8 and F9 open the argument entry below the column header: the header
// on row 3 stays, the heading takes row 4, the entry rows 5 to 24.
TEST_F(FileListTest, ArgumentEntryKeepsTheColumnHeader) {
    std::vector<std::string> rows;
    // The texts are taken only while 'x' is the next key, that is as each argument entry waits for
    // its first key: three texts for F8, three for F9.
    beforeKey = [&] {
        if (keys.front().ascii != 'x') return;
        rows.push_back(Text(3, 0, 80));
        rows.push_back(Text(4, 0, 80));
        rows.push_back(Text(14, 17, 6));
    };
    keys = {dirtest::kF8, Char('x'), kEsc, dirtest::kF9, Char('x'), kEsc, kEsc};
    EXPECT_EQ(SelectFiles(), SelectResult::Escape);
    ASSERT_EQ(rows.size(), 6u);
    const std::string header = "    Name     Ext     Size #Clu   Date    Time  Attributes";
    const std::string blanks(80, ' ');
    // Rows 0 and 3 are row 3 as F8 and F9 left it: the column header, padded with blanks to 80
    // columns.
    for (int i : {0, 3}) EXPECT_EQ(rows[size_t(i)], header + blanks.substr(header.size()));
    std::string list = "     Enter the Directory List argument.";
    EXPECT_EQ(rows[1], list + blanks.substr(list.size()));
    std::string selection = "     Enter the File Selection argument.";
    EXPECT_EQ(rows[4], selection + blanks.substr(selection.size()));
    for (int i : {2, 5}) EXPECT_EQ(rows[size_t(i)], "Name=[");
}

TEST_F(FileListTest, EmptyListIgnoresEnterAndGo) {
    // With only a subdirectory the list shows no files, so Enter and G have nothing to act on and
    // Esc alone ends it.
    SetDirectory({Entry("SUB        ", FileAttribute::Directory, 0, 5)});
    keys = {kEnter, Char('G'), kEsc};
    EXPECT_EQ(SelectFiles(), SelectResult::Escape);
    EXPECT_EQ(Text(5, 13, 16), "No entries found");
}

TEST_F(FileListTest, ListingLineColumns) {
    DriveInfo& info = State().driveInfo;
    info.boot.bytesPerSector = 512;
    info.boot.sectorsPerCluster = 4;
    // 5 January 1985, 13:07.
    const uint16_t date = uint16_t((5 << 9) | (1 << 5) | 5), time = uint16_t((13 << 11) | (7 << 5));
    char line[81] = {};
    // Clusters hold 512 x 4 = 2048 bytes, so 4097 bytes take 3 clusters, rounded up. The date is
    // shown as month/day/year and the hour in 12-hour form.
    FormatListingLine(Entry("README  TXT", FileAttribute::Archive, 4097, 2, date, time), line);
    EXPECT_EQ(std::string(line, 80),
              std::string("    README   TXT     4097    3  1/05/85  1:07p Normal,Archive") +
                  std::string(19, ' '));
    FormatListingLine(
        Entry("SUB        ", FileAttribute::Directory | FileAttribute::Archive, 0, 2, date, time),
        line);
    // A subdirectory leaves the size and cluster columns 17 to 29 blank.
    EXPECT_EQ(std::string(line + 17, 13), std::string(13, ' '));
    EXPECT_EQ(std::string(line + 46, 22), " Sub-Directory,Archive");
    // A cluster count beyond four places takes the blank before it.
    FormatListingLine(Entry("BIG     DAT", FileAttribute::None, 20u * 1024 * 1024, 2, date, time),
                      line);
    // 20 MB is 20971520 bytes in 10240 clusters of 2048, and five digits leave no blank between
    // the two.
    EXPECT_EQ(std::string(line + 17, 13), "2097152010240");
    // Sizes of nine or ten digits (files on FAT16 volumes beyond 32 MB)
    // are shown in kilobytes, rounded up.
    FormatListingLine(Entry("HUGE    DAT", FileAttribute::None, 123456789, 2, date, time), line);
    // 123456789 / 1024 = 120563.3, shown as 120564K, and / 2048 = 60281.6, shown as 60282
    // clusters.
    EXPECT_EQ(std::string(line + 17, 13), " 120564K60282");
    FormatListingLine(Entry("LAST    DAT", FileAttribute::None, 99999999, 2, date, time), line);
    // Eight digits still fit and stay in bytes.
    EXPECT_EQ(std::string(line + 17, 8), "99999999");

    // AttributeWords returns the length it wrote; the longest case, all four words, is 32
    // characters.
    char words[40];
    struct {
        FileAttribute attributes;
        const char* text;
    } cases[] = {
        {FileAttribute::None, " Normal"},
        {FileAttribute::Hidden | FileAttribute::System, " Hidden,System"},
        {FileAttribute::ReadOnly | FileAttribute::Archive, " Read-Only,Archive"},
        {FileAttribute::Hidden | FileAttribute::System | FileAttribute::ReadOnly |
             FileAttribute::Archive,
         " Hidden,System,Read-Only,Archive"},
        {FileAttribute::Directory | FileAttribute::Hidden, " Sub-Directory"},
    };
    // With Directory set only Sub-Directory is named: the Hidden bit of the last case is left out.
    for (auto& c : cases)
        EXPECT_EQ(std::string(words, size_t(AttributeWords(c.attributes, words))), c.text);
}

}  // namespace
