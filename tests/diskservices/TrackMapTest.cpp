// The track map of disk copy and compare: its frame for every standard
// diskette layout, and a track side's status letter at its place.
#include <gtest/gtest.h>

#include <string>

#include "core/ProgramState.h"
#include "disk/DisketteBios.h"
#include "diskservices/TrackMap.h"
#include "support/ProgramPc.h"

namespace {

TEST(TrackMapTest, FrameAndLastTrackSideOfEveryStandardLayout) {
    struct Case {
        const char* size;
        uint8_t tracks, heads, sectors;
    };
    const Case cases[] = {
        {"160K", 40, 1, 8}, {"180K", 40, 1, 9},  {"320K", 40, 2, 8},   {"360K", 40, 2, 9},
        {"720K", 80, 2, 9}, {"1.2M", 80, 2, 15}, {"1.44M", 80, 2, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        qbtest::ProgramPc program;
        // The fourth field is the bytes per track, for example 9 × 512 = 4608 for 360K.
        const quenbrix::DisketteFormat format{c.tracks, c.heads, c.sectors,
                                              uint16_t(c.sectors * 512)};
        quenbrix::DrawTrackMap(format);
        // A 40-track layout gets side rows 21 and 22, with side 1 blank for one head. An 80-track
        // layout shows the digits 0 to 9 at columns 70 to 79 of row 20.
        if (c.tracks == 40) {
            EXPECT_EQ(program.Text(20, 16, 8), "Track 01");
            EXPECT_EQ(program.Text(21, 15, 6), "Side 0");
            EXPECT_EQ(program.Text(22, 15, 6), c.heads == 2 ? "Side 1" : "      ");
        } else {
            EXPECT_EQ(program.Text(19, 0, 11), "Track     1");
            EXPECT_EQ(program.Text(20, 70, 10), "0123456789");
        }
        quenbrix::ShowTrackStatus(format, 'W', uint8_t(c.tracks - 1), uint8_t(c.heads - 1));
        // On a 40-track map the last track is at column 61, one column per track from 22. On an
        // 80-track map it is at column 79. Its side's row is 20 plus the head count.
        const int column = c.tracks == 40 ? 22 + 39 : 79;
        EXPECT_EQ(program.Text(20 + c.heads, column, 1), "W");
        EXPECT_EQ(program.Attr(20 + c.heads, column), quenbrix::State().attr.select);
    }
}

}  // namespace
