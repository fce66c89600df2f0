// Numbers written into template fields: digits, zero suppression, field
// limits, dates, times and the reverse conversion.
#include <gtest/gtest.h>

#include <string>

#include "core/ProgramState.h"
#include "screen/NumberFormat.h"

namespace quenbrix {
namespace {

// Formats into the middle of a guarded buffer so that writes outside the
// field show up in the guards.
std::string Decimal(uint32_t value, uint8_t width, bool suppress, char fill = '_') {
    // The two '#' guards on each side are kept in the returned string, so a write before or after
    // the field changes the result. For example, width 3 starts as "##___##".
    std::string buffer = "##" + std::string(width, fill) + "##";
    // Zero suppression is asked for through a flag in the shared program state, not through an
    // argument. The next test shows that FormatDecimal clears the flag, so setting it here affects
    // only this one call.
    if (suppress) State().iteratorFlags |= kZeroSuppress;
    FormatDecimal(value, buffer.data() + 2, width);
    return buffer;
}

// When suppression is on, leading zeros are not written at all: the '_' already in the field
// stays. A zero value still shows one digit ("_______0"). When the value has more digits than the
// width, only the low `width` digits are written, so 1234 in 3 cells gives "234".
TEST(FormatDecimal, WritesOnlyInsideItsField) {
    struct Case {
        uint32_t value;
        uint8_t width;
        bool suppress;
        const char* expected;
    } cases[] = {
        {0, 8, false, "##00000000##"},
        {0, 8, true, "##_______0##"},
        {1234, 3, false, "##234##"},  // leading digits are lost
        {1234, 3, true, "##234##"},
        {100005, 8, true, "##__100005##"},  // zeros inside the number stay
        {100005, 8, false, "##00100005##"},
        {10000, 8, true, "##___10000##"},  // the low half is all zeros
        {9999, 4, true, "##9999##"},
        {7, 1, true, "##7##"},
        {654321999, 9, false, "##654321999##"},
        {42, 2, true, "##42##"},
        {5, 5, true, "##____5##"},
        {4294967295u, 10, false, "##4294967295##"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decimal(c.value, c.width, c.suppress), c.expected)
            << c.value << " in " << int(c.width) << (c.suppress ? " suppressed" : "");
    }
}

TEST(FormatDecimal, ZeroSuppressionHoldsForOneCallOnly) {
    // The 0x03 bits stand in for other flags that must survive the call.
    State().iteratorFlags = kZeroSuppress | 0x03;
    char field[4];
    FormatDecimal(7, field, 4);
    EXPECT_EQ(State().iteratorFlags, 0x03);  // only bit 7 is cleared
    // The flag was cleared by the call above, so this unsuppressed call pads with zeros again.
    EXPECT_EQ(Decimal(7, 4, false), "##0007##");
}

// Zero is both the failure result and the value of "0", so a caller cannot tell them apart.
// "65536" and "99999" fail because they overflow 16 bits, "123456" fails for having six digits,
// and "12a" and " 12" fail on a non-digit.
TEST(ParseDecimal, AcceptsOnlyOneToFiveDigitsThatFitSixteenBits) {
    struct Case {
        const char* text;
        uint16_t expected;
    } cases[] = {
        {"65535", 65535}, {"65536", 0}, {"12a", 0}, {"123456", 0}, {"0", 0},
        {"00042", 42},    {"9", 9},     {" 12", 0}, {"99999", 0},  {"", 0},
    };
    for (const Case& c : cases) {
        // The exact text length is passed, so the parser is never handed a terminating NUL.
        EXPECT_EQ(ParseDecimal(c.text, uint16_t(std::string(c.text).size())), c.expected)
            << '"' << c.text << '"';
    }
}

// Packs a date the way DOS directory entries do: bits 9-15 hold the years since 1980, bits 5-8 the
// month and bits 0-4 the day. For example, 1985-01-05 gives 5<<9 | 1<<5 | 5 = 2597.
uint16_t DosDate(int year, int month, int day) {
    return uint16_t((year - 1980) << 9 | month << 5 | day);
}
// Bits 11-15 hold the hour, bits 5-10 the minute and bits 0-4 the seconds halved, so 11:59:58
// stores 29 in its low field.
uint16_t DosTime(int hour, int minute, int second = 0) {
    return uint16_t(hour << 11 | minute << 5 | second / 2);
}

// The date fills 8 cells. The month gets a space in place of a leading zero, the day keeps its
// zero and only the last two year digits are shown: 2107 becomes "07".
TEST(FormatDate, MonthIsZeroSuppressedYearHasTwoDigits) {
    struct Case {
        uint16_t date;
        const char* expected;
    } cases[] = {
        {DosDate(1985, 1, 5), "# 1/05/85#"},
        {DosDate(2003, 12, 31), "#12/31/03#"},
        {DosDate(1980, 10, 1), "#10/01/80#"},
        {DosDate(2107, 9, 9), "# 9/09/07#"},
    };
    for (const Case& c : cases) {
        std::string field = "#        #";
        FormatDate(c.date, field.data() + 1);
        EXPECT_EQ(field, c.expected);
    }
}

// Six cells are filled. Hour 0 shows as 12 with 'a', hour 12 as 12 with 'p' and hour 13 as " 1".
// Seconds are dropped, so 11:59:58 shows as "11:59a".
TEST(FormatTime, TwelveHourClockWithoutSeconds) {
    struct Case {
        uint16_t time;
        const char* expected;
    } cases[] = {
        {DosTime(0, 5), "#12:05a#"},  {DosTime(12, 30), "#12:30p#"},
        {DosTime(13, 7), "# 1:07p#"}, {DosTime(11, 59, 58), "#11:59a#"},
        {DosTime(23, 0), "#11:00p#"}, {DosTime(9, 45), "# 9:45a#"},
    };
    for (const Case& c : cases) {
        std::string field = "#      #";
        FormatTime(c.time, field.data() + 1);
        EXPECT_EQ(field, c.expected);
    }
}

// HexByte gives back the two digits as separate fields rather than as a string.
TEST(HexByte, HighDigitFirstUpperCase) {
    EXPECT_EQ(HexByte(0x3F).high, '3');
    EXPECT_EQ(HexByte(0x3F).low, 'F');
    EXPECT_EQ(HexByte(0xA0).high, 'A');
    EXPECT_EQ(HexByte(0xA0).low, '0');
}

}  // namespace
}  // namespace quenbrix
