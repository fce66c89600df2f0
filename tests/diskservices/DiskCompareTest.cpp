// Disk compare as a user runs it: identical diskettes, a planted difference
// found whole-track and sector by sector, unreadable sectors on either
// diskette, and one drive with its prompts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DisketteRuns.h"

namespace {

using namespace disketterun;

// Two identical 360K diskettes full of varied bytes; the second may get
// one byte changed.
struct Pair {
    std::string first, second;
};
Pair TwoDiskettes(const qbtest::Session& s) {
    Pair p{s.Path("first.img"), s.Path("second.img")};
    const std::vector<uint8_t> bytes = Pattern(368640, 3);
    WriteBytes(p.first, bytes);
    WriteBytes(p.second, bytes);
    return p;
}

std::string Spaces(int n) { return std::string(size_t(n), ' '); }

TEST(DiskCompare, IdenticalDiskettesCompareComplete) {
    qbtest::Session s;
    const Pair p = TwoDiskettes(s);
    auto run = s.Run({p.first, p.second}, std::string(kToDiskCompare) + "Snap Enter Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const qbtest::Screen& start = run.screens.at(0);
    EXPECT_EQ(start.Trimmed(12), Spaces(20) + "Insert First  diskette in drive A");
    EXPECT_EQ(start.Trimmed(13), Spaces(20) + "Insert Second diskette in drive B");
    const qbtest::Screen& done = run.screens.at(1);
    EXPECT_EQ(done.Trimmed(12), Spaces(24) + "Diskette Compare complete.") << done.ToString();
    EXPECT_EQ(done.Text(21, 15, 47), "Side 0 " + std::string(40, '.'));
    EXPECT_EQ(done.Text(22, 15, 47), "Side 1 " + std::string(40, '.'));
}

// A 1.44M pair in 3.5" drives: 80 tracks in more than one batch, the map
// across the whole screen.
TEST(DiskCompare, EightyTrackDiskettesUseTheWholeWidth) {
    qbtest::Session s;
    const std::string first = s.Path("first.img"), second = s.Path("second.img");
    WriteBytes(first, Pattern(1474560, 5));
    WriteBytes(second, Pattern(1474560, 5));
    auto run = s.Run({"--diskette-type", "3.5", first, second},
                     std::string(kToDiskCompare) + "Enter Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const qbtest::Screen& done = run.screens.at(0);
    EXPECT_EQ(done.Trimmed(12), Spaces(24) + "Diskette Compare complete.") << done.ToString();
    EXPECT_EQ(done.Text(19, 0, 11), "Track     1");
    EXPECT_EQ(done.Text(20, 70, 10), "0123456789");
    EXPECT_EQ(done.Row(21), std::string(80, '.'));
    EXPECT_EQ(done.Row(22), std::string(80, '.'));
}

// Sector 5, displacement 0x1F0: found in a whole-track comparison, and the
// same when the track is compared sector by sector because one of the
// diskettes has an unreadable sector.
TEST(DiskCompare, ReportsDifferencesAndUnreadableSectors) {
    const std::string mismatch =
        Spaces(3) + "Disks MISMATCH in logical sector num 0000005 at displacement 496";
    const std::string bytes = "Mismatched bytes: \"" + qbtest::Glyph(0x41) +
                              "\" (41) (in 1st disk) \"" + qbtest::Glyph(0x7E) +
                              "\" (7E) (in COMPARE TO disk)";
    auto unreadable = [](const char* sector, char drive) {
        return Spaces(16) + "Logical sector " + sector + " (Drive " + drive + ") has an error.";
    };
    struct Case {
        const char* badSector;             // --bad-sector, or ""
        std::vector<std::string> reports;  // row 15 of each report, in order
        std::string trackZero;             // the map's letters for track 0, sides 0 and 1
    };
    const Case cases[] = {
        {"", {mismatch}, "E."},
        {"A:10", {unreadable("0000010", 'A'), mismatch}, "EE"},  // track 0, side 1
        {"B:6", {mismatch, unreadable("0000006", 'B')}, "E."},   // the same track
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badSector);
        qbtest::Session s;
        const Pair p = TwoDiskettes(s);
        std::vector<uint8_t> first = ReadBytes(p.first), second = ReadBytes(p.second);
        first[5 * 512 + 0x1F0] = 0x41;
        second[5 * 512 + 0x1F0] = 0x7E;
        WriteBytes(p.first, first);
        WriteBytes(p.second, second);
        std::vector<std::string> args;
        if (*c.badSector) args = {"--bad-sector", c.badSector};
        args.insert(args.end(), {p.first, p.second});
        auto run = s.Run(args, std::string(kToDiskCompare) +
                                   "Enter Snap SnapAttr Space Snap SnapAttr Space Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        for (size_t i = 0; i < c.reports.size(); ++i) {
            const qbtest::Screen& report = run.screens.at(i);
            EXPECT_EQ(report.Trimmed(15), c.reports[i]) << report.ToString();
            if (c.reports[i] == mismatch) {
                EXPECT_EQ(report.Trimmed(16), bytes);
                EXPECT_EQ(report.Attr(15, 3), 0x17) << "attrBright";
            } else {
                EXPECT_EQ(report.Trimmed(16), Spaces(24) + "Skipping to the next sector");
            }
        }
        const qbtest::Screen& done = run.screens.at(c.reports.size());
        EXPECT_EQ(done.Trimmed(12), Spaces(24) + "Diskette Compare complete.") << done.ToString();
        EXPECT_EQ(done.Text(21, 22, 1) + done.Text(22, 22, 1), c.trackZero);
        EXPECT_EQ(done.Text(21, 23, 39), std::string(39, '.'));
    }
}

// One drive: First, Second, First ... and Esc at a prompt ends the service
// without the completion message.
TEST(DiskCompare, OneDriveAsksForEachDisketteInTurn) {
    qbtest::Session s;
    const Pair p = TwoDiskettes(s);
    auto run = s.Run(
        {"--diskette-drives", "1", "--memory", "256", "--drive", "A=" + p.first + "," + p.second},
        std::string(kToDiskCompare) +
            "Snap Enter Snap Swap:A Enter Snap Swap:A Enter Snap Esc Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const char* expected[] = {"First ", "Second", "First ", "Second"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(run.screens.at(i).Trimmed(13),
                  Spaces(20) + "Insert " + expected[i] + " diskette in drive A")
            << run.screens.at(i).ToString();
    EXPECT_TRUE(run.screens.at(4).Contains("End Quenbrix")) << run.screens.at(4).ToString();
    for (const qbtest::Screen& screen : run.screens)
        EXPECT_FALSE(screen.Contains("Diskette Compare complete."));
}

}  // namespace
