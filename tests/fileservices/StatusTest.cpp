// The Status service as a user meets it, headless on images made by
// mkfs.fat and mtools: what it writes is what mtools reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "FileServices.h"
#include "support/Session.h"
#include "support/TempDir.h"

namespace {

using fstest::kStatus;

// FIRST.TXT, MIDDLE.DAT (1,500 bytes) and LAST.BIN, all of 03/05/91
// 2:07:36 pm, and FAR.DAT of 06/01/2085.
std::string MakeImage(const qbtest::Session& s) {
    const std::string image = s.Path("a.img");
    EXPECT_EQ(qbtest::MkfsFat(image, 360, {"-n", "STATUS"}).exitCode, 0);
    const struct {
        const char* name;
        size_t size;
        int year, month, day;
    } files[] = {{"FIRST.TXT", 10, 91, 2, 5},
                 {"MIDDLE.DAT", 1500, 91, 2, 5},
                 {"LAST.BIN", 0, 91, 2, 5},
                 {"FAR.DAT", 1, 185, 5, 1}};
    for (const auto& f : files) {
        s.WriteFile(f.name, std::string(f.size, 'm'));
        std::tm tm{};
        tm.tm_year = f.year;
        tm.tm_mon = f.month;
        tm.tm_mday = f.day;
        tm.tm_hour = 14;
        tm.tm_min = 7;
        tm.tm_sec = 37;
        tm.tm_isdst = -1;
        const utimbuf times{std::mktime(&tm), std::mktime(&tm)};
        utime(s.Path(f.name).c_str(), &times);
        EXPECT_EQ(qbtest::Mcopy(image, s.Path(f.name), std::string("::/") + f.name).exitCode, 0);
    }
    return image;
}

constexpr uint16_t Time(unsigned hour, unsigned minute, unsigned seconds = 0) {
    return uint16_t(hour << 11 | minute << 5 | seconds / 2);
}
constexpr uint16_t Date(unsigned year, unsigned month, unsigned day) {
    return uint16_t((year - 1980) << 9 | month << 5 | day);
}

// MIDDLE.DAT chosen: the second line of the list.
const std::string kMiddle = kStatus + "Down Enter \"g\" ";

TEST(FileStatus, ScreenAndChangesAsMtoolsReadsThem) {
    qbtest::Session s;
    const std::string image = MakeImage(s);
    ASSERT_EQ(fstest::RootEntry(qbtest::ReadBytes(image), "MIDDLE  DAT")->time, Time(14, 7, 36));
    // Read Only and Hidden on, Archive off; 01:30p on 07/04/03; "U".
    auto run = s.Run({"--drive", "A=" + image},
                     kMiddle +
                         "Snap SnapAttr Enter Down Enter Down Down Enter Down \"0130p\" "
                         "Down \"070403\" Snap \"u\" Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 3u);

    const qbtest::Screen& shown = run.screens[0];
    const std::string b16(16, ' ');
    const std::vector<std::string> expected = {
        "Quenbrix - File Status Service                          Volume Label=STATUS",
        qbtest::Glyphs(std::string(80, '\xC4')),
        "Path=A:\\*.*",
        "",
        "File=MIDDLE.DAT         Size =    1500 bytes",
        "                        #Clu =       2 clusters",
        "",
        "           Initial attributes shown indicate those in effect. To",
        "           change attributes, use the arrows (" + qbtest::Glyphs("\x18\x19") +
            ") to select an",
        "           attribute to change. ENTER (" + qbtest::Glyphs("\x11\xC4\xD9") +
            ") will change (toggle) that",
        "           attribute. Pressing \"U\" will update and make the changes",
        "           permanent. \"ESC\" will return without any change.",
        "",
        b16 + "Initial Attributes      New Attributes",
        "                 Read Only - OFF         Read Only - OFF",
        "                 Hidden    - OFF         Hidden    - OFF",
        "                 System    - OFF         System    - OFF",
        "                 Archive   - ON          Archive   - ON",
        "",
        b16 + "Initial Time/Date       New Time/Date",
        "                 02:07p                  02:07p",
        "                 03/05/91                03/05/91",
        "",
        "    \"U\" to update and make changes permanent. ESC to return without changes.",
        "                      " + qbtest::Glyphs("\x11\xC4\xC4") + " = prior entry  " +
            qbtest::Glyphs("\xC4\xC4\x10") + " = next entry",
    };
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(shown.Trimmed(row), expected[size_t(row)]) << "row " << row;
    ASSERT_TRUE(shown.hasAttrs());
    const uint8_t normal = shown.Attr(4, 0), bright = shown.Attr(23, 4);
    EXPECT_NE(bright, normal);
    for (int column : {0, 79}) EXPECT_EQ(shown.Attr(23, column), bright) << column;
    EXPECT_EQ(shown.Attr(24, 22), bright);
    EXPECT_NE(shown.Attr(14, 41), normal);  // Read Only highlighted
    EXPECT_EQ(shown.Attr(15, 41), normal);

    const qbtest::Screen& edited = run.screens[1];
    EXPECT_EQ(edited.Text(14, 41, 15), "Read Only - ON ");
    EXPECT_EQ(edited.Text(15, 41, 15), "Hidden    - ON ");
    EXPECT_EQ(edited.Text(17, 41, 15), "Archive   - OFF");
    EXPECT_EQ(edited.Text(14, 29, 3), "OFF");  // the initial values stay
    EXPECT_EQ(edited.Text(20, 17, 30), "02:07p                  01:30p");
    EXPECT_EQ(edited.Text(21, 17, 32), "03/05/91                07/04/03");
    // After "U" the written values are the initial ones.
    const qbtest::Screen& updated = run.screens[2];
    EXPECT_EQ(updated.Text(14, 17, 15), "Read Only - ON ");
    EXPECT_EQ(updated.Text(17, 17, 15), "Archive   - OFF");
    EXPECT_EQ(updated.Text(20, 17, 6), "01:30p");
    EXPECT_EQ(updated.Text(21, 17, 8), "07/04/03");

    const std::string flags = fstest::Mattrib(image, "::/MIDDLE.DAT");
    EXPECT_NE(flags.find('R'), std::string::npos) << flags;
    EXPECT_NE(flags.find('H'), std::string::npos) << flags;
    EXPECT_EQ(flags.find('A'), std::string::npos) << flags;
    EXPECT_EQ(flags.find('S'), std::string::npos) << flags;
    const std::vector<std::string> files = fstest::MdirFiles(image);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[1], "MIDDLE   DAT      1500 2003-07-04  13:30");
    EXPECT_EQ(files[0], "FIRST    TXT        10 1991-03-05  14:07");
    const auto entry = fstest::RootEntry(qbtest::ReadBytes(image), "MIDDLE  DAT");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->time, Time(13, 30));
    EXPECT_EQ(entry->date, Date(2003, 7, 4));
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0);
}

// What typing into the time or the date field does, and what "U" then
// writes.
struct Typed {
    const char* keys;  // from the Read Only item
    bool written;
    uint16_t time, date;  // the entry afterwards, when written
};

TEST(FileStatus, TimesAndDatesTyped) {
    const uint16_t storedDate = Date(1991, 3, 5);
    const Typed cases[] = {
        // Up reaches the date, Up again the time.
        {"Up Up \"1200a\" \"u\"", true, Time(0, 0), storedDate},
        {"Up Up \"1200p\" \"u\"", true, Time(12, 0), storedDate},
        {"Up Up \"0130p\" \"u\"", true, Time(13, 30), storedDate},
        {"Up Up \"1159a\" \"u\"", true, Time(11, 59), storedDate},
        // A date typed alone: the seconds of the stored time become 0.
        {"Up \"022984\" \"u\"", true, Time(14, 7), Date(1984, 2, 29)},
        {"Up \"022900\" \"u\"", true, Time(14, 7), Date(2000, 2, 29)},
        {"Up \"123179\" \"u\"", true, Time(14, 7), Date(2079, 12, 31)},
        {"Up \"010180\" \"u\"", true, Time(14, 7), Date(1980, 1, 1)},
        // Refused: the stored value comes back, so "U" then writes it (with
        // the seconds made 0, as for any typed field).
        {"Up \"022985\" \"u\"", true, Time(14, 7), storedDate},
        {"Up \"043185\" \"u\"", true, Time(14, 7), storedDate},
        {"Up \"001085\" \"u\"", true, Time(14, 7), storedDate},
        {"Up \"013285\" \"u\"", true, Time(14, 7), storedDate},
        {"Up Up \"1300p\" \"u\"", true, Time(14, 7), storedDate},
        {"Up Up \"1260a\" \"u\"", true, Time(14, 7), storedDate},
        // "U" runs the check first: 13:xx is refused and nothing is written.
        {"Up Up \"13\" \"u\" Esc", false, 0, 0},
    };
    qbtest::Session made;
    const std::vector<uint8_t> before = qbtest::ReadBytes(MakeImage(made));
    for (const Typed& c : cases) {
        SCOPED_TRACE(c.keys);
        qbtest::Session s;
        const std::string image = s.Path("a.img");
        qbtest::WriteBytes(image, before);
        auto run = s.Run({"--drive", "A=" + image}, kMiddle + c.keys + " Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        if (!c.written) {
            EXPECT_TRUE(qbtest::ReadBytes(image) == before);
            continue;
        }
        const auto entry = fstest::RootEntry(qbtest::ReadBytes(image), "MIDDLE  DAT");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->time, c.time);
        EXPECT_EQ(entry->date, c.date);
        EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0);
    }
}

// Two digits cannot tell 1985 from 2085: a date that was not typed into
// keeps its stored word when the time is written.
TEST(FileStatus, AnUntouchedDateKeepsItsYear) {
    qbtest::Session s;
    const std::string image = MakeImage(s);
    ASSERT_EQ(fstest::RootEntry(qbtest::ReadBytes(image), "FAR     DAT")->date, Date(2085, 6, 1));
    auto run =
        s.Run({"--drive", "A=" + image}, kStatus + "End Enter \"g\" Snap Up Up \"0900a\" \"u\"");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.screens[0].Text(21, 17, 8), "06/01/85");
    const auto entry = fstest::RootEntry(qbtest::ReadBytes(image), "FAR     DAT");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->time, Time(9, 0));
    EXPECT_EQ(entry->date, Date(2085, 6, 1));
}

// A refused field is put back at once; the shown year stays two digits.
TEST(FileStatus, ARefusedFieldShowsTheStoredValueAgain) {
    qbtest::Session s;
    const std::string image = MakeImage(s);
    auto run = s.Run({"--drive", "A=" + image},
                     kMiddle + "Up \"0230\" Snap \"85\" Snap Up \"1960p\" Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 3u);
    EXPECT_EQ(run.screens[0].Text(21, 41, 8), "02/30/91");
    EXPECT_EQ(run.screens[1].Text(21, 41, 8), "03/05/91");
    EXPECT_EQ(run.screens[2].Text(20, 41, 6), "02:07p");
}

// Edits not written are dropped by Prior and Next; toggling twice and "U"
// write the attributes back as they were, and nothing else.
TEST(FileStatus, PriorNextAndAnUnchangedUpdateLeaveTheDiskAsItWas) {
    qbtest::Session s;
    const std::string image = MakeImage(s);
    const std::vector<uint8_t> before = qbtest::ReadBytes(image);
    auto run = s.Run({"--drive", "A=" + image},
                     kMiddle +
                         "Enter Right Snap Left Snap Left Snap Left Snap Right Snap "
                         "Enter Enter \"u\" Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 6u);
    EXPECT_EQ(run.screens[0].Trimmed(4).substr(0, 13), "File=LAST.BIN");
    EXPECT_EQ(run.screens[0].Text(4, 24, 20), "Size =       0 bytes");
    EXPECT_EQ(run.screens[0].Text(5, 24, 23), "#Clu =       0 clusters");
    EXPECT_EQ(run.screens[1].Trimmed(4).substr(0, 15), "File=MIDDLE.DAT");
    EXPECT_EQ(run.screens[1].Text(14, 41, 15), "Read Only - OFF");  // the toggle is gone
    EXPECT_EQ(run.screens[2].Trimmed(4).substr(0, 14), "File=FIRST.TXT");
    EXPECT_EQ(run.screens[3].Trimmed(4).substr(0, 14), "File=FIRST.TXT");  // no prior entry
    EXPECT_EQ(run.screens[4].Trimmed(4).substr(0, 15), "File=MIDDLE.DAT");
    EXPECT_EQ(run.screens[5].Text(14, 17, 15), "Read Only - OFF");
    EXPECT_TRUE(qbtest::ReadBytes(image) == before);
}

}  // namespace
