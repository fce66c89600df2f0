// The FAT in memory: entry packing, the width rule, the chain walk and the
// free-cluster search on tables built by hand.
#include <gtest/gtest.h>

#include <vector>

#include "DiskFixture.h"
#include "core/ProgramState.h"
#include "disk/FatTable.h"

namespace {

using namespace quenbrix;

TEST(FatPacking, TwelveBitEntriesShareBytes) {
    // Entries 0..3 = 0xFFD, 0xFFF, 0x123, 0xABC packed as a DOS diskette FAT.
    std::vector<uint8_t> t = {0xFD, 0xFF, 0xFF, 0x23, 0xC1, 0xAB, 0, 0};
    const uint32_t size = uint32_t(t.size());
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 0), 0xFFD);
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 1), 0xFFF);
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 2), 0x123);
    // Entry 3: the high 12 bits of the word at bytes 4-5.
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 3), 0xABC);

    // Setting entry 3 keeps the low 4 bits of byte 4 (entry 2's top nibble).
    SetFatEntryIn(t.data(), size, false, 3, 0x456);
    EXPECT_EQ(t[4], 0x61);
    EXPECT_EQ(t[5], 0x45);
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 2), 0x123);
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 3), 0x456);

    // Setting entry 2 keeps the top 4 bits of byte 4 (entry 3's low nibble).
    SetFatEntryIn(t.data(), size, false, 2, 0xFF7);
    EXPECT_EQ(t[3], 0xF7);
    EXPECT_EQ(t[4], 0x6F);
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 3), 0x456);
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 2), 0xFF7);
    // A value wider than 12 bits does not spill into the neighbour.
    SetFatEntryIn(t.data(), size, false, 2, 0xF000);
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 3), 0x456);
}

TEST(FatPacking, SixteenBitEntriesAndTheTableEnd) {
    std::vector<uint8_t> t = {0xF8, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0, 0};
    const uint32_t size = uint32_t(t.size());
    EXPECT_EQ(FatEntryIn(t.data(), size, true, 2), 0x1234);
    SetFatEntryIn(t.data(), size, true, 3, 0xFFF7);
    EXPECT_EQ(t[6], 0xF7);
    EXPECT_EQ(t[7], 0xFF);
    EXPECT_EQ(FatEntryIn(t.data(), size, true, 2), 0x1234);

    // Beyond the table: reads as end of chain, writes change nothing.
    EXPECT_EQ(FatEntryIn(t.data(), size, true, 4), kFat16End);
    EXPECT_EQ(FatEntryIn(t.data(), size, false, 5), kFat12End);  // bytes 7-8
    std::vector<uint8_t> before = t;
    SetFatEntryIn(t.data(), size, true, 4, 0);
    SetFatEntryIn(t.data(), size, false, 5, 0);
    SetFatEntryIn(t.data(), size, true, 0xFFFF, 0);
    EXPECT_EQ(t, before);
}

TEST(FatWidth, RuleAtTheBoundary) {
    // clusterLimit is the data clusters + 2.
    EXPECT_FALSE(IsFat16(356));   // 360 KB diskette
    EXPECT_FALSE(IsFat16(2373));  // 1.2 MB diskette
    EXPECT_FALSE(IsFat16(4086));  // 4,084 clusters
    EXPECT_TRUE(IsFat16(4087));   // 4,085 clusters
    EXPECT_TRUE(IsFat16(10200));  // 20 MB
}

// A machine whose WorkBuffer holds a hand-made FAT of a 360 KB diskette.
class ChainTest : public disktest::DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        ProgramState& s = State();
        DriveParameters& b = s.driveInfo.boot;
        b.bytesPerSector = 512;
        b.sectorsPerCluster = 2;
        b.sectorsPerFat = 2;
        s.driveInfo.firstDataSector = 12;
        s.driveInfo.clusterLimit = 356;
        s.fatStart = 0;
        platform::Memory::Fill(WorkAt(0), 0, 1024);
        DetermineFatWidth();
        SetFatEntry(0, 0xFFD);
        SetFatEntry(1, 0xFFF);
    }
};

TEST_F(ChainTest, WalksAChainToItsEnd) {
    // File: 5 -> 6 -> 9 -> end (3 clusters, 6 sectors).
    SetFatEntry(5, 6);
    SetFatEntry(6, 9);
    SetFatEntry(9, 0xFFF);
    EXPECT_FALSE(State().fatFlags & kFat16);
    const uint32_t first5 = (5 - 2) * 2 + 12;
    EXPECT_EQ(ChainSector(5, 0), first5);
    EXPECT_EQ(ChainSector(5, 1), first5 + 1);
    EXPECT_EQ(ChainSector(5, 2), (6 - 2) * 2 + 12u);
    EXPECT_EQ(ChainSector(5, 5), (9 - 2) * 2 + 13u);
    EXPECT_EQ(ChainSector(5, 6), ChainEnd);  // the chain's length
    EXPECT_EQ(ChainSector(5, 100), ChainEnd);

    // Sector 0 of the start cluster needs no entry at all.
    SetFatEntry(20, 0);
    EXPECT_EQ(ChainSector(20, 0), (20 - 2) * 2 + 12u);
}

TEST_F(ChainTest, BadClusterAndDamagedChains) {
    SetFatEntry(5, 6);
    SetFatEntry(6, 0xFF7);
    EXPECT_EQ(ChainSector(5, 3), 21u);
    EXPECT_EQ(ChainSector(5, 4), ChainBad);
    EXPECT_EQ(ChainSector(0xFF7, 0), ChainBad);

    // A next-cluster value of 0, 1 or beyond the last cluster ends the walk.
    for (uint16_t next : {uint16_t(0), uint16_t(1), uint16_t(356), uint16_t(0xFF0)}) {
        SetFatEntry(6, next);
        EXPECT_EQ(ChainSector(5, 4), ChainEnd) << next;
    }
    // A start cluster that no chain may have.
    EXPECT_EQ(ChainSector(0, 0), ChainEnd);
    EXPECT_EQ(ChainSector(1, 0), ChainEnd);
    EXPECT_EQ(ChainSector(356, 0), ChainEnd);

    // A cycle 5 -> 6 -> 5: a caller stepping sector by sector reaches an end.
    SetFatEntry(6, 5);
    uint32_t steps = 0;
    while (ChainSector(5, steps) != ChainEnd) ASSERT_LT(++steps, 10000u);
    EXPECT_EQ(steps, (356u - 2) * 2);
}

TEST_F(ChainTest, SixteenBitWidthAndFreeClusters) {
    ProgramState& s = State();
    s.driveInfo.boot.sectorsPerCluster = 4;
    s.driveInfo.boot.sectorsPerFat = 40;
    s.driveInfo.clusterLimit = 10200;
    platform::Memory::Fill(WorkAt(0), 0, 40 * 512);
    // The walk decides the width again by the rule.
    EXPECT_EQ(ChainSector(2, 0), 12u);
    EXPECT_TRUE(s.fatFlags & kFat16);
    EXPECT_TRUE(s.driveInfo.fat16);
    platform::Memory::Fill(WorkAt(0), 0, 1024);
    SetFatEntry(2, 0x0100);
    SetFatEntry(0x100, 0xFFF7);
    EXPECT_EQ(ChainSector(2, 8), ChainBad);
    SetFatEntry(0x100, 0xFFF8);
    EXPECT_EQ(ChainSector(2, 8), ChainEnd);
    EXPECT_EQ(ChainSector(2, 7), (0x100 - 2) * 4 + 3 + 12u);
    EXPECT_EQ(ChainSector(2, 3), 15u);

    // Free clusters: from the given one upward, below clusterLimit.
    s.driveInfo.clusterLimit = 300;
    for (uint16_t c = 0; c < 300; ++c)
        if (FatEntry(c) == 0) SetFatEntry(c, 0xFFFF);
    SetFatEntry(7, 0);
    SetFatEntry(299, 0);
    EXPECT_EQ(NextFreeCluster(2), 7);
    EXPECT_EQ(NextFreeCluster(7), 7);
    EXPECT_EQ(NextFreeCluster(8), 299);
    SetFatEntry(300, 0);  // not a cluster of the volume
    EXPECT_EQ(NextFreeCluster(300), 0);
    SetFatEntry(299, 0xFFFF);
    EXPECT_EQ(NextFreeCluster(8), 0);
}

}  // namespace
