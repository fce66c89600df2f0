// The entry field and its character filter.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/TextScreen.h"
#include "support/ProgramPc.h"

namespace quenbrix {
namespace {

using qbtest::Char;

TEST(FilterChar, FiltersByFieldKind) {
    qbtest::ProgramPc pc;
    ProgramState& s = State();
    s.fieldLength = 8;
    // Each row sets the field's filter and the DOS version word, then gives a character and
    // whether it is accepted and stored as what. A name field stores letters in upper case and
    // refuses ':', '.', '*', '?' and 0x7F, except that '?' passes when wildcards are allowed. 0x80
    // is refused under DOS 2 and accepted under the other version.
    struct Case {
        uint8_t filter;
        uint16_t dos;
        uint8_t c;
        bool accepted;
        uint8_t stored;
    } cases[] = {
        {0, 0x1E03, 'a', true, 'a'},
        {0, 0x1E03, 0xE1, true, 0xE1},
        {kDigitsOnlyField, 0x1E03, '7', true, '7'},
        {kDigitsOnlyField, 0x1E03, 'a', false, 0},
        {kNameField, 0x1E03, 'a', true, 'A'},
        {kNameField, 0x1E03, '~', true, '~'},
        {kNameField, 0x1E03, ':', false, 0},
        {kNameField, 0x1E03, '.', false, 0},
        {kNameField, 0x1E03, '?', false, 0},  // wildcards not allowed
        {kNameField, 0x1E03, '*', false, 0},
        {kNameField | kWildcardsAllowed, 0x1E03, '?', true, '?'},
        {kNameField, 0x0002, 0x80, false, 0},  // DOS 2
        {kNameField, 0x1E03, 0x80, true, 0x80},
        {kNameField, 0x1E03, 0x7F, false, 0},
    };
    // The stored byte is compared only for accepted characters.
    for (const Case& c : cases) {
        s.inputFilter = c.filter;
        s.dosVersion = c.dos;
        Filtered f = FilterChar(c.c, 0);
        EXPECT_EQ(f.accepted, c.accepted) << std::hex << int(c.c) << " filter " << int(c.filter);
        if (c.accepted) {
            EXPECT_EQ(f.stored, c.stored);
        }
    }
}

// Only '0' to '9' and 'A' to 'F' have values. Lower case and other characters give 0, which is
// also the value of '0'.
TEST(HexDigitValue, DigitsAndUpperCaseLetters) {
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('G'), 0);
    EXPECT_EQ(HexDigitValue('f'), 0);
}

class EditFieldTest : public ::testing::Test {
protected:
    void Field(const char* text, uint8_t filter = 0) {
        ProgramState& s = State();
        // The whole buffer is filled with '#' first, so any write past the field shows up in
        // Buffer().
        std::memset(s.fieldBuffer, '#', sizeof(s.fieldBuffer));  // beyond the field
        s.fieldLength = uint16_t(std::strlen(text));
        std::memcpy(s.fieldBuffer, text, s.fieldLength);
        s.fieldPosition = Pos(3, 10);
        s.inputFilter = filter;
    }
    std::string Buffer(size_t length) const { return std::string(State().fieldBuffer, length); }

    qbtest::ProgramPc pc;
};

// The fifth key 'e' finds no room in a four-character field and beeps. The cursor stays at column
// 14, which is 10 plus 4.
TEST_F(EditFieldTest, LastPositionFillsThenBeeps) {
    Field("    ");
    pc.Type("abcde");
    pc.Type({qbtest::kEnter});
    FieldEnd end = EditField(0);
    EXPECT_EQ(end.result, kInputEnter);
    EXPECT_EQ(Buffer(5), "abcd#");
    EXPECT_EQ(pc.beeps, 1);
    EXPECT_EQ(pc.column, 14);  // one past the last character
    EXPECT_EQ(pc.Text(3, 10, 5), "abcd ");
    EXPECT_TRUE(pc.AttrRun(3, 10, 4, State().attr.normal));
}

TEST_F(EditFieldTest, BackspaceOnlyMovesTheCursor) {
    // Trace: Backspace at index 0 beeps, 'a' gives "aYZ" and 'b' gives "abZ". Backspace then only
    // moves back to index 1, Left moves to index 0, and 'c' gives "cbZ".
    Field("XYZ");
    pc.Type({qbtest::kBackspace, Char('a'), Char('b'), qbtest::kBackspace, qbtest::kLeft, Char('c'),
             qbtest::kEnter});
    EditField(0);
    EXPECT_EQ(pc.beeps, 1);  // the first Backspace, at index 0
    EXPECT_EQ(Buffer(3), "cbZ");
}

TEST_F(EditFieldTest, RightStopsOnePastTheEnd) {
    Field("AB");
    // From column 10, two Rights reach column 12, one past "AB", and the third Right beeps.
    pc.Type({qbtest::kRight, qbtest::kRight, qbtest::kRight, qbtest::kEnter});
    EditField(0);
    EXPECT_EQ(pc.beeps, 1);
    EXPECT_EQ(pc.column, 12);
}

TEST_F(EditFieldTest, StarInANameFieldBlanksTheRestOfTheField) {
    Field("ABCDEFGH", kNameField | kWildcardsAllowed);
    // Two Rights reach index 2. '*' is stored there and blanks indexes 3 to 7, the end of the
    // eight-character field. ':' is then refused.
    pc.Type({qbtest::kRight, qbtest::kRight, Char('*'), Char(':'), qbtest::kEnter});
    EditField(0);
    EXPECT_EQ(Buffer(10), "AB*     ##");  // nothing written past the field
    EXPECT_EQ(pc.beeps, 1);               // ":" is refused
    EXPECT_EQ(pc.Text(3, 10, 8), "AB*     ");
}

TEST_F(EditFieldTest, NameFieldStoresUpperCaseAndObeysTheDosVersion) {
    // The field and the beep count are reset for each DOS version. 0x82 is refused under DOS 2,
    // which leaves its position blank.
    for (uint16_t dos : {uint16_t(0x0002), uint16_t(0x1E03)}) {
        Field("    ", kNameField);
        State().dosVersion = dos;
        pc.beeps = 0;
        pc.Type({Char('a'), Char(char(0x82)), qbtest::kEnter});
        EditField(0);
        if (dos == 0x0002) {
            EXPECT_EQ(Buffer(2), "A ");
            EXPECT_EQ(pc.beeps, 1);
        } else {
            EXPECT_EQ(Buffer(2), "A\x82");
            EXPECT_EQ(pc.beeps, 0);
        }
    }
}

TEST_F(EditFieldTest, HowTheEntryEnds) {
    struct Case {
        quenbrix::Key key;
        uint8_t result;
    } cases[] = {
        {qbtest::kEnter, kInputEnter}, {qbtest::kDown, kInputEnter},
        {qbtest::kEsc, kInputEsc},     {qbtest::kUp, kInputOther},
        {qbtest::kF1, kInputOther},    {{0x00, 0x47}, kInputOther},  // Home
    };
    for (const Case& c : cases) {
        Field("  ");
        // Each key ends the entry after 'x'. The returned key and State().inputResult both report
        // how it ended.
        pc.Type({Char('x'), c.key});
        FieldEnd end = EditField(0);
        EXPECT_EQ(end.result, c.result) << std::hex << end.key.Word();
        EXPECT_EQ(State().inputResult, c.result);
        EXPECT_EQ(end.key.Word(), c.key.Word());
        EXPECT_EQ(Buffer(1), "x");  // what was typed stays, Esc included
    }
}

TEST_F(EditFieldTest, ControlCharactersBeep) {
    Field("  ");
    // Character 0x1B with scan code 0x1A is Ctrl-[, and 0x09 with scan code 0x0F is Tab. Both are
    // refused with a beep and leave the blanks.
    pc.Type({{0x1B, 0x1A}, {0x09, 0x0F}, qbtest::kEnter});  // Ctrl-[ is not Esc here
    FieldEnd end = EditField(0);
    EXPECT_EQ(end.result, kInputEnter);
    EXPECT_EQ(pc.beeps, 2);
    EXPECT_EQ(Buffer(2), "  ");
}

TEST(EscPressed, OtherWaitingKeysAreThrownAway) {
    qbtest::ProgramPc pc;
    EXPECT_FALSE(EscPressed());
    pc.Type({Char('a'), qbtest::kEsc});
    // Each call takes at most one waiting key. Here it takes 'a', drops it and returns false,
    // leaving Esc for the next call.
    EXPECT_FALSE(EscPressed());
    EXPECT_EQ(pc.keys.size(), 1u);
    EXPECT_TRUE(EscPressed());
}

}  // namespace
}  // namespace quenbrix
