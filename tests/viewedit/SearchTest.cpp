// Search as a user meets it: the real binary run headless on images made by
// mkfs.fat and mtools. Planted strings are found in either case, in hex and
// across a sector boundary (reported where they begin); "E" opens the
// editor on the match, and what it writes is judged by fsck.fat and mtools.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/BaseImages.h"
#include "support/DamagedImages.h"
#include "support/Session.h"

namespace {

using qbtest::Screen;

// Main menu: SEARCH, then FILE or DISK, then drive A (the default).
const std::string kSearchFile = "Down Down Down Enter Enter Enter ";
const std::string kSearchDisk = "Down Down Down Enter Down Enter Enter ";

// PLANT.TXT, 3,000 bytes of "." (relative sectors 0 to 5) holding "COPY" at
// 100, "Needle" from 2,046 (the last two bytes of relative sector 3 and the
// first four of sector 4) and "copy" at 2,990. On a fresh 360 KB diskette it
// is the only file: its sectors are logical sectors 12 to 17.
constexpr unsigned kFirstDataSector = 12;

std::string Planted() {
    std::string text(3000, '.');
    text.replace(100, 4, "COPY");
    text.replace(2046, 6, "Needle");
    text.replace(2990, 4, "copy");
    return text;
}

std::string Found(const Screen& screen) { return screen.Trimmed(16); }

class SearchTest : public ::testing::Test {
protected:
    qbtest::Session s;
    std::string image = s.Path("a.img");

    void SetUp() override {
        qbtest::WriteBaseImage(qbtest::Formatted("", 360, {{"PLANT.TXT", Planted()}}), image);
    }
    qbtest::Result Run(const std::string& keys, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--drive", "A=" + image};
        args.insert(args.end(), more.begin(), more.end());
        qbtest::Result r = s.Run(args, keys);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return r;
    }
    std::vector<uint8_t> Bytes() const { return qbtest::ReadBytes(image); }
};

TEST_F(SearchTest, FileSearchFindsEitherCaseAndNothingPastTheFilesEnd) {
    // The last sector's bytes after the file's end hold "copy" as well: they
    // are not the file's and are not searched.
    std::vector<uint8_t> bytes = Bytes();
    const size_t slack = (kFirstDataSector + 5) * 512 + (3000 % 512) + 10;
    std::copy_n("copy", 4, bytes.begin() + long(slack));
    qbtest::WriteBytes(image, bytes);

    const qbtest::Result r = Run(kSearchFile +
                                 "Enter \"G\" Snap \"Copy\" Enter Snap \"g\" Snap "
                                 "\"G\" Snap Enter Snap");
    ASSERT_GE(r.screens.size(), 5u);
    const Screen& entry = r.screens[0];
    EXPECT_EQ(entry.Trimmed(0),
              "Quenbrix - File Search Service                          "
              "Volume Label=None");
    EXPECT_EQ(entry.Trimmed(3), "File=PLANT.TXT");
    EXPECT_EQ(entry.Trimmed(5), "Please enter character string for which to scan below.");
    EXPECT_EQ(entry.Trimmed(23),
              " \xE2\x97\x84\xE2\x94\x80\xE2\x94\x98=begin search  F1=toggle "
              "entry mode  ESC=exit");
    EXPECT_EQ(Found(r.screens[1]), "Search argument found in relative sector 0000000");
    EXPECT_EQ(r.screens[1].Trimmed(17), "Press \"E\" to view/edit the sector or");
    EXPECT_EQ(r.screens[1].Trimmed(18), "      \"G\" to continue searching.");
    EXPECT_EQ(Found(r.screens[2]), "Search argument found in relative sector 0000005");
    EXPECT_EQ(Found(r.screens[3]), "Search complete.");
    EXPECT_EQ(r.screens[3].Trimmed(17), "Press any key to continue");
    EXPECT_NE(r.screens[4].FindRow("PLANT    TXT"), -1);  // back at the file list
}

TEST_F(SearchTest, HexArgumentAcrossASectorBoundaryOpensTheEditorOnTheMatch) {
    // "NEE" in hex finds "Nee" where it begins, in relative sector 3 at
    // offset 510: the editor shows the second half (it never starts beyond
    // 256) with the cursor on row 21, column 55, where "7" replaces the high
    // digit of the "N" (0x4E).
    const qbtest::Result r = Run(kSearchFile +
                                 "Enter \"G\" F1 \"4e4545\" Snap Enter Snap "
                                 "\"E\" \"7\" Snap F6 Enter Snap \"G\" Snap");
    ASSERT_GE(r.screens.size(), 5u);
    const Screen& entry = r.screens[0];
    EXPECT_EQ(entry.Text(14, 1, 8), "4E4545  ");
    EXPECT_EQ(entry.Text(9, 2, 6), "N E E ");
    EXPECT_EQ(entry.Text(13, 68, 9), "LENGTH:03");
    EXPECT_EQ(Found(r.screens[1]), "Search argument found in relative sector 0000003");
    const Screen& edit = r.screens[2];
    EXPECT_EQ(edit.Text(0, 0, 30), "Quenbrix - Sector Edit Service");
    EXPECT_EQ(edit.Text(3, 56, 7), "0000003");
    EXPECT_EQ(edit.Text(6, 1, 10), "0256(0100)");
    EXPECT_EQ(edit.Text(21, 52, 6), "2E 7E ");
    EXPECT_EQ(edit.Text(21, 77, 2), "~e");
    // F6: the entry screen and the report come back, the argument kept.
    EXPECT_EQ(Found(r.screens[3]), "Search argument found in relative sector 0000003");
    EXPECT_EQ(r.screens[3].Text(14, 1, 8), "4E4545  ");
    EXPECT_EQ(Found(r.screens[4]), "Search complete.");
}

TEST_F(SearchTest, DiskSearchEditsTheMatchThroughTheEditorAndGoesOnOverTheNewBytes) {
    // "needle" begins in logical sector 15 (the file's relative sector 3);
    // "41" on its first byte makes it "Aeedle", which the search, going on
    // after the match's first byte, no longer finds.
    const std::vector<uint8_t> before = Bytes();
    const qbtest::Result r =
        Run(kSearchDisk + "\"needle\" Enter Snap \"e\" \"41\" F5 Enter Snap \"G\" Snap");
    ASSERT_GE(r.screens.size(), 3u);
    EXPECT_EQ(r.screens[0].Trimmed(0), "Quenbrix - Disk Search Service");
    EXPECT_EQ(Found(r.screens[0]), "Search argument found in relative sector 0000015");
    EXPECT_EQ(Found(r.screens[1]), "Search argument found in relative sector 0000015");
    EXPECT_EQ(Found(r.screens[2]), "Search complete.");

    std::vector<uint8_t> expected = before;
    expected[(kFirstDataSector + 3) * 512 + 510] = 'A';
    EXPECT_TRUE(Bytes() == expected) << "bytes other than the one typed changed";
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0) << qbtest::FsckFat(image).output;
    std::string text = Planted();
    text[2046] = 'A';
    EXPECT_EQ(qbtest::Mtype(image, "::PLANT.TXT").output, text);
}

TEST_F(SearchTest, ArgumentEntryInBothAreas) {
    struct Case {
        const char* what;
        std::string keys;
        std::string hex;     // row 14, columns 1 to 10
        std::string length;  // row 13, column 75
    } cases[] = {
        {"one hex digit is no byte yet", "F1 \"4\" Enter", "          ", "00"},
        {"two hex digits", "F1 \"41\"", "41        ", "01"},
        {"right at the end adds a blank", "\"abc\" Right", "61626320  ", "04"},
        {"backspace in characters", "\"abcd\" Left Left Backspace", "616364    ", "03"},
        {"backspace on a hex byte", "\"abc\" F1 Left Left Backspace", "6163      ", "02"},
        {"right in hex enters a 0", "F1 \"41\" Right Right", "4100      ", "02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qbtest::Result r = Run(kSearchDisk + c.keys + " Snap");
        ASSERT_GE(r.screens.size(), 1u);
        const Screen& screen = r.screens[0];
        EXPECT_EQ(screen.Trimmed(5), "Please enter character string for which to scan below.");
        EXPECT_EQ(screen.Text(14, 1, 10), c.hex) << screen.ToString();
        EXPECT_EQ(screen.Text(13, 75, 2), c.length);
    }
}

TEST_F(SearchTest, ReadErrorsOfferRetryAndIgnoreAndEscStopsTheRun) {
    // Sector 20 is bad: Retry fails again, Ignore searches on.
    qbtest::Result r =
        Run(kSearchDisk + "\"zzq\" Enter Snap \"r\" Snap \"I\" Snap", {"--bad-sector", "A:20"});
    ASSERT_GE(r.screens.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(r.screens[size_t(i)].Trimmed(16), "Searching sector 0000020");
        EXPECT_EQ(r.screens[size_t(i)].Trimmed(17), "Read error reading the above sector.");
        EXPECT_EQ(r.screens[size_t(i)].Trimmed(18),
                  "Press Esc to end, \"R\" to retry or \"I\" to ignore.");
    }
    EXPECT_EQ(Found(r.screens[2]), "The search argument WAS NOT found");
    // ESC at the prompt ends the run; so does ESC typed while sectors are
    // searched, "Search complete." once a match was reported.
    r = Run(kSearchDisk + "\"zzq\" Enter Esc Snap", {"--bad-sector", "A:20"});
    EXPECT_EQ(Found(r.screens[0]), "The search argument WAS NOT found");
    r = Run(kSearchDisk + "\"COPY\" Enter \"G\" Early Esc Snap");
    EXPECT_EQ(Found(r.screens[0]), "Search complete.");
}

// The search takes read errors without the error box only while it runs:
// the next service meets the same bad sector (the root's first) with it.
TEST_F(SearchTest, ReadErrorsGetTheErrorBoxAgainOnceTheSearchHasEnded) {
    const qbtest::Result r =
        Run(kSearchDisk + "\"zzq\" Enter Snap \"I\" Enter Up Up Up Enter Enter Snap",
            {"--bad-sector", "A:5"});
    ASSERT_GE(r.screens.size(), 2u);
    EXPECT_EQ(r.screens[0].Trimmed(16), "Searching sector 0000005");
    EXPECT_EQ(r.screens[0].Trimmed(17), "Read error reading the above sector.");
    SCOPED_TRACE(r.screens[1].ToString());
    EXPECT_EQ(r.screens[1].Text(22, 16, 24), "Bad CRC on diskette read");
    EXPECT_TRUE(r.screens[1].Contains("Enter ESC to return to main menu"));
}

TEST_F(SearchTest, FilesWithoutSectorsOrWithShortChainsAndSkippedFiles) {
    // Three marked files: ESC at the argument of the first skips it, the
    // argument is asked for the second and serves the third without a
    // question.
    std::filesystem::remove(image);
    qbtest::WriteBaseImage(qbtest::Formatted("", 360,
                                             {{"ONE.TXT", "one copy"},
                                              {"EMPTY.TXT", ""},
                                              {"THREE.TXT", std::string(700, '.') + "COPY"}}),
                           image);
    qbtest::Result r = Run(kSearchFile +
                           "Enter Down Enter Down Enter \"G\" Snap Esc Snap "
                           "\"copy\" Enter Snap \"G\" Snap");
    ASSERT_GE(r.screens.size(), 4u);
    EXPECT_EQ(r.screens[0].Trimmed(3), "File=ONE.TXT");
    EXPECT_EQ(r.screens[1].Trimmed(3), "File=EMPTY.TXT");
    EXPECT_EQ(r.screens[2].Trimmed(3), "File=THREE.TXT");
    EXPECT_EQ(Found(r.screens[2]), "Search argument found in relative sector 0000001");
    EXPECT_EQ(Found(r.screens[3]), "Search complete.");

    // A chain that ends early or meets a bad cluster: what it reaches is
    // searched, the user is told, and nothing beyond it is read.
    for (qbtest::Damage damage :
         {qbtest::Damage::FileChainEndsEarly, qbtest::Damage::FileChainMeetsBadCluster}) {
        const qbtest::DamagedImage d = qbtest::Damaged(damage);
        SCOPED_TRACE(d.name);
        qbtest::WriteBytes(image, d.bytes);
        // The chooser first (ENTER keeps the root), then ROOT.TXT.
        r = Run(kSearchFile + "Enter Enter \"G\" \"zq\" Enter Snap");
        ASSERT_GE(r.screens.size(), 1u);
        EXPECT_EQ(r.screens[0].Trimmed(19),
                  "This file's cluster chain ends early: its last "
                  "sectors were not searched.")
            << r.screens[0].ToString();
        EXPECT_TRUE(Bytes() == d.bytes);
    }
}

}  // namespace
