// The screen writer: cells and attributes in the video buffer, windows,
// boxes, the print-screen translation and the message catalog.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Program.h"
#include "core/ProgramState.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/TextScreen.h"
#include "support/ProgramPc.h"

namespace quenbrix {
namespace {

TEST(TextScreen, TextRunsOnPastTheEndOfARow) {
    qbtest::ProgramPc pc;
    // The cell right after the four characters is read first, so the test can prove the write
    // stops exactly at the end of the text.
    const uint16_t after = ReadCell(Pos(5, 2));
    // Only columns 78 and 79 remain on row 4. The write goes straight on through the buffer
    // without clipping, so "cd" lands at row 5, column 0.
    WriteText(Pos(4, 78), 0x17, "abcd");
    EXPECT_EQ(pc.Text(4, 78, 2), "ab");
    EXPECT_EQ(pc.Text(5, 0, 2), "cd");
    EXPECT_TRUE(pc.AttrRun(5, 0, 2, 0x17));
    EXPECT_EQ(ReadCell(Pos(5, 2)), after);  // untouched
}

TEST(TextScreen, MonochromeBufferIsAtB000) {
    qbtest::ProgramPc pc(false);
    WriteText(Pos(0, 0), 0x0F, "Q");
    // Each cell is a character byte followed by its attribute byte.
    EXPECT_EQ(platform::Memory::Byte({0xB000, 0}), 'Q');
    EXPECT_EQ(platform::Memory::Byte({0xB000, 1}), 0x0F);
}

TEST(TextScreen, AttributeOnlyFillRevealsHiddenText) {
    qbtest::ProgramPc pc;
    // The text is written with the hidden attribute. FillCells with false then changes only the
    // attributes and reveals the characters. With true, it also overwrites the first three
    // characters with spaces.
    WriteText(Pos(7, 5), State().attr.hidden, "secret");
    FillCells(Pos(7, 5), State().attr.normal, 6, false);
    EXPECT_EQ(pc.Text(7, 5, 6), "secret");
    EXPECT_TRUE(pc.AttrRun(7, 5, 6, 0x07));
    FillCells(Pos(7, 5), 0x40, 3, true);
    EXPECT_EQ(pc.Text(7, 5, 6), "   ret");
    EXPECT_TRUE(pc.AttrRun(7, 5, 3, 0x40));
}

TEST(TextScreen, ClearWindowClearsOnlyItsRectangle) {
    qbtest::ProgramPc pc;
    for (int r = 0; r < 25; ++r) WriteText(Pos(uint8_t(r), 0), 0x70, std::string(80, 'x'));
    // Both corners are inclusive: rows 2-4 and columns 3-6 are cleared, while columns 2 and 7 and
    // rows 1 and 5 keep their 'x'.
    State().windowTopLeft = Pos(2, 3);
    State().windowBottomRight = Pos(4, 6);
    ClearWindow();
    EXPECT_EQ(pc.Text(1, 3, 4), "xxxx");
    for (int r = 2; r <= 4; ++r) {
        EXPECT_EQ(pc.Text(r, 2, 6), "x    x");
        EXPECT_TRUE(pc.AttrRun(r, 3, 4, 0x07));
    }
    EXPECT_EQ(pc.Text(5, 3, 4), "xxxx");
}

TEST(TextScreen, PromptBoxIsClearedAndDoubleLinedDoneBoxSingle) {
    qbtest::ProgramPc pc;
    for (int r = 0; r < 25; ++r) WriteText(Pos(uint8_t(r), 0), 0x70, std::string(80, 'x'));
    // A box at (7, 38) with count 5 covers rows 7-11 and columns 38-78, which is 41 cells
    // including the frame. Row 12 and column 37 stay untouched. The inside is blanked with
    // attribute 0x07 and the frame uses attr.normal.
    DrawPromptBox(Pos(7, 38), 5);
    const std::string top = "\xC9" + std::string(39, '\xCD') + "\xBB";
    const std::string bottom = "\xC8" + std::string(39, '\xCD') + "\xBC";
    EXPECT_EQ(pc.Text(7, 37, 43), "x" + top + "x");
    EXPECT_EQ(pc.Text(8, 37, 43), "x\xBA" + std::string(39, ' ') + "\xBAx");
    EXPECT_EQ(pc.Text(11, 37, 43), "x" + bottom + "x");
    EXPECT_EQ(pc.Text(12, 38, 41), std::string(41, 'x'));
    EXPECT_TRUE(pc.AttrRun(7, 38, 41, State().attr.normal));
    EXPECT_TRUE(pc.AttrRun(9, 39, 39, 0x07));

    // Text placed inside the prompt box shows that DrawDoneBox redraws only the frame, now
    // single-lined, over the same rectangle and leaves the inside as it was.
    WriteText(Pos(8, 40), 0x17, "kept");
    DrawDoneBox(Pos(7, 38), 5);
    EXPECT_EQ(pc.Text(7, 38, 41), "\xDA" + std::string(39, '\xC4') + "\xBF");
    EXPECT_EQ(pc.Text(10, 38, 41), "\xB3" + std::string(39, ' ') + "\xB3");
    EXPECT_EQ(pc.Text(11, 38, 41), "\xC0" + std::string(39, '\xC4') + "\xD9");
    EXPECT_EQ(pc.Text(8, 40, 4), "kept");
}

TEST(TextScreen, ServiceHeaderTitleAndRule) {
    qbtest::ProgramPc pc;
    WriteText(Pos(12, 0), 0x70, "old");
    ServiceHeader("Quenbrix - File Delete Service");
    // The title is followed by a blank cell and row 1 gets the rule. The "old" text on row 12 is
    // blanked as well.
    EXPECT_EQ(pc.Text(0, 0, 31), "Quenbrix - File Delete Service ");
    EXPECT_EQ(pc.Row(1), std::string(80, '\xC4'));
    EXPECT_EQ(pc.Text(12, 0, 3), "   ");
}

TEST(TextScreen, WritesFinishWhenTheStatusRegisterNeverChanges) {
    // Port 3DA is the colour adapter's status register. Each value stands for a status that never
    // changes, including 0xFF with every bit set. Writing still has to finish in every case, so
    // the wait for retrace cannot be endless.
    for (uint8_t stuck : {uint8_t(0x00), uint8_t(0x01), uint8_t(0x09), uint8_t(0xFF)}) {
        qbtest::ProgramPc pc;
        pc.pc().MapPort(0x3DA, [stuck] { return stuck; });
        ClearScreen();
        WriteText(Pos(24, 0), 0x17, std::string(80, 'z'));
        EXPECT_EQ(pc.Row(24), std::string(80, 'z')) << int(stuck);
        EXPECT_EQ(pc.Text(0, 0, 1), " ");
    }
}

TEST(TextScreen, ColourWritesHappenOnlyDuringRetrace) {
    qbtest::ProgramPc pc;
    // Horizontal retrace on every other read, a vertical retrace for a few
    // reads now and then. At each read the cells changed since the previous
    // read are counted: one cell may follow a horizontal retrace, a burst a
    // vertical one, none a time when the display is drawing.
    int reads = 0, unsafe = 0, burst = 0;
    // Holds the status returned by the last read. judge charges the cells changed since that read
    // to that status.
    uint8_t shown = 0;
    std::string before = pc.Row(0) + pc.Row(1) + pc.Row(2) + pc.Row(3);
    auto changed = [&] {
        std::string now = pc.Row(0) + pc.Row(1) + pc.Row(2) + pc.Row(3);
        int n = 0;
        for (size_t i = 0; i < now.size(); ++i) n += now[i] != before[i];
        before = now;
        return n;
    };
    auto judge = [&](int n) {
        if (n == 0) return;
        // Bit 3 (vertical retrace) allows any number of changes; the largest such run is kept in
        // burst.
        if (shown & 0x08) burst = std::max(burst, n);
        else if (!(shown & 0x01) || n > 1) ++unsafe;
    };
    pc.pc().MapPort(0x3DA, [&] {
        judge(changed());
        ++reads;
        // Three reads out of every 400 report vertical retrace; all other even reads report
        // horizontal retrace only.
        const bool vertical = reads % 400 < 3;
        shown = uint8_t((reads % 2 == 0 ? 0x01 : 0) | (vertical ? 0x09 : 0));
        return shown;
    });
    // 320 characters are exactly the four 80-cell rows that `changed` compares.
    WriteText(Pos(0, 0), 0x17, std::string(320, 'r'));
    // This catches cells written after the last status read.
    judge(changed());
    EXPECT_EQ(unsafe, 0);
    EXPECT_GT(burst, 1);
    EXPECT_LE(burst, 257);
    EXPECT_EQ(pc.Row(3), std::string(80, 'r'));

    // The monochrome adapter is written without waiting.
    State().videoSegment = 0xB000;
    // reads is reset, so any status read during the monochrome write would show up.
    reads = 0;
    WriteText(Pos(0, 0), 0x07, "mono");
    EXPECT_EQ(reads, 0);
}

TEST(PrintScreen, PrinterSeesTranslatedCharactersScreenIsRestored) {
    qbtest::ProgramPc pc;
    // The print-screen handler needs space in the work area to keep the screen while it translates
    // it; this gives it space up to 0x9000.
    State().workSegment = platform::Image().variablesEnd;
    State().workTop = 0x9000;
    ClearScreen();
    DrawPromptBox(Pos(0, 0), 3);
    WriteText(Pos(1, 2), 0x17, "a^`\x18\x19\x10\x11\x08\xB1\xC3\xE1\x7F");
    DrawDoneBox(Pos(3, 0), 3);

    std::string printed;
    // The handler at E100:0050 stands in for the BIOS print routine. It captures rows 0-5 at the
    // moment it is called, which is when the screen holds the translated text.
    const platform::FarPtr bios{0xE100, 0x0050};
    pc.pc().RegisterHandler(bios, [&](platform::Registers&) {
        for (int r = 0; r < 6; ++r) printed += pc.Text(r, 0, 41) + "\n";
    });
    // InstallPrintScreen hooks the INT 05h print-screen service, and the program's handler passes
    // control to the routine stored here.
    State().oldInt05 = bios;
    InstallPrintScreen();
    const std::string before = pc.Row(1);
    platform::Registers regs;
    // The program's handler is called directly as a far routine instead of through the interrupt.
    platform::CallFar(EntryPoint(Entry::kPrintScreen), regs);

    // Double-lined frames come out as '=' and '"', single-lined ones as '+', '-' and '|', and
    // every character on the text row becomes a printable character.
    EXPECT_EQ(printed, "=" + std::string(39, '=') +
                           "=\n"
                           "\" a..^v><.*| ." +
                           std::string(26, ' ') +
                           "\"\n"
                           "=" +
                           std::string(39, '=') +
                           "=\n"
                           "+" +
                           std::string(39, '-') +
                           "+\n"
                           "|" +
                           std::string(39, ' ') +
                           "|\n"
                           "+" +
                           std::string(39, '-') + "+\n");
    // Afterwards both the characters and their attributes are back as they were.
    EXPECT_EQ(pc.Row(1), before);
    EXPECT_EQ(pc.Attr(1, 2), 0x17);
}

TEST(PrintScreen, WithoutRoomBelowWorkTopTheScreenIsPrintedAsItStands) {
    qbtest::ProgramPc pc;
    ProgramState& s = State();
    s.workSegment = platform::Image().variablesEnd;
    // The free pointer leaves 1,999 bytes below offset 0x1000, one fewer than the 2,000 characters
    // of an 80×25 screen.
    s.workTop = uint16_t(s.workSegment + 0x100);  // 4 KB, of which 2,000 bytes are too few
    s.freePointer = 0x1000 - 1999;
    // The 2,000 bytes from offset 0x1000 on are filled with a marker. Checking them afterwards
    // shows nothing was saved past the work area.
    const platform::FarPtr above = WorkAt(0x1000);
    platform::Memory::Fill(above, 0xAB, 2000);
    ClearScreen();
    WriteText(Pos(0, 0), 0x07, "\xC9\xCD\xBB^");

    std::string printed;
    const platform::FarPtr bios{0xE100, 0x0050};
    pc.pc().RegisterHandler(bios, [&](platform::Registers&) { printed = pc.Text(0, 0, 4); });
    s.oldInt05 = bios;
    InstallPrintScreen();
    platform::Registers regs;
    platform::CallFar(EntryPoint(Entry::kPrintScreen), regs);

    EXPECT_EQ(printed, "\xC9\xCD\xBB^");
    for (uint8_t byte : platform::Memory::Span(above, 2000)) ASSERT_EQ(byte, 0xAB);
}

// Characters with no entry in the table print as a blank.
TEST(PrintScreen, TranslationTableControlAndGraphicCharacters) {
    EXPECT_EQ(PrintedChar(0x00), ' ');
    EXPECT_EQ(PrintedChar(0x1E), '^');
    EXPECT_EQ(PrintedChar(0x1F), 'v');
    EXPECT_EQ(PrintedChar('A'), 'A');
    EXPECT_EQ(PrintedChar(0xB2), '*');
    EXPECT_EQ(PrintedChar(0xC2), '|');
    EXPECT_EQ(PrintedChar(0xDA), '+');
    EXPECT_EQ(PrintedChar(0xC9), '=');
    EXPECT_EQ(PrintedChar(0xC5), ' ');  // no translation: blank
    EXPECT_EQ(PrintedChar(0xFF), ' ');
}

TEST(MessageCatalog, OffsetTableThenTextsBackToBack) {
    // The catalog starts with count+1 little-endian word offsets, followed by the texts back to
    // back. Text i runs from word(i) up to word(i+1). The first offset equals the size of the
    // table, and the last offset equals the total size.
    const std::string_view packed = CatalogBytes();
    const size_t count = CatalogNumbers();
    auto word = [&](size_t i) {
        return size_t(uint8_t(packed[i * 2])) | size_t(uint8_t(packed[i * 2 + 1])) << 8;
    };
    EXPECT_EQ(word(0), (count + 1) * 2);
    EXPECT_EQ(word(count), packed.size());
    EXPECT_EQ(MessageText(Msg::Rule), std::string(80, '\xC4'));
    EXPECT_EQ(MessageText(Msg::PressEscForMenu), "Press ESC key to return to main menu.");
    // An id equal to the count has no text of its own and reads as empty.
    EXPECT_EQ(MessageText(MessageId(count)), "");
    // Each folder numbers from its own block; numbers between blocks are empty.
    EXPECT_EQ(Msg::Rule, InBlock(MessageBlock::Screen, 0));
    EXPECT_EQ(MessageText(MessageId(uint16_t(MessageBlock::Screen) - 1)), "");
}

}  // namespace
}  // namespace quenbrix
