// Free memory cut into transfer chunks at 64 KB physical boundaries.
#include <gtest/gtest.h>

#include "DiskFixture.h"
#include "core/ProgramState.h"
#include "disk/SectorIo.h"

namespace {

using namespace quenbrix;

TEST(TransferChunks, WholeBlocksOf640K) {
    // 640 KB, free memory starting at a 64 KB block, top a little below it.
    TransferChunkTable table;
    int n = BuildTransferChunks(0x2000, 0x9F80, table);
    ASSERT_EQ(n, 8);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(table[i].segment, 0x2000 + i * 0x1000);
        EXPECT_EQ(table[i].offset, 0);
        EXPECT_EQ(table[i].length, 0);  // 65,536
        EXPECT_EQ(table[i].sectors, 128);
    }
    EXPECT_EQ(table[7].segment, 0x9000);
    EXPECT_EQ(table[7].length, 0xF800);
    EXPECT_EQ(table[7].sectors, 124);
    EXPECT_EQ(table[8].segment, 0xFFFF);  // end mark
}

TEST(TransferChunks, PartialFirstBlockAndTinyPieces) {
    TransferChunkTable table;
    // Starts 0x10 paragraphs (256 bytes) below a boundary: too small for a
    // sector, so no chunk; then whole blocks up to the full 640 KB.
    int n = BuildTransferChunks(0x0FF0, 0xA000, table);
    ASSERT_EQ(n, 9);
    EXPECT_EQ(table[0].segment, 0x1000);
    EXPECT_EQ(table[8].segment, 0x9000);
    EXPECT_EQ(table[8].sectors, 128);
    EXPECT_EQ(table[9].segment, 0xFFFF);

    // Most of a block, then the rest: ten chunks, the table's capacity.
    n = BuildTransferChunks(0x0C21, 0xA000, table);
    ASSERT_EQ(n, 10);
    EXPECT_EQ(table[0].segment, 0x0C21);
    EXPECT_EQ(table[0].length, uint16_t((0x1000 - 0x0C21) * 16));
    EXPECT_EQ(table[0].sectors, (0x1000 - 0x0C21) * 16 / 512);
    EXPECT_EQ(table[10].segment, 0xFFFF);

    // Nothing free, or less than a sector.
    EXPECT_EQ(BuildTransferChunks(0x9000, 0x9000, table), 0);
    EXPECT_EQ(table[0].segment, 0xFFFF);
    EXPECT_EQ(BuildTransferChunks(0x9000, 0x901F, table), 0);
    EXPECT_EQ(BuildTransferChunks(0x9100, 0x9000, table), 0);
}

class TransferChunksFromState : public disktest::DiskTest {};

TEST_F(TransferChunksFromState, StartsAtTheParagraphAfterFreePointer) {
    ProgramState& s = State();
    s.workSegment = 0x1000;
    s.freePointer = 0x2001;  // rounds up to paragraph 0x1201
    s.workTop = 0x3000;
    TransferChunkTable table;
    EXPECT_EQ(BuildTransferChunks(table), 2);
    EXPECT_EQ(table[0].segment, 0x1201);
    EXPECT_EQ(table[1].segment, 0x2000);
    EXPECT_EQ(table[1].sectors, 128);
    EXPECT_EQ(table[2].segment, 0xFFFF);
}

}  // namespace
