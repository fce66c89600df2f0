// Name packing and matching as DOS 2 and 3 did it.
#include <gtest/gtest.h>

#include <string>

#include "machine/dos/DosNames.h"

using machine::dos::Name11;

namespace {

// Packs `text` with PackName and returns its eleven bytes as a string, or "<invalid>" when
// PackName refuses it, so each table row compares one string either way.
std::string Packed(const char* text) {
    Name11 name;
    if (!machine::dos::PackName(text, name)) return "<invalid>";
    return std::string(name.begin(), name.end());
}

TEST(DosNames, PacksComponentsTheWayDosDid) {
    struct Case {
        const char* text;
        const char* packed;
    };
    const Case cases[] = {
        {"abc.txt", "ABC     TXT"},
        {"ABC     .TXT", "ABC     TXT"},  // blank-filled form as the program builds it
        {"FOO     .*", "FOO     ???"},
        {"ABC     .   ", "ABC        "},
        {"NOEXT.", "NOEXT      "},
        {"LONGFILENAME.TEXT", "LONGFILETEX"},  // over-long parts are cut
        {"*.*", "???????????"},
        {"A*B.C*D", "A???????C??"},
        {"MY DISK", "MY DISK    "},  // blanks inside a part are kept
        {"X?Y.?", "X?Y     ?  "},
        {"\xE5"
         "AB",
         "\x05"
         "AB        "},
        {"", "<invalid>"},
        {".TXT", "<invalid>"},
        {"A.B.C", "<invalid>"},
        {"A+B", "<invalid>"},
        {"A\x01", "<invalid>"},
    };
    // Streaming c.text names the failing input in the failure message.
    for (const Case& c : cases) EXPECT_EQ(Packed(c.text), c.packed) << c.text;
}

TEST(DosNames, ShowsAndMatchesEntryNames) {
    // ShowName drops the trailing blanks of each part and adds the dot only when there is an
    // extension, so "..         " shows as "..". Blanks inside a part stay.
    EXPECT_EQ(machine::dos::ShowName(reinterpret_cast<const uint8_t*>("ABC     TXT")), "ABC.TXT");
    EXPECT_EQ(machine::dos::ShowName(reinterpret_cast<const uint8_t*>("README     ")), "README");
    EXPECT_EQ(machine::dos::ShowName(reinterpret_cast<const uint8_t*>("..         ")), "..");
    EXPECT_EQ(machine::dos::ShowName(reinterpret_cast<const uint8_t*>("MY DISK    ")), "MY DISK");
    Name11 pattern;
    // The pattern packs as "A" plus seven '?' and then "T?T". BBC TXT fails only on its first
    // byte.
    ASSERT_TRUE(machine::dos::PackName("A*.T?T", pattern));
    EXPECT_TRUE(
        machine::dos::NameMatches(pattern, reinterpret_cast<const uint8_t*>("ABC     TXT")));
    EXPECT_TRUE(
        machine::dos::NameMatches(pattern, reinterpret_cast<const uint8_t*>("A       TOT")));
    EXPECT_FALSE(
        machine::dos::NameMatches(pattern, reinterpret_cast<const uint8_t*>("BBC     TXT")));
}

TEST(DosNames, SplitsPaths) {
    machine::dos::SplitPath p;
    // Backslash and slash both separate parts. Drive letter c gives drive 2 and a leading
    // separator makes the path absolute.
    ASSERT_TRUE(machine::dos::Split("c:\\SUB/x.txt", p));
    EXPECT_EQ(p.drive, 2);
    EXPECT_TRUE(p.absolute);
    EXPECT_EQ(p.parts, (std::vector<std::string>{"SUB", "x.txt"}));
    // A device name with a trailing colon splits into one part without the colon.
    ASSERT_TRUE(machine::dos::Split("PRN:", p));
    EXPECT_EQ(p.parts, (std::vector<std::string>{"PRN"}));
    // An empty part from a doubled separator is refused, and so is a drive that is not a letter.
    EXPECT_FALSE(machine::dos::Split("A:\\\\X", p));
    EXPECT_FALSE(machine::dos::Split("1:X", p));
}

}  // namespace
