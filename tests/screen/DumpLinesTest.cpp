// The sector dump: the dump line cell by cell against bytes formatted
// independently, both halves of a sector holding every byte value, and the
// displacement after the lines drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/ProgramState.h"
#include "screen/DumpLines.h"
#include "support/ProgramPc.h"

namespace {

// The expected dump line of 16 bytes at `displacement`, built with printf.
std::string ExpectedLine(const uint8_t* bytes, unsigned displacement) {
    char head[16];
    std::snprintf(head, sizeof head, " %04u(%04X)  ", displacement, displacement);
    std::string line = head;
    for (int i = 0; i < 16; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", bytes[i]);
        line += pair;
    }
    line += "  ";  // columns 61-62 (column 60 is the last pair's blank)
    for (int i = 0; i < 16; ++i) line += char(bytes[i]);
    line += ' ';
    return line;
}

TEST(DumpLinesTest, DumpLinesOfBothHalvesShowEveryByteValueAsHexAndGlyph) {
    qbtest::ProgramPc program;
    uint8_t buffer[512];
    // Every value twice, the second round reversed, so each half holds all 256.
    for (int i = 0; i < 256; ++i) {
        buffer[i] = uint8_t(i);
        buffer[256 + i] = uint8_t(255 - i);
    }
    const uint8_t normal = quenbrix::State().attr.normal;

    for (unsigned half : {0u, 256u}) {
        EXPECT_EQ(quenbrix::ShowDumpLines(buffer, uint16_t(half), 6, 16), half + 256);
        for (int line = 0; line < 16; ++line) {
            const unsigned at = half + 16u * unsigned(line);
            EXPECT_EQ(program.Row(6 + line), ExpectedLine(buffer + at, at)) << "line at " << at;
            EXPECT_TRUE(program.AttrRun(6 + line, 0, 80, normal));
        }
    }
    // The first and last lines of a sector as the screen reads them.
    quenbrix::ShowDumpLines(buffer, 0, 6, 1);
    EXPECT_EQ(program.Text(6, 1, 10), "0000(0000)");
    quenbrix::ShowDumpLines(buffer, 496, 6, 1);
    EXPECT_EQ(program.Text(6, 1, 10), "0496(01F0)");
}

TEST(DumpLinesTest, DrawsFromAnyBufferAndHeadingAtAnyRow) {
    // The undelete service draws ten lines of another buffer under a heading
    // of its own row.
    qbtest::ProgramPc program;
    uint8_t sector[512];
    for (int i = 0; i < 512; ++i) sector[i] = uint8_t('A' + i % 26);
    quenbrix::ShowDumpHeading(9);
    EXPECT_EQ(quenbrix::ShowDumpLines(sector, 0, 10, 10), 160);
    EXPECT_EQ(program.Text(9, 0, 13), "Displacement ");
    EXPECT_EQ(program.Text(9, 71, 5), "value");
    EXPECT_EQ(program.Row(19), ExpectedLine(sector + 144, 144));
    EXPECT_EQ(program.Text(20, 0, 80), std::string(80, ' '));
}

}  // namespace
