// The directory service as a user meets it, headless on images made by
// mkfs.fat and mtools: the listing checked against mtools' own reading of
// the image, the tree drawn and walked, a changed diskette read again, and
// the printout.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <map>
#include <sstream>

#include "support/Session.h"

namespace {

using qbtest::Glyphs;

// Every run opens with these two keys. The trailing blank lets the next key names follow directly
// when the strings are joined.
const std::string kStart = "Enter Enter ";  // DIRECTORY, then drive A

// One listing row as text, with each field cut at the screen's own columns and widths, so the
// screen and the mtools reading compare as plain strings.
struct Listed {
    std::string size, clusters, date, time, attributes;
};

// The files of the root as mdir -a and mattrib read them, in our line's
// formats: name and extension (8 + 3) -> size, date m/dd/yy, time h:mma, words.
std::map<std::string, Listed> ReadWithMtools(const std::string& image, uint32_t clusterBytes,
                                             uint32_t* freeBytes) {
    std::map<std::string, Listed> files;
    std::map<std::string, std::string> longNames;  // mattrib names files by their long names
    // mdir gives the size, ISO date, 24-hour time and any long name. mattrib reports its flags by
    // name, so the two passes are joined through longNames.
    qbtest::ToolResult dir = qbtest::Mdir(image);
    std::istringstream lines(dir.output);
    for (std::string line; std::getline(lines, line);) {
        // Only the digits of the free-space line are kept, so any separators mdir prints between
        // groups of digits drop out before stoul.
        if (line.find("bytes free") != std::string::npos) {
            std::string digits;
            for (char c : line)
                if (isdigit(uint8_t(c))) digits += c;
            *freeBytes = uint32_t(std::stoul(digits));
        }
        // A file line is at least 40 characters long, with a blank after the 8-byte name and the
        // dash of the date at column 27. Headers, totals and directory lines fail these tests and
        // are skipped.
        if (line.size() < 40 || line[8] != ' ' || line[23 + 4] != '-' ||
            line.find("<DIR>") != std::string::npos)
            continue;
        // After the name field, the rest splits on whitespace into size, date, time and an
        // optional long name.
        std::istringstream rest(line.substr(13));
        std::string size, date, time, longName;
        rest >> size >> date >> time >> longName;
        const size_t colon = time.find(':');
        int year = std::stoi(date.substr(0, 4)), month = std::stoi(date.substr(5, 2));
        int hour = std::stoi(time.substr(0, colon));
        char d[9], t[7];
        // These become the screen's forms. For example, 1991-01-09 turns into " 1/09/91", and
        // 13:05 turns into " 1:05p". Hours 0 and 12 both show as 12, with a and p.
        std::snprintf(d, sizeof d, "%2d/%s/%02d", month, date.substr(8, 2).c_str(), year % 100);
        std::snprintf(t, sizeof t, "%2d:%s%c", hour % 12 == 0 ? 12 : hour % 12,
                      time.substr(colon + 1, 2).c_str(), hour >= 12 ? 'p' : 'a');
        uint32_t bytes = uint32_t(std::stoul(size));
        Listed l;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%8u", bytes);
        l.size = buf;
        // Clusters are rounded up. With 512-byte clusters, 512 bytes take 1, 513 bytes take 2 and
        // an empty file takes 0.
        std::snprintf(buf, sizeof buf, "%4u", (bytes + clusterBytes - 1) / clusterBytes);
        l.clusters = buf;
        l.date = d;
        l.time = t;
        files[line.substr(0, 8) + line.substr(9, 3)] = l;
        // Only names mdir shows with a long form enter longNames, which maps the long name to the
        // 8+3 key.
        if (!longName.empty()) longNames[longName] = line.substr(0, 8) + line.substr(9, 3);
    }
    qbtest::ToolResult attrib = qbtest::RunTool({"mattrib", "-i", image, "::/*"});
    std::istringstream alines(attrib.output);
    for (std::string line; std::getline(alines, line);) {
        size_t at = line.find("::/");
        if (at == std::string::npos) continue;
        // mattrib prints its flags before ::/ and the name after it. A name with no long form is
        // split at its dot and padded to 8 and 3 characters to rebuild the key.
        std::string flags = line.substr(0, at), name = line.substr(at + 3);
        std::string base = name.substr(0, name.find('.')), ext;
        if (name.find('.') != std::string::npos) ext = name.substr(name.find('.') + 1);
        std::string key = longNames.count(name)
                              ? longNames[name]
                              : (base + "        ").substr(0, 8) + (ext + "   ").substr(0, 3);
        // Names that are not among the listed files, such as the directory, are dropped.
        if (!files.count(key)) continue;
        bool a = flags.find('A') != std::string::npos, s = flags.find('S') != std::string::npos,
             h = flags.find('H') != std::string::npos, r = flags.find('R') != std::string::npos;
        // The words follow the screen's order: a leading blank, then comma-joined Hidden, System,
        // Normal only when none of H, S and R is set, Read-Only and Archive.
        std::string words;
        auto add = [&](const char* w) { words += (words.empty() ? " " : ",") + std::string(w); };
        if (h) add("Hidden");
        if (s) add("System");
        if (!h && !s && !r) add("Normal");
        if (r) add("Read-Only");
        if (a) add("Archive");
        files[key].attributes = words;
    }
    return files;
}

void SetTime(const std::string& path, int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // -1 lets mktime decide daylight saving, so the local time given is the one stored.
    tm.tm_isdst = -1;
    utimbuf times{std::mktime(&tm), std::mktime(&tm)};
    utime(path.c_str(), &times);
}

// Nine chosen files plus sixteen FILEn.BIN make 25 root files. Only 17 fit in rows 4 to 20, so the
// first page and the page after End are snapped and merged.
TEST(DirectoryService, ListsEveryFileAsMtoolsReadsIt) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 1440, {"-n", "LISTING"}).exitCode, 0);
    struct {
        const char* host;
        const char* dos;
        size_t size;
        const char* attrib;
    } files[] = {
        {"readme", "::/README.TXT", 1234, nullptr},
        {"empty", "::/EMPTY.TXT", 0, nullptr},
        {"one", "::/ONE.DAT", 512, nullptr},
        {"onemore", "::/ONEMORE.DAT", 513, nullptr},
        {"big", "::/BIG.DAT", 70000, nullptr},
        {"sys", "::/IO.SYS", 100, "+h +s +r"},
        {"hid", "::/HID.COM", 10, "+h -a"},
        {"ro", "::/RO.COM", 10, "+r"},
        {"long", "::/LongFileName.text", 77, nullptr},
    };
    int n = 0;
    for (auto& f : files) {
        s.WriteFile(f.host, std::string(f.size, 'q'));
        // The nth file gets year 1991+n, hour 9+2n and minute 5n. For the ninth file the hour is
        // 25, which mktime rolls into 1 a.m. of the next day, and the a/p conversion is tested
        // across the set.
        SetTime(s.Path(f.host), 1991 + n, 1 + n, 9 + n, 9 + 2 * n, 5 * n);
        ++n;
        ASSERT_EQ(qbtest::Mcopy(image, s.Path(f.host), f.dos).exitCode, 0);
        if (f.attrib) {
            std::vector<std::string> argv{"mattrib", "-i", image};
            std::istringstream flags(f.attrib);
            // Each blank-separated flag becomes its own mattrib argument, placed before the target
            // name.
            for (std::string flag; flags >> flag;) argv.push_back(flag);
            argv.push_back(f.dos);
            ASSERT_EQ(qbtest::RunTool(argv).exitCode, 0);
        }
    }
    for (int i = 0; i < 16; ++i) {
        std::string name = "F" + std::to_string(i);
        s.WriteFile(name, std::string(size_t(i * 300), 'z'));
        ASSERT_EQ(
            qbtest::Mcopy(image, s.Path(name), "::/FILE" + std::to_string(i) + ".BIN").exitCode, 0);
    }
    // With this directory present, the count of 25 also proves that directories are not listed as
    // files.
    ASSERT_EQ(qbtest::Mmd(image, "::/NOTAFILE").exitCode, 0);
    // Sub-directories are not files: the tree comes first, ENTER lists the root.
    auto run = s.Run({"--drive", "A=" + image},
                     kStart + "Enter Snap End Snap F8 \"*\" Enter \"COM\" Enter Enter Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 3u);

    uint32_t freeBytes = 0;
    std::map<std::string, Listed> expected = ReadWithMtools(image, 512, &freeBytes);
    ASSERT_EQ(expected.size(), 25u);
    std::map<std::string, Listed> shown;
    uint32_t sum = 0;
    // Rows from both pages are merged by key. The sum counts each key once, since the End page may
    // repeat rows from the first page.
    for (int screen = 0; screen < 2; ++screen) {
        const qbtest::Screen& sc = run.screens[size_t(screen)];
        EXPECT_EQ(sc.Text(0, 0, 28), "Quenbrix - Directory Service");
        EXPECT_EQ(sc.Text(0, 56, 24), "Volume Label=LISTING    ");
        EXPECT_EQ(sc.Trimmed(2), "Path=A:\\*.*");
        EXPECT_EQ(sc.Trimmed(3), "    Name     Ext     Size #Clu   Date    Time  Attributes");
        for (int row = 4; row <= 20; ++row) {
            std::string key = sc.Text(row, 4, 8) + sc.Text(row, 13, 3);
            Listed l{sc.Text(row, 17, 8), sc.Text(row, 26, 4), sc.Text(row, 31, 8),
                     sc.Text(row, 40, 6), sc.Trimmed(row).substr(46)};
            if (!shown.count(key)) sum += uint32_t(std::stoul(l.size));
            shown[key] = l;
        }
    }
    ASSERT_EQ(shown.size(), expected.size());
    for (auto& [key, want] : expected) {
        ASSERT_TRUE(shown.count(key)) << key;
        const Listed& got = shown[key];
        EXPECT_EQ(got.size, want.size) << key;
        EXPECT_EQ(got.clusters, want.clusters) << key;
        EXPECT_EQ(got.date, want.date) << key;
        EXPECT_EQ(got.time, want.time) << key;
        EXPECT_EQ(got.attributes, want.attributes) << key;
    }
    // The totals line is checked on the first screen only. It uses the sum of the shown sizes and
    // mdir's free bytes, each right-aligned in eight places.
    char totals[81];
    std::snprintf(totals, sizeof totals,
                  "     %3zu entries listed totaling  %8u bytes. %8u bytes available.",
                  expected.size(), sum, freeBytes);
    EXPECT_EQ(run.screens[0].Trimmed(21), totals);
    EXPECT_EQ(run.screens[0].Trimmed(24),
              "F7=Directory Sorting  F8=Directory List Argument  F10=Directory Selection");

    // The argument *.COM: only the COM files, and the path line says so.
    const qbtest::Screen& com = run.screens[2];
    EXPECT_EQ(com.Trimmed(2), "Path=A:\\*.COM");
    // Only HID.COM and RO.COM pass *.COM, so the count reads 2 and row 6 stays empty.
    EXPECT_EQ(com.Text(21, 5, 3), "  2");
    EXPECT_EQ(com.Text(4, 4, 12), "HID      COM");
    EXPECT_EQ(com.Text(5, 4, 12), "RO       COM");
    EXPECT_EQ(com.Trimmed(6), "");
}

TEST(DirectoryService, TreeIsDrawnAndFollowedAndAChangedDiskIsReadAgain) {
    qbtest::Session s;
    const std::string a = s.Path("a.img"), b = s.Path("b.img");
    ASSERT_EQ(qbtest::MkfsFat(a, 360).exitCode, 0);
    ASSERT_EQ(qbtest::MkfsFat(b, 360).exitCode, 0);
    for (const char* dir : {"::/A", "::/A/A1", "::/A/A2", "::/B"})
        ASSERT_EQ(qbtest::Mmd(a, dir).exitCode, 0);
    ASSERT_EQ(qbtest::Mmd(b, "::/OTHER.DIR").exitCode, 0);
    s.WriteFile("x", "12345");
    ASSERT_EQ(qbtest::Mcopy(a, s.Path("x"), "::/A/INA.TXT").exitCode, 0);

    // Drive A holds both images, and Swap:A brings in the second. Each arrow key is followed by a
    // snap, so screens 1 to 7 each show the path after one move.
    auto run = s.Run(
        {"--drive", "A=" + a + "," + b},
        kStart +
            "Snap SnapAttr Right Snap Right Snap Down Snap Left Snap Down Snap Up Snap Up Snap "
            "Right Enter Snap Esc Swap:A " +
            kStart + "Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.screens.size(), 11u);  // and the final one
    const qbtest::Screen& tree = run.screens[0];
    EXPECT_EQ(tree.Trimmed(2), "Path=A:\\" + std::string(54, ' ') + " BLINK=DOS current");
    EXPECT_EQ(tree.Trimmed(4), Glyphs("R\xC4\xC2\xC4"
                                      "A\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4"
                                      "A1"));
    EXPECT_EQ(tree.Trimmed(5), Glyphs("O \xB3              \xC0\xC4"
                                      "A2"));
    EXPECT_EQ(tree.Trimmed(6), Glyphs("O \xC0\xC4"
                                      "B"));
    EXPECT_EQ(tree.Trimmed(7), "T");
    EXPECT_EQ(tree.Trimmed(23),
              "       Press F1 for directory maintenance, or press ENTER to display the");
    // The root is selected and is DOS's current directory.
    for (int row = 4; row <= 7; ++row) EXPECT_EQ(tree.Attr(row, 0), 0xF0);
    EXPECT_EQ(tree.Attr(4, 4), 0x07);
    EXPECT_EQ(tree.Attr(2, 62), 0x87);

    // The moves Right, Right, Down, Left, Down, Up, Up give these paths. Each is padded to 13
    // characters, so a tail left over from a longer path would fail.
    const char* paths[] = {"A:\\A", "A:\\A\\A1", "A:\\A\\A2", "A:\\A", "A:\\B", "A:\\A", "A:\\"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(run.screens[size_t(i + 1)].Text(2, 0, 13),
                  ("Path=" + std::string(paths[i]) + "        ").substr(0, 13))
            << i;

    // ENTER lists the chosen directory.
    const qbtest::Screen& list = run.screens[8];
    EXPECT_EQ(list.Trimmed(2), "Path=A:\\A\\*.*");
    EXPECT_EQ(list.Text(4, 4, 12), "INA      TXT");
    EXPECT_EQ(list.Text(21, 5, 3), "  1");

    // Another diskette in the drive: its own tree.
    const qbtest::Screen& other = run.screens[9];
    // The second diskette's tree shows only OTHER.DIR, with nothing of the first disk's tree left
    // over.
    EXPECT_EQ(other.Trimmed(4), Glyphs("R\xC4\xC4\xC4OTHER.DIR"));
    EXPECT_EQ(other.Trimmed(5), "O");
}

TEST(DirectoryService, PrintsHeadingsOneLinePerEntryAndTotals) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    for (const char* name : {"::/ONE.TXT", "::/TWO.TXT", "::/THREE.TXT"}) {
        s.WriteFile("f", "content");
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("f"), name).exitCode, 0);
    }
    auto run =
        s.Run({"--drive", "A=" + image},
              kStart + "Snap F1 Snap F1 Early Esc Snap F8 \"NONE\" Enter Enter Enter F1 Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.screens.size(), 5u);  // and the final one
    const qbtest::Screen& listing = run.screens[0];
    // The screen is as it was after printing.
    EXPECT_EQ(run.screens[1].rows, listing.rows);

    std::string printed = s.ReadFile("quenbrix-printer.txt");
    std::vector<std::string> lines;
    // The file is split on CR LF. A final line without CR LF fails the assert instead of being
    // dropped.
    for (size_t at = 0; at < printed.size();) {
        size_t end = printed.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(printed.substr(at, end - at));
        at = end + 2;
    }
    // Each screen cell that equals the Glyphs form of that byte becomes '-', so screen rows can be
    // compared directly with printed lines.
    auto text = [&](int row) {
        std::string r;
        for (int c = 0; c < 80; ++c)
            r += listing.Text(row, c, 1) == Glyphs("\xC4") ? "-" : listing.Text(row, c, 1);
        return r;
    };
    // Full print: 4 headings, 3 entries, totals. Stopped print: 4 headings
    // and the line under way. Empty list: headings, "No entries found", totals.
    ASSERT_EQ(lines.size(), 8u + 5u + 6u);
    for (const std::string& l : lines) EXPECT_EQ(l.size(), 80u);
    EXPECT_EQ(lines[0], text(0));
    EXPECT_EQ(lines[1], std::string(80, '-'));
    EXPECT_EQ(lines[2], text(2));
    EXPECT_EQ(lines[3], text(3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[size_t(4 + i)], text(4 + i));
    EXPECT_EQ(lines[7], text(21));
    EXPECT_EQ(lines[8], lines[0]);
    EXPECT_EQ(lines[12], lines[4]);
    EXPECT_EQ(lines[17], "No entries found" + std::string(64, ' '));
    EXPECT_EQ(lines[18].substr(0, 40), "       0 entries listed totaling        ");
}

// Keys that arrive while the listing is busy are kept: three quick scrolls
// move the page by three lines.
TEST(DirectoryService, KeysTypedWhileTheListingIsShownAllAct) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    s.WriteFile("f", "x");
    for (int i = 10; i < 30; ++i)
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("f"), "::/F" + std::to_string(i) + ".TXT").exitCode,
                  0);
    // Two of the three Down keys arrive while the listing may still be busy. All three must act,
    // so F13 takes the top row where the first copied file, F10, stood.
    auto run = s.Run({"--drive", "A=" + image}, kStart + "Down Early Down Early Down Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_FALSE(run.screens.empty());
    EXPECT_EQ(run.screens[0].Text(4, 4, 3), "F13") << run.screens[0].ToString();
}

// F8 opens the argument entry below the column header, which stays.
TEST(DirectoryService, ArgumentEntryKeepsTheColumnHeader) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    // An empty diskette is enough here. The prompt appears at row 4, and the name field at row 14
    // shows the default star followed by blanks.
    auto run = s.Run({"--drive", "A=" + image}, kStart + "F8 Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_FALSE(run.screens.empty());
    const qbtest::Screen& entry = run.screens[0];
    EXPECT_EQ(entry.Trimmed(3), "    Name     Ext     Size #Clu   Date    Time  Attributes");
    EXPECT_EQ(entry.Trimmed(4), "     Enter the Directory List argument.");
    EXPECT_EQ(entry.Trimmed(14), "                 Name=[*       ]");
}

}  // namespace
