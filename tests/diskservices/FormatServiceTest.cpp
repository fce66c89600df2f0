// Format as a user runs it: every format's summary and the image it leaves,
// judged by fsck.fat and mtools; bad sectors, track 0, system files, the
// next diskette, Esc while formatting and a write-protected diskette.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DisketteRuns.h"
#include "FormatRecords.h"

namespace {

using namespace disketterun;

// "  362496 bytes total disk space." as the summary writes it from column 8.
std::string SummaryLine(uint32_t value, const std::string& text) {
    // The number is right-aligned in an 8-column field and followed by one blank, so 362496 (6
    // digits) gets 2 leading blanks. Callers strip the first 8 screen columns of the row before
    // comparing.
    std::string number = std::to_string(value);
    return std::string(8 - number.size(), ' ') + number + " " + text;
}

// 362496 as mdir writes it: "362 496".
std::string Grouped(uint32_t value) {
    // A blank goes before each digit whose count of remaining digits is a multiple of 3, but never
    // before the first digit: 362496 becomes "362 496" and 1213952 becomes "1 213 952".
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// One format run: the name for the trace, the id whose boot record is expected, the key moves to
// its choice, extra command-line arguments, the bytes the summary reports and the image size after
// formatting.
struct FormatCase {
    const char* name;
    quenbrix::FormatId id;
    const char* moves;  // from the first choice to this one
    std::vector<std::string> machine;
    uint32_t total;
    uint64_t imageBytes;
};

const std::vector<std::string> kThreeInch{"--diskette-type", "3.5"};
// Each total is the data area. 360K has 720 sectors less the 12 before its data (boot, two FATs of
// 2, 7 root sectors), and 708 × 512 = 362496. Moves count from the first choice in the drive's
// list, which in a 3.5" drive is 720K.
const FormatCase kFormats[] = {
    {"360K", quenbrix::FormatId::K360, "", {}, 362496, 368640},
    {"320K", quenbrix::FormatId::K320, "Down", {}, 322560, 327680},
    {"180K", quenbrix::FormatId::K180, "Down Down", {}, 179712, 184320},
    {"160K", quenbrix::FormatId::K160, "Down Down Down", {}, 160256, 163840},
    {"1.2M", quenbrix::FormatId::M12, "Down Down Down Down", {}, 1213952, 1228800},
    {"720K", quenbrix::FormatId::K720, "", kThreeInch, 730112, 737280},
    {"1.44M", quenbrix::FormatId::M144, "Down", kThreeInch, 1457664, 1474560},
    // No media type is set on a PC (its BIOS has no such function).
    {"360K on a PC", quenbrix::FormatId::K360, "", {"--machine", "pc"}, 362496, 368640},
};

TEST(FormatService, EveryFormatGivesItsSummaryAndACleanLabelledImage) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        qbtest::Session s;
        // For 320K to 1.2M the starting image size differs from the chosen format. The size check
        // below expects the image to end at the chosen format's size.
        const std::string image = NewImage(s, "a.img", c.machine == kThreeInch ? "1.44M" : "360K");
        std::vector<std::string> args = c.machine;
        args.insert(args.end(), {"--drive", "A=" + image});
        // "n" answers the prompt that SystemFilesReserveTheirSpace answers with "y". So no system
        // files are written, and the available bytes equal the total.
        auto run = s.Run(
            args, std::string(kToFormat) + c.moves + " Enter Space \"my disk 1\" Enter \"n\" Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const qbtest::Screen& summary = run.screens.at(0);
        // Rows 12 to 14 hold the three summary lines. The whole trimmed row is compared, so stray
        // characters after the text also fail.
        EXPECT_EQ(summary.Trimmed(12).substr(8), SummaryLine(c.total, "bytes total disk space."))
            << summary.ToString();
        EXPECT_EQ(summary.Trimmed(13).substr(8), SummaryLine(0, "bytes in bad sectors."));
        EXPECT_EQ(summary.Trimmed(14).substr(8), SummaryLine(c.total, "bytes available on disk."));
        EXPECT_EQ(summary.Text(15, 10, 16), "Format complete.");

        const std::vector<uint8_t> bytes = ReadBytes(image);
        EXPECT_EQ(bytes.size(), c.imageBytes);
        // The boot sector's first 64 bytes as laid out for the format: no
        // label there, the label is the root's entry alone.
        const std::array<uint8_t, 64> head =
            formatrecords::BootSectorHead(formatrecords::RecordOf(c.id));
        // Guards the 64-byte comparison against a short image before std::equal reads it.
        ASSERT_GE(bytes.size(), 512u);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
        ExpectClean(image);
        auto dir = qbtest::Mdir(image);
        EXPECT_EQ(dir.exitCode, 0) << dir.output;
        // mdir shows the label upper-cased, so the typed "my disk 1" is found as "MY DISK 1".
        EXPECT_NE(dir.output.find("Volume in drive : is MY DISK 1"), std::string::npos)
            << dir.output;
        // mdir groups the digits of the free bytes, which Grouped reproduces. With no bad sectors
        // or system files, the free bytes equal the summary's total.
        EXPECT_NE(dir.output.find(Grouped(c.total) + " bytes free"), std::string::npos)
            << dir.output;
    }
}

// A label that begins with a blank is refused, the entry kept with what
// was typed and the cursor back at its start; the corrected one is taken.
// A label of blanks only is no label.
TEST(FormatService, ALabelBeginningWithABlankIsRefused) {
    qbtest::Session s;
    const std::string image = NewImage(s, "a.img", "360K");
    // After the refusal the cursor is back at the field's start, so "q" takes the place of the
    // leading blank and the label becomes "QZ".
    auto run = s.Run({"--drive", "A=" + image},
                     std::string(kToFormat) + R"(Enter Space " z" Enter Snap "q" Enter "n" Snap)");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const qbtest::Screen& refused = run.screens.at(0);
    // The field holds 11 characters between brackets: the typed text upper-cased and padded with
    // blanks.
    EXPECT_EQ(refused.Text(10, 10, 40), "Enter the new volume label [ Z         ]")
        << refused.ToString();
    EXPECT_EQ(run.screens.at(1).Text(15, 10, 16), "Format complete.");
    ExpectClean(image);
    const auto dir = qbtest::Mdir(image);
    EXPECT_NE(dir.output.find("Volume in drive : is QZ"), std::string::npos) << dir.output;

    const std::string blank = NewImage(s, "b.img", "360K");
    // A single Enter is taken for the blank label, so no refusal screen comes before the summary.
    run = s.Run({"--drive", "A=" + blank},
                std::string(kToFormat) + R"(Enter Space "   " Enter "n" Snap)");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.Last().Text(15, 10, 16), "Format complete.") << run.Last().ToString();
    EXPECT_NE(qbtest::Mdir(blank).output.find("has no label"), std::string::npos);
}

// The choices a drive offers: 1.2M only in the AT's high-capacity drive,
// the 3.5" formats only in a 3.5" drive.
TEST(FormatService, ChoicesFollowTheDrive) {
    // An empty label means that row must be blank, which shows the choice is absent from that
    // drive's list.
    struct Case {
        std::vector<std::string> machine;
        std::vector<std::string> labels;  // rows 9 on
    };
    const Case cases[] = {
        {{"--machine", "at"}, {"360K", "320K", "180K", "160K", "1.2M"}},
        {{"--machine", "pc"}, {"360K", "320K", "180K", "160K", ""}},
        {{"--machine", "at", "--diskette-type", "3.5"}, {"720K", "1.44M", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine.back());
        qbtest::Session s;
        std::vector<std::string> args = c.machine;
        // The menu is only shown and never formatted, so a 360K image serves all three drives.
        args.push_back(NewImage(s, "a.img", "360K"));
        auto run = s.Run(args, std::string(kToFormat) + "Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const qbtest::Screen& menu = run.screens.at(0);
        for (size_t i = 0; i < c.labels.size(); ++i) {
            const int row = 9 + int(i);
            const std::string& label = c.labels[i];
            if (label.empty()) EXPECT_EQ(menu.Trimmed(row), "") << menu.ToString();
            else EXPECT_EQ(menu.Text(row, 10, int(label.size())), label) << menu.ToString();
        }
        EXPECT_EQ(menu.Trimmed(4), "          Drive A is about to be formatted.");
    }
}

// What a choice says: its description beside it while it is highlighted,
// and under "Drive A is being formatted." the description without the
// arrows, or the second line of a description that has one.
TEST(FormatService, ChoiceDescriptionsWhileHighlightedAndWhileFormatting) {
    // The arrows come before a highlighted description. The 1.44M choice uses one arrow glyph
    // fewer and starts one column later, so its text begins at the same column as the others'.
    const std::string arrows = qbtest::Glyphs("\x11\xC4\xC4\xC4\x10");
    const std::string half = qbtest::Glyph(0xAB);
    // Each case gives the highlighted description's row and starting column in the menu, the
    // description's second line if it has one (read from column 20 of the next row), and screen
    // row 11 as shown while formatting.
    struct Case {
        const char* name;
        const char* moves;
        std::vector<std::string> machine;
        int row, column;
        std::string described, secondLine, whileFormatting;
    } cases[] = {
        {"360K",
         "",
         {},
         9,
         14,
         arrows + "Double-sided, 9 sectors per track",
         "",
         "Double-sided, 9 sectors per track"},
        {"160K",
         "Down Down Down",
         {},
         12,
         14,
         arrows + "Single-sided, 8 sectors per track",
         "",
         "Single-sided, 8 sectors per track"},
        {"1.2M",
         "Down Down Down Down",
         {},
         13,
         14,
         arrows + "AT Hi-Capacity, 80 tracks,",
         "Double-sided, 15 sectors per track",
         "Double-sided, 15 sectors per track"},
        {"1.44M", "Down", kThreeInch, 10, 15,
         qbtest::Glyphs("\x11\xC4\xC4\x10") + "3" + half + "\" Hi-Capacity, 18 sectors per track",
         "", "3" + half + "\" Hi-Capacity, 18 sectors per track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qbtest::Session s;
        std::vector<std::string> args = c.machine;
        // A write-protected diskette stops the formatting at its first track
        // with the error box, under which the lines stay on the screen.
        args.insert(args.end(), {"--read-only", "A"});
        args.push_back(NewImage(s, "a.img", c.machine == kThreeInch ? "1.44M" : "360K"));
        // The first Snap catches the menu with the choice highlighted. The second catches the
        // formatting screen under the write-protect error box.
        auto run = s.Run(args, std::string(kToFormat) + c.moves + " Snap Enter Space Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // Both screens are indexed without bounds checks below, so a run with fewer than two stops
        // the case here.
        ASSERT_GE(run.screens.size(), 2u);
        const qbtest::Screen& menu = run.screens[0];
        EXPECT_EQ(menu.Trimmed(c.row).substr(size_t(c.column)), c.described) << menu.ToString();
        if (!c.secondLine.empty()) {
            EXPECT_EQ(menu.Trimmed(c.row + 1).substr(20), c.secondLine) << menu.ToString();
        }
        const qbtest::Screen& formatting = run.screens[1];
        EXPECT_EQ(formatting.Trimmed(10).substr(10), "Drive A is being formatted.")
            << formatting.ToString();
        // For 1.2M only the description's second line appears here, not its first.
        EXPECT_EQ(formatting.Trimmed(11).substr(10), c.whileFormatting) << formatting.ToString();
    }
}

TEST(FormatService, AFixedDiskIsNotFormatted) {
    qbtest::Session s;
    const std::string disk = NewImage(s, "c.img", "1M");
    const std::vector<uint8_t> before = ReadBytes(disk);
    // The fixed disk is the second image. Typing "c" as the drive brings the refusal shown on row
    // 8.
    auto run =
        s.Run({NewImage(s, "a.img", "360K"), disk}, "Up Up Enter \"c\" Enter Snap Space Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.screens.at(0).Trimmed(8), std::string(16, ' ') + "Invalid drive specified.")
        << run.screens.at(0).ToString();
    EXPECT_TRUE(run.screens.at(1).Contains("End Quenbrix"));
    // The refused request must leave every byte of the fixed disk as it was.
    EXPECT_TRUE(ReadBytes(disk) == before);
}

TEST(FormatService, BadSectorsBecomeBadClusters) {
    struct Case {
        const char* sectors;
        std::vector<uint32_t> badClusters;
        uint32_t badBytes;
    };
    // With 9 sectors per track and 2 heads, track 5 head 1 sector 3 is 5 × 18 + 9 + 2 = 101. With
    // data from sector 12 and 2 sectors per cluster, that is cluster (101 − 12) / 2 + 2 = 46.
    // Sector 100 also gives 46 and sector 200 gives 96, and each bad cluster costs 1024 bytes.
    const Case cases[] = {
        {"101", {46}, 1024},      // track 5, head 1, sector 3
        {"100,101", {46}, 1024},  // two sectors of one cluster count once
        {"101,200", {46, 96}, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        qbtest::Session s;
        const std::string image = NewImage(s, "a.img", "360K");
        auto run = s.Run({"--bad-sector", std::string("A:") + c.sectors, image},
                         std::string(kToFormat) + "Enter Space Enter \"n\" Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const qbtest::Screen& summary = run.screens.at(0);
        EXPECT_EQ(summary.Trimmed(13).substr(8), SummaryLine(c.badBytes, "bytes in bad sectors."))
            << summary.ToString();
        EXPECT_EQ(summary.Trimmed(14).substr(8),
                  SummaryLine(362496 - c.badBytes, "bytes available on disk."));
        const std::vector<uint8_t> bytes = ReadBytes(image);
        // 360K holds (720 − 12) / 2 = 354 clusters, numbered 2 to 355. Every cluster but the bad
        // ones must be free.
        for (uint32_t cluster = 2; cluster < 356; ++cluster) {
            const bool bad = std::find(c.badClusters.begin(), c.badClusters.end(), cluster) !=
                             c.badClusters.end();
            // 0xFF7 is the FAT12 bad-cluster mark.
            EXPECT_EQ(FatEntry(bytes, cluster), bad ? 0xFF7 : 0) << "cluster " << cluster;
        }
        ExpectClean(image);
    }
}

TEST(FormatService, ABadSectorOnTrackZeroMakesTheDiskUnusable) {
    // Head 1 of track 0 covers logical sectors 9 to 17, so sector 12 lies on it.
    for (const char* sector : {"5", "12"}) {  // head 0, and head 1 of track 0
        SCOPED_TRACE(sector);
        qbtest::Session s;
        const std::string image = NewImage(s, "a.img", "360K");
        auto run = s.Run({"--bad-sector", std::string("A:") + sector, image},
                         std::string(kToFormat) + "Enter Space Snap Space Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.screens.at(0).Trimmed(15), "          Track 0 bad, disk unusable.");
        EXPECT_EQ(run.screens.at(0).Trimmed(16), "          Press any key to continue");
        EXPECT_TRUE(run.screens.at(1).Contains("End Quenbrix")) << run.screens.at(1).ToString();
    }
}

TEST(FormatService, SystemFilesReserveTheirSpace) {
    qbtest::Session s;
    const std::string image = NewImage(s, "a.img", "360K");
    // The Enter gives an empty label, and "y" asks for the system files.
    auto run = s.Run({image}, std::string(kToFormat) + "Enter Space Enter \"y\" Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const qbtest::Screen& summary = run.screens.at(0);
    // The extra hidden/system line pushes the total up to row 11.
    EXPECT_EQ(summary.Trimmed(11).substr(8), SummaryLine(362496, "bytes total disk space."));
    // 41984 is the two files' 11264 and 30720 bytes, which are 11 + 30 clusters of 1024 bytes.
    // 362496 − 41984 = 320512 bytes available.
    EXPECT_EQ(summary.Trimmed(12).substr(8), SummaryLine(41984, "bytes in hidden/system files."));
    EXPECT_EQ(summary.Trimmed(13).substr(8), SummaryLine(0, "bytes in bad sectors."));
    EXPECT_EQ(summary.Trimmed(14).substr(8), SummaryLine(320512, "bytes available on disk."));

    ExpectClean(image);
    for (const char* name : {"::/IBMBIO.COM", "::/IBMDOS.COM"}) {
        auto attributes = qbtest::RunTool({"mattrib", "-i", image, name});
        // mattrib shows S and H for the system and hidden attributes.
        EXPECT_NE(attributes.output.find("SH"), std::string::npos) << attributes.output;
    }
    auto dir = qbtest::Mdir(image);
    EXPECT_NE(dir.output.find("11264"), std::string::npos) << dir.output;
    EXPECT_NE(dir.output.find("30720"), std::string::npos) << dir.output;
    // The first system file starts the data area, where the boot program
    // looks for it.
    const std::vector<uint8_t> bytes = ReadBytes(image);
    // 360K data starts at logical sector 12, so its first 32 bytes must be the start of the first
    // system file.
    const std::string first(bytes.begin() + 12 * 512, bytes.begin() + 12 * 512 + 32);
    EXPECT_EQ(first, "This space intentionally blank\n\r");
}

// After a summary the next diskette follows with the last choice
// highlighted; a shorter summary leaves no digits of the longer one.
TEST(FormatService, TheNextDisketteKeepsTheChoice) {
    qbtest::Session s;
    const std::string a = NewImage(s, "a.img", "360K");
    const std::string b = NewImage(s, "b.img", "360K");
    // Four Downs pick 1.2M for a. Swap:A puts b in drive A, and Up moves from the kept 1.2M choice
    // to 160K for b.
    auto run = s.Run({"--drive", "A=" + a + "," + b},
                     std::string(kToFormat) +
                         "Down Down Down Down Enter Space Enter \"n\" Swap:A Space Snap SnapAttr "
                         "Up Enter Space Enter \"n\" Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const qbtest::Screen& menu = run.screens.at(0);
    // 0x40 is the highlight attribute, and 0x07 is the plain one of the 360K row.
    EXPECT_EQ(menu.Text(13, 10, 4), "1.2M");
    EXPECT_EQ(menu.Attr(13, 10), 0x40) << "1.2M is highlighted";
    EXPECT_EQ(menu.Attr(9, 10), 0x07);
    const qbtest::Screen& second = run.screens.at(1);
    // 160256 has one digit fewer than 1.2M's 1213952. Comparing the whole row catches any digit
    // left over from the earlier summary.
    EXPECT_EQ(second.Trimmed(12).substr(8), SummaryLine(160256, "bytes total disk space."));
    // Each image took its own format's size: 1228800 bytes for 1.2M and 163840 for 160K.
    EXPECT_EQ(ReadBytes(a).size(), 1228800u);
    EXPECT_EQ(ReadBytes(b).size(), 163840u);
    ExpectClean(a);
    ExpectClean(b);
}

TEST(FormatService, EscWhileFormattingGoesBackToTheChoices) {
    qbtest::Session s;
    const std::string image = NewImage(s, "a.img", "360K");
    // The first Esc returns to the choices, shown on the first screen. The second Esc leaves.
    auto run = s.Run({image}, std::string(kToFormat) + "Enter Space Early Esc Snap Esc Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.screens.at(0).Trimmed(4), "          Drive A is about to be formatted.");
    EXPECT_EQ(run.screens.at(0).Text(9, 10, 4), "360K");
    EXPECT_TRUE(run.screens.at(1).Contains("End Quenbrix"));
}

TEST(FormatService, AWriteProtectedDisketteIsReportedAndLeftAlone) {
    qbtest::Session s;
    const std::string image = NewImage(s, "a.img", "360K");
    const std::vector<uint8_t> before = ReadBytes(image);
    auto run =
        s.Run({"--read-only", "A", image}, std::string(kToFormat) + "Enter Space Snap Esc Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(run.screens.at(0).Contains("Write attempt on protected diskette"))
        << run.screens.at(0).ToString();
    EXPECT_TRUE(run.screens.at(1).Contains("End Quenbrix"));
    // After Esc dismisses the error, the image must match its original bytes exactly.
    EXPECT_EQ(ReadBytes(image), before);
}

}  // namespace
