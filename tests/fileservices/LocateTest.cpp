// The Locate service as a user meets it, headless on images made by
// mkfs.fat and mtools: every matching file of every directory, page by page.
#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>

#include "FileServices.h"
#include "support/Session.h"

namespace {

using fstest::kLocate;

// Copies `files` (name, size) into `dosDir` of the image, each dated
// 12/31/99 11:59:58 pm unless it is "OLD.TXT" (01/05/03 8:05 am).
void Put(const qbtest::Session& s, const std::string& image, const std::string& dosDir,
         const std::vector<std::pair<std::string, size_t>>& files) {
    // The -m switch makes mcopy keep each host file's modification time, so the times set with
    // utime below become the DOS date and time of the copied entries.
    std::vector<std::string> argv{"mcopy", "-m", "-i", image};
    for (const auto& [name, size] : files) {
        s.WriteFile(name, std::string(size, 'f'));
        // tm_year counts from 1900 and tm_mon from zero, so 103/0/5 is 5 January 2003 and 99/11/31
        // is 31 December 1999; 58 seconds is even, so it fits FAT's two-second resolution exactly.
        std::tm tm{};
        const bool old = name == "OLD.TXT";
        tm.tm_year = old ? 103 : 99;
        tm.tm_mon = old ? 0 : 11;
        tm.tm_mday = old ? 5 : 31;
        tm.tm_hour = old ? 8 : 23;
        tm.tm_min = old ? 5 : 59;
        tm.tm_sec = old ? 0 : 58;
        // A negative tm_isdst lets mktime work out daylight saving itself, so the clock time above
        // is kept as written in either season.
        tm.tm_isdst = -1;
        const utimbuf times{std::mktime(&tm), std::mktime(&tm)};
        utime(s.Path(name).c_str(), &times);
        argv.push_back(s.Path(name));
    }
    // A single mcopy takes every file; dosDir "" targets the root, and "A/" or "B/" a subdirectory
    // made beforehand with Mmd.
    argv.push_back("::/" + dosDir);
    ASSERT_EQ(qbtest::RunTool(argv).exitCode, 0);
    // The host copies are deleted once the image holds them, so a name used again by a later Put,
    // such as F.TXT, is written afresh at its own size.
    for (const auto& file : files) std::remove(s.Path(file.first).c_str());
}

std::string Searching(const std::string& path) { return "Searching Path = " + path; }

// Builds one result row: four spaces, then the name padded to column 17, the size right-aligned in
// eight columns, two spaces, then the stamp. For example, Line("A1", "10") gives "    A1", eleven
// blanks, "      10", then "  12/31/99  11:59p". The size must be at most eight characters. The
// default stamp is Put's 11:59:58 pm date, shown to the minute.
std::string Line(const std::string& name, const std::string& size,
                 const std::string& stamp = "12/31/99  11:59p") {
    std::string line = "    " + name;
    line.resize(17, ' ');
    line += std::string(8 - size.size(), ' ') + size + "  " + stamp;
    return line;
}

TEST(FileLocator, EveryMatchInTreeOrderPageByPage) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    // The label LOCATE is what the results page shows at the right of row 0.
    ASSERT_EQ(qbtest::MkfsFat(image, 360, {"-n", "LOCATE"}).exitCode, 0);
    for (const char* dir : {"::/A", "::/A/EMPTY", "::/B"})
        ASSERT_EQ(qbtest::Mmd(image, dir).exitCode, 0);
    Put(s, image, "", {{"ROOT1.TXT", 1}, {"OLD.TXT", 12345}, {"HID.SYS", 300}});
    // HID.SYS is hidden and system, yet page1 still expects its line.
    ASSERT_TRUE(fstest::SetAttrib(image, {"+h", "+s"}, "::/HID.SYS"));
    Put(s, image, "A/", {{"A1", 10}, {"A2.X", 20}, {"A3.Y", 30}, {"A4.Z", 40}, {"A5.BIN", 50}});
    std::vector<std::pair<std::string, size_t>> b;
    for (int i = 0; i < 20; ++i) b.push_back({"B" + std::to_string(100 + i) + ".TXT", size_t(i)});
    Put(s, image, "B/", b);

    // The argument "*.*" as it stands.
    auto run = s.Run({"--drive", "A=" + image},
                     kLocate + "Snap SnapAttr Enter Enter Enter Snap SnapAttr Space Snap Esc Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 4u);

    const qbtest::Screen& entry = run.screens[0];
    EXPECT_EQ(entry.Trimmed(0), "Quenbrix - File Locator Service");
    EXPECT_EQ(entry.Trimmed(2), "Path=A:\\*.*");
    EXPECT_EQ(entry.Trimmed(5),
              std::string(12, ' ') + "Enter the name and/or extension to be used as a search");
    EXPECT_EQ(entry.Trimmed(10), std::string(12, ' ') + "positions.");
    EXPECT_EQ(entry.Trimmed(13), std::string(17, ' ') + "Name=[*       ]");
    EXPECT_EQ(entry.Trimmed(14), std::string(17, ' ') + "Ext =[*  ]");
    EXPECT_EQ(entry.Trimmed(16),
              std::string(12, ' ') + "Name and Extension correct as entered, (Y/N)?  [y]");
    EXPECT_EQ(entry.Trimmed(18), std::string(12, ' ') + "Press ESC to Exit");
    ASSERT_TRUE(entry.hasAttrs());
    EXPECT_NE(entry.Attr(18, 12), entry.Attr(16, 12));

    // The page holds twenty rows, 3 to 22: three Searching lines, the three root files, A's five
    // files and the first nine of B's.
    std::vector<std::string> page1 = {
        Searching("A:\\*.*"),
        Line("ROOT1.TXT", "1"),
        Line("OLD.TXT", "12345", " 1/05/03   8:05a"),
        Line("HID.SYS", "300"),
        Searching("A:\\A\\*.*"),
        Line("A1", "10"),
        Line("A2.X", "20"),
        Line("A3.Y", "30"),
        Line("A4.Z", "40"),
        Line("A5.BIN", "50"),
        // A\EMPTY has no file: its line gave way to B's.
        Searching("A:\\B\\*.*"),
    };
    for (int i = 0; i < 9; ++i)
        page1.push_back(Line("B" + std::to_string(100 + i) + ".TXT", std::to_string(i)));
    // The second page repeats B's Searching line and then holds B109 to B119, which is twelve
    // rows.
    std::vector<std::string> page2 = {Searching("A:\\B\\*.*")};
    for (int i = 9; i < 20; ++i)
        page2.push_back(Line("B" + std::to_string(100 + i) + ".TXT", std::to_string(i)));

    const qbtest::Screen& first = run.screens[1];
    EXPECT_EQ(first.Trimmed(0),
              "Quenbrix - File Locator Service                         Volume Label=LOCATE");
    for (int row = 3; row <= 22; ++row)
        EXPECT_EQ(first.Trimmed(row), page1[size_t(row - 3)]) << "row " << row << "\n"
                                                              << first.ToString();
    EXPECT_EQ(first.Trimmed(24), "        Press any key to continue or ESC to exit.");
    ASSERT_TRUE(first.hasAttrs());
    // Normal is the attribute of a file row and bright that of the first Searching row; row 13 is
    // B's Searching row and must share the bright attribute.
    const uint8_t normal = first.Attr(4, 4), bright = first.Attr(3, 0);
    EXPECT_NE(normal, bright);
    EXPECT_EQ(first.Attr(13, 0), bright);
    EXPECT_EQ(first.Attr(24, 8), bright);

    const qbtest::Screen& second = run.screens[2];
    for (int row = 3; row <= 24; ++row) {
        const size_t i = size_t(row - 3);
        // Rows after the twelve of page2 must be blank, except the prompt on row 24.
        const std::string want = i < page2.size() ? page2[i]
                                 : row == 24 ? "        Press any key to continue or ESC to exit."
                                             : "";
        EXPECT_EQ(second.Trimmed(row), want) << "row " << row << "\n" << second.ToString();
    }
    // ESC at the closing prompt ends the service.
    EXPECT_GE(run.screens[3].FindRow("End Quenbrix"), 0) << run.screens[3].ToString();
}

// Arguments typed into the fields, each searched in turn: blank-padded
// patterns find their files through DOS, a name with "*" stops there, a
// blank part is "*", and nothing found says so.
TEST(FileLocator, ArgumentsTypedAndNothingFound) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    ASSERT_EQ(qbtest::Mmd(image, "::/SUB").exitCode, 0);
    Put(s, image, "",
        {{"F.TXT", 1},
         {"FOO.TXT", 2},
         {"REP.DOC", 3},
         {"REPORT.DOC", 4},
         {"REPORT.TXT", 5},
         {"X.DOC", 6},
         {"NOEXT", 7}});
    Put(s, image, "SUB/", {{"F.TXT", 8}});
    auto run = s.Run({"--drive", "A=" + image},
                     kLocate +
                         "\"f\" Enter \"txt\" Enter Enter Snap \"x\" "
                         "\"rep*\" Enter \"DOC\" Enter \"y\" Snap Space "
                         "Space Enter \"DOC\" Enter Enter Snap \"x\" "
                         "\"noext\" Enter Space Enter Enter Snap \"x\" "
                         "\"ZZZ\" Enter Enter \"n\" \"ZZ\" Enter Up Enter Enter Enter Snap Esc");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 5u);
    // Rows are collected from row 3 up to the first blank one and cut to 33 columns; names cuts
    // the expected lines the same way, so both sides compare the same prefix.
    auto rows = [](const qbtest::Screen& screen) {
        std::vector<std::string> out;
        for (int row = 3; row <= 22 && !screen.Trimmed(row).empty(); ++row)
            out.push_back(screen.Trimmed(row).substr(0, 33));
        return out;
    };
    auto names = [](std::vector<std::string> lines) {
        for (std::string& line : lines) line = line.substr(0, std::min<size_t>(line.size(), 33));
        return lines;
    };
    // The typed "f" and "txt" show up blank-padded to eight and three places, and the search finds
    // F.TXT in both the root and SUB.
    EXPECT_EQ(rows(run.screens[0]),
              names({Searching("A:\\F       .TXT"), Line("F.TXT", "1"),
                     Searching("A:\\SUB\\F       .TXT"), Line("F.TXT", "8")}));
    // A name with "*" is shown as typed; REPORT.TXT is left out because its extension differs.
    EXPECT_EQ(rows(run.screens[1]),
              names({Searching("A:\\REP*.DOC"), Line("REP.DOC", "3"), Line("REPORT.DOC", "4")}));
    // A name field left blank searches as "*", so X.DOC is found as well.
    EXPECT_EQ(rows(run.screens[2]), names({Searching("A:\\*.DOC"), Line("REP.DOC", "3"),
                                           Line("REPORT.DOC", "4"), Line("X.DOC", "6")}));
    // A blank extension becomes "*", which finds NOEXT, a file with no extension.
    EXPECT_EQ(rows(run.screens[3]), names({Searching("A:\\NOEXT   .*"), Line("NOEXT", "7")}));
    // ZZZ matches nothing: row 7 reports it and the rows above stay empty.
    const qbtest::Screen& none = run.screens[4];
    EXPECT_EQ(none.Trimmed(7), std::string(16, ' ') + "No entries found") << none.ToString();
    for (int row : {3, 4, 5, 6, 8}) EXPECT_EQ(none.Trimmed(row), "") << row;
    EXPECT_EQ(none.Trimmed(24), "        Press any key to continue or ESC to exit.");
}

}  // namespace
