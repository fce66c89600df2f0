// The Print service as a user meets it, headless: the printer file holds
// exactly what the printer would have received.
#include <gtest/gtest.h>

#include "FileServices.h"
#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

using fstest::kPrint;

const std::string kPrinter = "quenbrix-printer.txt";
const std::string kEnd = "\n\r\n\r";

std::string Counting(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char(i);
    return bytes;
}

// The six full lines of the bytes 00h to 5Fh.
const std::string kSixLines =
    "      0000(0000)  0001020304050607-08090A0B0C0D0E0F  ................\n\r"
    "      0016(0010)  1011121314151617-18191A1B1C1D1E1F  ................\n\r"
    "      0032(0020)  2021222324252627-28292A2B2C2D2E2F   !\"#$%&'()*+,-./\n\r"
    "      0048(0030)  3031323334353637-38393A3B3C3D3E3F  0123456789:;<=>?\n\r"
    "      0064(0040)  4041424344454647-48494A4B4C4D4E4F  @ABCDEFGHIJKLMNO\n\r"
    "      0080(0050)  5051525354555657-58595A5B5C5D5E5F  PQRSTUVWXYZ[\\]._\n\r";

std::string MakeImage(const qbtest::Session& s,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string image = s.Path("a.img");
    qbtest::WriteBaseImage(qbtest::Formatted("", 360, files), image);
    return image;
}

// Every file marked (G), and `answers` typed at the option prompts.
qbtest::Result PrintAll(const qbtest::Session& s, const std::string& image, size_t files,
                        const std::string& answers) {
    std::string keys = kPrint;
    for (size_t i = 0; i < files; ++i) keys += "Enter Down ";
    return s.Run({"--drive", "A=" + image}, keys + "\"g\" " + answers);
}

TEST(FilePrint, DumpsToTheByte) {
    qbtest::Session s;
    std::string kilobyte;
    for (int i = 0; i < 1024; ++i) kilobyte += char(i * 7 + 1);
    const std::string image = MakeImage(s, {{"D100.BIN", Counting(100)},
                                            {"D96.BIN", Counting(96)},
                                            {"D1024.BIN", kilobyte},
                                            {"EMPTY.BIN", ""}});
    auto run = PrintAll(s, image, 4, "Snap \"d\" \"D\" \"d\" \"d\" Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 2u);

    const qbtest::Screen& options = run.screens[0];
    const std::vector<std::string> expected = {
        "Quenbrix - File Print Service                           Volume Label=None",
        qbtest::Glyphs(std::string(80, '\xC4')),
        "Path=A:\\*.*",
        "",
        "File=D100.BIN",
        "",
        "Please specify your print options as follows:",
        "",
        "  \"P\" - print as a standard text file (file contains control characters",
        "        as necessary)",
        "  \"D\" - each sector DUMPED in ASCII and HEX",
        "  \"N\" - skip this file and go to next one selected",
        "  ESC - return",
    };
    for (size_t row = 0; row < expected.size(); ++row)
        EXPECT_EQ(options.Trimmed(int(row)), expected[row]) << "row " << row;
    EXPECT_EQ(run.screens[1].Text(4, 4, 12), "D100     BIN");  // the list again

    const std::string printed = s.ReadFile(kPrinter);
    // 100 bytes: the header, six full lines and a seventh with four bytes.
    const std::string d100 = kEnd + "Sector 0000000\n\r" + kSixLines +
                             "      0096(0060)  60616263" + std::string(8 + 1 + 16 + 2, ' ') +
                             ".abc" + std::string(12, ' ') + "\n\r" + kEnd;
    // 96 bytes: exactly six lines.
    const std::string d96 = kEnd + "Sector 0000000\n\r" + kSixLines + kEnd;
    ASSERT_GE(printed.size(), d100.size() + d96.size());
    EXPECT_EQ(printed.substr(0, d100.size()), d100);
    EXPECT_EQ(printed.substr(d100.size(), d96.size()), d96);
    // 1,024 bytes: two blocks of 32 lines, numbered 0 and 1.
    const std::string rest = printed.substr(d100.size() + d96.size());
    const size_t block = 4 + 16 + 32 * 71;
    ASSERT_EQ(rest.size(), 2 * block + 4 + 4);  // and the empty file: its end alone
    EXPECT_EQ(rest.substr(0, 20), kEnd + "Sector 0000000\n\r");
    EXPECT_EQ(rest.substr(block, 20), kEnd + "Sector 0000001\n\r");
    EXPECT_EQ(rest.substr(20 + 31 * 71, 71),
              "      0496(01F0)  91989FA6ADB4BBC2-C9D0D7DEE5ECF3FA  ................\n\r");
    EXPECT_EQ(rest.substr(block + 20, 18), "      0000(0000)  ");
    EXPECT_EQ(rest.substr(2 * block), kEnd + kEnd);
}

TEST(FilePrint, TextWithTabsAndEveryByte) {
    qbtest::Session s;
    const std::string text = std::string("A\tB\r\n\tC\x1A\tD\r\nab\nc\td\r\x0C") + "xy\tz";
    const std::string image = MakeImage(s, {{"TEXT.TXT", text}, {"SKIPPED.TXT", "no"}});
    auto run = PrintAll(s, image, 2, "\"p\" \"n\" Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // A TAB counts from the last CR; LF leaves the column, Ctrl-Z and the
    // form feed count as one column each and end nothing.
    EXPECT_EQ(s.ReadFile(kPrinter),
              "A       B\r\n        C\x1A      D\r\nab\nc     d\r\x0C"
              "xy     z" +
                  kEnd);
}

TEST(FilePrint, SuspendedThenResumedThenSkippedOrEnded) {
    qbtest::Session s;
    std::string kilobyte;
    for (int i = 0; i < 1024; ++i) kilobyte += char(i * 7 + 1);
    const std::string image = MakeImage(s, {{"D1024.BIN", kilobyte}, {"LAST.TXT", "last"}});
    // ESC after the first line: "C" goes on with the next line; ESC after
    // it: "N" skips the rest of the file. LAST.TXT is then printed.
    auto run = PrintAll(s, image, 2,
                        "\"d\" Early Esc Snap SnapAttr \"x\" \"c\" Early Esc \"n\" Snap \"p\"");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 2u);
    const qbtest::Screen& suspended = run.screens[0];
    EXPECT_EQ(suspended.Trimmed(18), "You have suspended the print service")
        << suspended.ToString();
    EXPECT_EQ(suspended.Trimmed(19), "Press \"ESC\" to exit,");
    EXPECT_EQ(suspended.Trimmed(20), "       \"C\"  to resume printing");
    EXPECT_EQ(suspended.Trimmed(21), "    or \"N\"  to skip to next selected file");
    ASSERT_TRUE(suspended.hasAttrs());
    EXPECT_EQ(suspended.Attr(18, 0), suspended.Attr(21, 4));
    EXPECT_NE(suspended.Attr(18, 0), suspended.Attr(6, 0));
    EXPECT_EQ(run.screens[1].Trimmed(4), "File=LAST.TXT");
    EXPECT_EQ(run.screens[1].Trimmed(18), "");

    const std::string first =
        "      0000(0000)  01080F161D242B32-3940474E555C636A  .....$+29@GNU\\cj\n\r";
    const std::string second =
        "      0016(0010)  71787F868D949BA2-A9B0B7BEC5CCD3DA  qx..............\n\r";
    EXPECT_EQ(s.ReadFile(kPrinter),
              kEnd + "Sector 0000000\n\r" + first + second + kEnd + "last" + kEnd);

    // ESC at the suspension ends the cycle: LAST.TXT is not asked for.
    qbtest::Session t;
    const std::string again = MakeImage(t, {{"D1024.BIN", kilobyte}, {"LAST.TXT", "last"}});
    run = PrintAll(t, again, 2, "\"d\" Early Esc Esc Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.screens[0].Text(4, 4, 12), "D1024    BIN") << run.screens[0].ToString();
    EXPECT_EQ(t.ReadFile(kPrinter), kEnd + "Sector 0000000\n\r" + first + kEnd);
}

}  // namespace
