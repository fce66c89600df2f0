// The matching rule of name-and-extension patterns, the entry filter's
// modes in both directions, and the plausibility test of directory entries.
#include <cstring>

#include "DirectoryFixture.h"
#include "directory/DirectoryTree.h"
#include "directory/SelectionArgument.h"

namespace {

using namespace quenbrix;
using dirtest::Entry;

struct MatchCase {
    const char* argument;  // 11 characters
    const char* name;      // 11 characters
    uint8_t mode;
    bool matches;
};

TEST(MatchesArgument, WildcardsBlanksAndModes) {
    const MatchCase cases[] = {
        {"*       *  ", "ANYTHINGEXE", kFilterFiles, true},
        {"*       *  ", "A          ", kFilterFiles, true},
        {"A*      *  ", "ABC     TXT", kFilterFiles, true},
        {"A*      *  ", "BAC     TXT", kFilterFiles, false},
        {"*       C??", "X       COM", kFilterFiles, true},
        {"*       C??", "X       CMD", kFilterFiles, true},
        {"*       C??", "X       C  ", kFilterFiles, true},
        {"*       C??", "X       EXE", kFilterFiles, false},
        {"??      *  ", "AB      TXT", kFilterFiles, true},
        {"??      *  ", "A       TXT", kFilterFiles, true},
        {"??      *  ", "ABC     TXT", kFilterFiles, false},
        {"A*B     *  ", "AXYZ    TXT", kFilterFiles, true},  // the B is never looked at
        {"AB      *  ", "AB      TXT", kFilterFiles, true},
        {"AB      *  ", "ABC     TXT", kFilterFiles, false},  // a blank matches only a blank
        {"*       CO*", "X       COM", kFilterFiles, true},
        {"*       CO*", "X       CMD", kFilterFiles, false},
        {"*       *  ",
         "\xE5"
         "ETTER  TXT",
         kFilterDeletedFiles, true},
        {"?ETTER  *  ",
         "\xE5"
         "ETTER  TXT",
         kFilterDeletedFiles, true},
        {"LETTER  TXT",
         "\xE5"
         "ETTER  TXT",
         kFilterDeletedFiles, true},  // first never compared
        {"LETTER  TXT",
         "\xE5"
         "ETTER  DOC",
         kFilterDeletedFiles, false},
        {"*       DOC",
         "\xE5"
         "ETTER  DOC",
         kFilterDeletedSubdirectories, true},
        {"ABC     TXT", "ABC     TXT", kFilterFiles | kFilterExact, true},
        {"AB?     TXT", "ABC     TXT", kFilterFiles | kFilterExact, false},  // no wildcards
    };
    // MatchesArgument takes raw bytes with the name first and the argument second, which is the
    // reverse of the struct's order. A failure prints both strings and the mode as a number.
    for (const MatchCase& c : cases)
        EXPECT_EQ(MatchesArgument(reinterpret_cast<const uint8_t*>(c.name),
                                  reinterpret_cast<const uint8_t*>(c.argument), c.mode),
                  c.matches)
            << "argument [" << c.argument << "] name [" << c.name << "] mode " << int(c.mode);
}

// Builds a twelve-entry directory holding every kind the filter has to tell apart: a label, a
// hidden system file, a subdirectory, a deleted file and a deleted directory, two odd names, a dot
// entry and a value-initialized entry. The tests then walk it with NextEntry.
class EntryFilterTest : public dirtest::DirectoryTest {
protected:
    void SetUp() override {
        DirectoryTest::SetUp();
        // bad has a question mark in its name, and formatted begins with the deleted marker.
        // Neither index appears in any mode's expected walk below.
        DirEntry bad = Entry("BAD?    TXT", FileAttribute::Archive, 5);
        DirEntry formatted = Entry("\xE5\xF6\xF6\xF6\xF6\xF6\xF6\xF6\xF6\xF6\xF6", 0, 1);
        // never is value-initialized, so its first name byte is zero. It sits at index 9, and
        // ZED.COM at index 10 still shows in the file walk, so the filter passes over it instead
        // of stopping.
        DirEntry never{};
        SetDirectory({
            Entry("MYDISK     ", FileAttribute::VolumeLabel),                          // 0
            Entry("IO      SYS", FileAttribute::Hidden | FileAttribute::System, 100),  // 1
            Entry("SUB        ", FileAttribute::Directory, 0, 9),                      // 2
            Entry("\xE5"
                  "ETTER  TXT",
                  FileAttribute::Archive, 100, 12),                    // 3
            Entry("ABC     TXT", FileAttribute::Archive, 10, 13),      // 4
            bad,                                                       // 5
            Entry("\xE5OLD       ", FileAttribute::Directory, 0, 20),  // 6
            formatted,                                                 // 7
            Entry(".          ", FileAttribute::Directory),            // 8
            never,                                                     // 9
            Entry("ZED     COM", 0, 7, 30),                            // 10
            Entry("\xE5"
                  "ERO    TXT",
                  0, 0),  // 11: deleted, empty
        });
    }
    // Forward, each new search starts one entry past the last hit, because NextEntry returns its
    // own argument when that entry already passes. Backward, the walk starts at DirLimit and hands
    // back the hit itself, because a backward search begins before the entry it is given.
    std::vector<size_t> Walk(Direction direction) {
        std::vector<size_t> found;
        if (direction == Direction::Forward) {
            for (DirEntry* e = NextEntry(DirFirst()); e; e = NextEntry(e + 1))
                found.push_back(IndexOf(e));
        } else {
            for (DirEntry* e = NextEntry(DirLimit(), direction); e; e = NextEntry(e, direction))
                found.push_back(IndexOf(e));
        }
        return found;
    }
};

// The file walk takes IO.SYS despite its hidden and system bits, and it takes ZED.COM with no
// attributes at all. The dot entry at 8 is no subdirectory hit, and the deleted empty file at 11
// is not in the deleted-files list.
TEST_F(EntryFilterTest, EachModePassesItsKindInBothDirections) {
    struct {
        uint8_t mode;
        std::vector<size_t> forward;
    } cases[] = {
        {kFilterFiles, {1, 4, 10}}, {kFilterSubdirectories, {2}},
        {kFilterDeletedFiles, {3}}, {kFilterDeletedSubdirectories, {6}},
        {kFilterVolumeLabel, {0}},
    };
    for (auto& c : cases) {
        SetFilterMode(c.mode);
        EXPECT_EQ(Walk(Direction::Forward), c.forward) << "mode " << int(c.mode);
        // The backward expectation is the forward one reversed, so both directions must find the
        // same set in mirrored order.
        std::vector<size_t> backward(c.forward.rbegin(), c.forward.rend());
        EXPECT_EQ(Walk(Direction::Backward), backward) << "mode " << int(c.mode);
    }
}

TEST_F(EntryFilterTest, TheArgumentFiltersAndTheNeighboursAreFound) {
    // The filter also reads State().selectionArgument, 11 bytes in the table's layout. *.COM
    // leaves only ZED.COM, because IO.SYS has the extension SYS.
    std::memcpy(State().selectionArgument, "*       COM", 11);
    EXPECT_EQ(Walk(Direction::Forward), std::vector<size_t>{10});
    // Reset to *.* so that the neighbour checks and the totals see every file.
    std::memcpy(State().selectionArgument, "*       *  ", 11);
    // Forward from an entry that passes is that entry; backward is before it.
    EXPECT_EQ(NextEntry(EntryAt(4)), EntryAt(4));
    // Backward from ABC.TXT at 4, the search skips the deleted file at 3, SUB at 2 and lands on
    // IO.SYS at 1.
    EXPECT_EQ(NextEntry(EntryAt(4), Direction::Backward), EntryAt(1));
    // Nothing precedes IO.SYS, because the label at 0 is no file.
    EXPECT_EQ(NextEntry(EntryAt(1), Direction::Backward), nullptr);
    // From index 11 forward no file passes, so the search returns null instead of running past the
    // table.
    EXPECT_EQ(NextEntry(EntryAt(11)), nullptr);
    // The totals follow the filter.
    CountEntries();
    // Three files pass, and their sizes give 100 + 10 + 7 = 117 bytes, from IO.SYS, ABC.TXT and
    // ZED.COM.
    EXPECT_EQ(CurrentTotals().count, 3u);
    EXPECT_EQ(CurrentTotals().bytes, 117u);
}

TEST_F(EntryFilterTest, PlausibilityOfEntries) {
    // These limits set the bounds checked below: start cluster 100 passes and 101 fails, and size
    // 5001 fails against a 5000-byte data area.
    DriveInfo& info = State().driveInfo;
    info.clusterLimit = 100;
    info.dataAreaBytes = 5000;
    DirEntry label = Entry("LABEL      ", FileAttribute::VolumeLabel);
    DirEntry labelWithTime = label;
    labelWithTime.reserved[1] = 0x65;  // a creation time, as formatters write it
    DirEntry labelWithCluster = label;
    labelWithCluster.startCluster = 2;
    DirEntry labelWithHighCluster = label;
    labelWithHighCluster.reserved[8] = 1;  // bytes 0x14-0x15
    DirEntry labelArchive =
        Entry("LABEL      ", FileAttribute::VolumeLabel | FileAttribute::Archive);
    DirEntry dot = Entry("..         ", FileAttribute::Directory);
    struct {
        DirEntry entry;
        bool plausible;
        const char* what;
    } cases[] = {
        {Entry("ABC     TXT", 0, 10, 5), true, "plain"},
        {Entry("abc     txt", 0, 10, 5), true, "lower case"},
        {Entry("A B     TXT", 0, 10, 5), true, "blank inside"},
        {Entry("A?C     TXT", 0, 10, 5), false, "question mark"},
        {Entry("A\x01"
               "C     TXT",
               0, 10, 5),
         false, "control character"},
        {Entry("A.C     TXT", 0, 10, 5), false, "dot"},
        {Entry("AB      T|T", 0, 10, 5), false, "bar in the extension"},
        {Entry("\xE5"
               "?C     TXT",
               0, 10, 5),
         false, "deleted, then a question mark"},
        {Entry("\xE5"
               "BC     TXT",
               0, 10, 5),
         true, "deleted"},
        {Entry("\x05"
               "BC     TXT",
               0, 10, 5),
         true, "first character 0xE5"},
        {Entry("\x81"
               "BC     TXT",
               0, 10, 5),
         true, "code page character"},
        {Entry("ABC     TXT", 0, 10, 100), true, "cluster at the limit"},
        {Entry("ABC     TXT", 0, 10, 101), false, "cluster beyond the limit"},
        {Entry("ABC     TXT", 0, 5001, 5), false, "size beyond the data area"},
        {label, true, "volume label"},
        {labelWithTime, true, "volume label with its creation time"},
        {labelWithCluster, false, "volume label with a cluster"},
        {labelWithHighCluster, false, "volume label with a high cluster word"},
        {labelArchive, true, "volume label, archive"},
        {dot, true, "dot entry"},
    };
    // Names may hold lower case, inner blanks and a 0x05 or code-page first byte, but no question
    // mark, dot, bar or control byte. A label may carry a creation time but no start cluster in
    // either cluster word.
    for (auto& c : cases) EXPECT_EQ(IsPlausibleEntry(c.entry), c.plausible) << c.what;
    // The version is changed only after the loop, so the code-page row above ran under the
    // fixture's version. The same 0x81 name must now fail.
    State().dosVersion = 0x0002;  // DOS 2: no characters above 0x7F
    EXPECT_FALSE(
        IsPlausibleEntry(Entry("\x81"
                               "BC     TXT",
                               0, 10, 5)));
}

}  // namespace
