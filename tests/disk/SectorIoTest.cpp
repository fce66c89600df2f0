// Reading and writing logical sectors: retries through the error box, the
// silent mode, one-sector writes, and the memory check before a read.
#include <gtest/gtest.h>

#include <numeric>

#include "DiskFixture.h"
#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "disk/ErrorReport.h"
#include "disk/SectorIo.h"

namespace {

using namespace quenbrix;

// Fills volume 0 with 64 sectors in which byte i holds i / 512 * 7 + i, so no two neighbouring
// sectors match, and records each error box's message row whenever the code under test waits for a
// key.
class SectorIoTest : public disktest::DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        std::vector<uint8_t> bytes(64 * 512);
        // Byte 0 of sector 1 is (1 * 7 + 512) & 0xFF = 7, not 0, so a read from the wrong sector
        // shows up in the comparisons.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i / 512 * 7 + i);
        volume = &volumes[0];
        volume->bytes = bytes;
        // Work() and Sectors() assume 512-byte sectors, so the drive info is set to match.
        State().driveInfo.boot.bytesPerSector = 512;
        // Each key wait is one box shown; columns 16 to 53 of row 22 hold its message without the
        // frame.
        onKeyWait = [this] {
            ++waits;
            errorLines.push_back(ScreenRow(22, 16, 38));
        };
    }
    std::vector<uint8_t> Work(uint32_t offset, size_t length) {
        auto s = platform::Memory::Span(WorkAt(offset), length);
        return {s.begin(), s.end()};
    }
    std::vector<uint8_t> Sectors(uint32_t first, uint32_t count) {
        return {volume->bytes.begin() + first * 512, volume->bytes.begin() + (first + count) * 512};
    }
    disktest::Volume* volume = nullptr;
    int waits = 0;
    std::vector<std::string> errorLines;
};

TEST_F(SectorIoTest, ReadRetriesAfterTheBox) {
    // Sector 5 lies inside the four-sector read from sector 3, so the fault hits the middle of the
    // request.
    volume->faults[5] = {4, 1};  // CRC error, once
    PressKeys("R");
    ASSERT_TRUE(ReadSectors(0, 3, 4, WorkAt(0)));
    EXPECT_EQ(Work(0, 4 * 512), Sectors(3, 4));
    ASSERT_EQ(errorLines.size(), 1u);
    EXPECT_EQ(errorLines[0], std::string("Bad CRC on diskette read") + std::string(14, ' '));
    // The whole read, once more.
    ASSERT_EQ(volume->reads.size(), 2u);
    EXPECT_EQ(volume->reads[1], std::make_pair(3u, uint16_t(4)));

    // With a count of -1 the fault never clears: "r" shows the box again and Esc leaves through
    // ReturnToMenuSignal.
    volume->faults[5] = {4, -1};
    PressKeys("r\x1b");
    EXPECT_THROW(ReadSectors(0, 3, 4, WorkAt(0)), ReturnToMenuSignal);
    // One wait from the first read plus two here (the first box, then the box again after "r").
    EXPECT_EQ(waits, 3);
}

TEST_F(SectorIoTest, ReadIsOneRequestUpToTheEndOfItsSegment) {
    volume->bytes.resize(300 * 512);
    for (size_t i = 64 * 512; i < volume->bytes.size(); ++i)
        volume->bytes[i] = uint8_t(i / 512 + i);
    using R = std::pair<uint32_t, uint16_t>;
    // A whole 64 KB transfer chunk (offset 0): 128 sectors in one request.
    const platform::FarPtr chunk{0x4000, 0};
    // 128 sectors of 512 bytes are exactly 65,536 bytes, all of a segment from offset 0.
    ASSERT_TRUE(ReadSectors(0, 7, 128, chunk));
    EXPECT_EQ(volume->reads, (std::vector<R>{{7, 128}}));
    auto got = platform::Memory::Span(chunk, 128 * 512);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), volume->bytes.begin() + 7 * 512));

    // Longer than a segment, from a buffer that is not paragraph-aligned:
    // pieces that each stay inside one segment.
    volume->reads.clear();
    ASSERT_TRUE(ReadSectors(0, 0, 300, platform::FarPtr{0x4000, 0x18}));
    // From offset 0x18 a segment has 65,512 bytes left, room for 127 whole sectors (65,024 bytes),
    // so 300 sectors go as 127, 127 and the last 46.
    EXPECT_EQ(volume->reads, (std::vector<R>{{0, 127}, {127, 127}, {254, 46}}));
    got = platform::Memory::Span(platform::FarPtr{0x4000, 0x18}, 300 * 512);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), volume->bytes.begin()));
}

// In silent mode a failed read returns false at once: no box, no beep, no retry.
TEST_F(SectorIoTest, SilentReadFailsWithoutABox) {
    volume->faults[2] = {8, -1};
    SilentErrors silent;
    PaintScreen();
    std::string row = ScreenRow(22);
    EXPECT_FALSE(ReadSectors(0, 0, 4, WorkAt(0)));
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(ScreenRow(22), row);
    EXPECT_EQ(volume->reads.size(), 1u);
}

// The fault on sector 11 clears after one failure, so "R" rewrites only sector 11 and the write
// goes on with sector 12.
TEST_F(SectorIoTest, WritesOneSectorAtATimeAndRetriesOnlyTheFailingOne) {
    std::vector<uint8_t> data(3 * 512);
    std::iota(data.begin(), data.end(), uint8_t(0x40));
    auto at = platform::Memory::Span(WorkAt(0x1000), data.size());
    std::copy(data.begin(), data.end(), at.begin());
    volume->faults[11] = {10, 1};  // write fault, once
    SilentErrors silent;           // does not apply to writes
    PressKeys("R");
    WriteSectors(0, 10, 3, WorkAt(0x1000));
    EXPECT_EQ(Sectors(10, 3), data);
    EXPECT_EQ(errorLines.at(0).substr(0, 11), "Write fault");
    using W = std::pair<uint32_t, uint16_t>;
    EXPECT_EQ(volume->writes, (std::vector<W>{{10, 1}, {11, 1}, {11, 1}, {12, 1}}));

    // A read-only volume fails every write, so "R" meets the same box again and Esc then leaves.
    volume->readOnly = true;
    PressKeys("R\x1b");
    EXPECT_THROW(WriteSectors(0, 10, 1, WorkAt(0)), ReturnToMenuSignal);
    EXPECT_EQ(errorLines.at(1), "Write attempt on protected diskette   ");
    EXPECT_EQ(errorLines.at(2), errorLines.at(1));
}

TEST_F(SectorIoTest, ReadAboveWorkTopIsRefused) {
    ProgramState& s = State();
    // 0x100 paragraphs are 4,096 bytes, exactly 8 sectors, so a ninth sector crosses workTop.
    s.workTop = uint16_t(s.workSegment + 0x100);  // 4 KB of WorkBuffer
    // Exactly up to workTop: read.
    EXPECT_TRUE(ReadSectors(0, 0, 8, WorkAt(0)));

    // The memory message is checked in both modes; only resident mode adds the "/Rnnn" line.
    for (bool resident : {false, true}) {
        s.screenFlags = resident ? kResident : 0;
        PaintScreen();
        volume->reads.clear();
        std::vector<std::string> rows;
        // Captures the whole screen at the key wait, before the key returns to the menu.
        onKeyWait = [&] {
            for (int r = 0; r < 25; ++r) rows.push_back(ScreenRow(r));
        };
        PressKeys("x");
        // The check comes before any request, so the volume sees no read at all.
        EXPECT_THROW(ReadSectors(0, 0, 9, WorkAt(0)), ReturnToMenuSignal);
        EXPECT_TRUE(volume->reads.empty());
        ASSERT_EQ(rows.size(), 25u);
        EXPECT_NE(rows[1], std::string(80, ' '));  // rows 0 and 1 kept
        EXPECT_EQ(rows[2], std::string(80, ' '));
        EXPECT_EQ(rows[12].substr(10, 43), "Not enough memory to handle requested disk.");
        EXPECT_EQ(
            rows[13].substr(10, 48),
            resident ? "Quenbrix is resident. \"/Rnnn\" must be increased." : std::string(48, ' '));
        EXPECT_EQ(rows[14].substr(10, 23), "Press any key to return");
        EXPECT_EQ(rows[24], std::string(80, ' '));
    }
    // Offsets count as well: one paragraph in, the same count overruns.
    EXPECT_EQ(TransferEndParagraph({0x1000, 1}, 8, 512), 0x1000u + 1 + 0x100);
}

}  // namespace
