// The error box: its texts, its layout over the screen, its keys, and the
// critical-error handler.
#include <gtest/gtest.h>

#include <string>

#include "DiskFixture.h"
#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "disk/ErrorReport.h"
#include "platform/Dos.h"

namespace {

using namespace quenbrix;

std::string Padded(const std::string& text, size_t width = 38) {
    return text + std::string(width - text.size(), ' ');
}

TEST(ErrorTexts, TablesAndTranslation) {
    struct Case {
        ErrorClass errorClass;
        uint16_t code;
        std::string text;
    } cases[] = {
        {ErrorClass::DosFunction, 2, "FILE NOT FOUND."},
        {ErrorClass::DosFunction, 0x0102, "FILE NOT FOUND."},  // the low byte counts
        {ErrorClass::DosFunction, 3, "PATH NOT FOUND."},
        {ErrorClass::DosFunction, 4, "NO HANDLES LEFT, CHANGE CONFIG.SYS."},
        {ErrorClass::DosFunction, 5, "FILE ACCESS DENIED (directory full?)"},
        {ErrorClass::DosFunction, 6, "ERROR (inv. handle-report to Telvorin)"},
        {ErrorClass::DosFunction, 12, "ERROR (invalid access code)"},
        {ErrorClass::DosFunction, 18, "ERROR (internal #1-report to Telvorin)"},
        {ErrorClass::DosFunction, 83, "ERROR (internal #1-report to Telvorin)"},
        {ErrorClass::DisketteBios, 0x10, "Bad CRC on diskette read"},
        {ErrorClass::DisketteBios, 0x80, "No response  (not ready condition)"},
        {ErrorClass::DisketteBios, 0x09, "Attempt to DMA across 64K boundary"},
        {ErrorClass::AbsoluteRead, 4, "Bad CRC on diskette read"},
        {ErrorClass::AbsoluteRead, 8, "Sector not found"},
        {ErrorClass::AbsoluteRead, 12, "Unable to read sector"},
        {ErrorClass::AbsoluteWrite, 0, "Write attempt on protected diskette"},
        {ErrorClass::CriticalError, 0, "Write attempt on protected diskette"},
        {ErrorClass::CriticalError, 2, "No response  (not ready condition)"},
        {ErrorClass::CriticalError, 9, "Printer out of paper"},
        {ErrorClass::CriticalError, 1, "Unknown error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorText(c.errorClass, c.code), Padded(c.text))
            << int(c.errorClass) << " " << c.code;

    // No row: the BIOS table's catch-all leaves the line empty.
    EXPECT_EQ(ErrorText(ErrorClass::DisketteBios, 0x06), std::string(38, '\0'));
    EXPECT_EQ(ErrorText(ErrorClass::CriticalError, 15), std::string(38, '\0'));

    const uint8_t translated[13] = {0x03, 0x00, 0x80, 0x01, 0x10, 0x81, 0x40,
                                    0x82, 0x83, 0x84, 0x85, 0x86, 0x87};
    for (uint8_t code = 0; code < 13; ++code)
        EXPECT_EQ(TranslateDeviceError(code), translated[code]);
}

class ErrorBoxTest : public disktest::DiskTest {
protected:
    struct Cells {
        std::string text;
        std::vector<uint8_t> attributes;
        bool operator==(const Cells&) const = default;
    };
    Cells Rows(int from, int to) const {
        Cells cells;
        for (int r = from; r <= to; ++r)
            for (int c = 0; c < 80; ++c) {
                cells.text += ScreenRow(r, c, 1);
                cells.attributes.push_back(AttributeAt(r, c));
            }
        return cells;
    }
    // Remembers the box rows the first time the program waits for a key.
    void CaptureBox() {
        onKeyWait = [this] {
            ++waits;
            if (shown.empty())
                for (int r = 21; r <= 24; ++r) shown.push_back(ScreenRow(r, 14, 50));
        };
    }
    std::vector<std::string> shown;  // columns 14..63 of rows 21..24
    int waits = 0;
};

std::string Line(char left, char fill, char right) {
    return std::string(1, left) + std::string(46, fill) + std::string(1, right);
}

TEST_F(ErrorBoxTest, ShowsTheBoxAndRestoresTheScreenOnRetry) {
    PaintScreen();
    const Cells before = Rows(0, 24);
    CaptureBox();
    PressKeys("X\rr");

    EXPECT_EQ(ErrorReport(ErrorClass::DosFunction, 2), ErrorAnswer::Retry);
    EXPECT_EQ(waits, 3);  // X and Enter change nothing
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(shown.size(), 4u);
    const std::string outside0 = before.text.substr(21 * 80 + 14, 1);
    EXPECT_EQ(shown[0].substr(1, 48), Line('\xC9', '\xCD', '\xBB'));
    EXPECT_EQ(shown[1].substr(1, 48), "\xBA" + Padded("FILE NOT FOUND.", 46) + "\xBA");
    EXPECT_EQ(shown[2].substr(1, 48),
              "\xBA"
              "Enter ESC to return to main menu, \"R\" to retry"
              "\xBA");
    EXPECT_EQ(shown[3].substr(1, 48), Line('\xC8', '\xCD', '\xBC'));
    // Columns 14 and 63 are not the box's.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(shown[r][0], before.text[(21 + r) * 80 + 14]);
        EXPECT_EQ(shown[r][49], before.text[(21 + r) * 80 + 63]);
    }
    EXPECT_EQ(Rows(0, 24), before);
    EXPECT_EQ(LastErrorAnswer(), ErrorAnswer::Retry);
}

TEST_F(ErrorBoxTest, BoxIsBrightAndTheEmptyLineStaysEmpty) {
    CaptureBox();
    onKeyWait = [this] {
        if (!shown.empty()) return;
        for (int r = 21; r <= 24; ++r) shown.push_back(ScreenRow(r, 14, 50));
        for (int c = 15; c <= 62; ++c) {
            EXPECT_EQ(AttributeAt(21, c), State().attr.bright);
            EXPECT_EQ(AttributeAt(24, c), State().attr.bright);
        }
        EXPECT_EQ(AttributeAt(22, 15), State().attr.bright);
        EXPECT_EQ(AttributeAt(23, 62), State().attr.bright);
    };
    PressKeys("R");
    EXPECT_EQ(ErrorReport(ErrorClass::DisketteBios, 0x06), ErrorAnswer::Retry);
    ASSERT_EQ(shown.size(), 4u);
    // Zero bytes or blanks: no text on the error line.
    for (char c : shown[1].substr(2, 46)) EXPECT_TRUE(c == '\0' || c == ' ');
}

TEST_F(ErrorBoxTest, EscReturnsToTheMenuAndIgnoreNeedsACriticalError) {
    CaptureBox();
    PressKeys("iI\x1b");
    EXPECT_THROW(ErrorReport(ErrorClass::AbsoluteRead, 4), ReturnToMenuSignal);
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(shown[1].substr(2, 24), "Bad CRC on diskette read");

    shown.clear();
    PressKeys("xi");
    EXPECT_EQ(ErrorReport(ErrorClass::CriticalError, 0), ErrorAnswer::Ignore);
    EXPECT_EQ(LastErrorAnswer(), ErrorAnswer::Ignore);
    EXPECT_EQ(shown[1].substr(2, 35), "Write attempt on protected diskette");
    EXPECT_EQ(shown[2].substr(1, 48),
              "\xBA"
              "ESC to return,  \"R\" to retry or  \"I\" to ignore"
              "\xBA");
}

// Silent reporting lasts as long as its guard, nested or not, and ends
// with it on every way out, ReturnToMenu included.
TEST(SilentErrorsGuard, EndsWithItsScopeOnEveryWayOut) {
    State() = ProgramState{};
    EXPECT_FALSE(SilentErrors::Active());
    {
        SilentErrors outer;
        {
            SilentErrors inner;
            EXPECT_TRUE(SilentErrors::Active());
        }
        EXPECT_TRUE(SilentErrors::Active());
    }
    EXPECT_FALSE(SilentErrors::Active());
    EXPECT_THROW(
        {
            SilentErrors silent;
            ReturnToMenu();
        },
        ReturnToMenuSignal);
    EXPECT_FALSE(SilentErrors::Active());
}

TEST_F(ErrorBoxTest, CriticalErrorHandlerAnswersDos) {
    InstallCriticalErrorHandler();
    EXPECT_EQ(pc->Vector(0x24), (platform::FarPtr{image.codeSegment, kCriticalErrorHandlerOffset}));

    struct Case {
        const char* keys;
        uint8_t al;
    } cases[] = {{"R", kCriticalRetry}, {"zI", kCriticalIgnore}};
    for (const Case& c : cases) {
        PressKeys(c.keys);
        platform::Registers r;
        r.ax = 0x0100;  // writing, drive A
        r.di = 0x0002;  // drive not ready
        platform::Interrupt(0x24, r);
        EXPECT_EQ(r.al(), c.al) << c.keys;
    }

    // Silent: the DOS call fails at once, nothing on the screen, no key.
    PaintScreen();
    const Cells before = Rows(0, 24);
    waits = 0;
    CaptureBox();
    SilentErrors silent;
    platform::Registers r;
    r.di = 0x0004;
    platform::Interrupt(0x24, r);
    EXPECT_EQ(r.al(), kCriticalFail);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(Rows(0, 24), before);
}

}  // namespace
