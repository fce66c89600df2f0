// Hard disks as users bring them, through the directory service of the real
// binary: a 100 MB FAT16 primary partition, and an extended partition with
// a 1 GB FAT16 logical drive and a FAT32 one. The FAT16 drives list as
// mtools reads them (free space of nine and ten digits included), the
// FAT32 drive is named in one line, a FAT larger than memory gets the
// message with the sizes, and nothing on the disk changes.
#include <gtest/gtest.h>

#include <sstream>

#include "support/BaseImages.h"
#include "support/Session.h"
#include "support/TempDir.h"

namespace {

qbtest::DiskRecipe UsersDisk() {
    qbtest::ImageRecipe c = qbtest::Formatted("-F 16 -n SYSTEM", 100 * 1024);
    c.directories = {"DOS", "GAMES"};
    c.files = {{"AUTOEXEC.BAT", "PATH C:\\DOS\r\n"}, {"CONFIG.SYS", "FILES=20\r\n"}};
    qbtest::ImageRecipe d = qbtest::Formatted("-F 16 -n DATA", 1024 * 1024);
    d.directories = {"WORK", "WORK/1991", "WORK/1992"};
    d.files = {{"README.TXT", std::string(40000, 'r')}, {"WORK/1991/LEDGER.DAT", "ledger"}};
    qbtest::DiskRecipe disk;
    disk.partitions = {{0x06, false, c, ""},
                       {0x0E, true, d, ""},
                       {0x0C, true, qbtest::Formatted("-F 32", 40000), ""}};
    return disk;
}

// The root's files as mdir lists them: "NAME    EXT" -> size, and the free
// bytes of its last line.
std::map<std::string, std::string> RootFiles(const std::string& volume, std::string* freeBytes) {
    std::map<std::string, std::string> files;
    std::istringstream lines(qbtest::Mdir(volume).output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("bytes free") != std::string::npos) {
            freeBytes->clear();
            for (char ch : line)
                if (isdigit(uint8_t(ch))) *freeBytes += ch;
        }
        if (line.size() < 24 || line[8] != ' ' || line.find("<DIR>") != std::string::npos ||
            line.find("bytes") != std::string::npos)
            continue;
        std::istringstream rest(line.substr(12));
        std::string size;
        rest >> size;
        files[line.substr(0, 8) + line.substr(9, 3)] = size;
    }
    return files;
}

// The listing of a root on screen against mdir: names, sizes and the
// totals line.
void ExpectListedAsMdir(const qbtest::Screen& sc, const std::string& volume, char letter) {
    SCOPED_TRACE(sc.ToString());
    std::string freeBytes;
    const std::map<std::string, std::string> expected = RootFiles(volume, &freeBytes);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(sc.Trimmed(2), std::string("Path=") + letter + ":\\*.*");
    uint64_t sum = 0;
    size_t row = 4;
    for (const auto& [key, size] : expected) {
        // mdir sorts nothing; the listing shows the directory's order. Find the row.
        int at = -1;
        for (int r = 4; r <= 20; ++r)
            if (sc.Text(r, 4, 8) + sc.Text(r, 13, 3) == key) at = r;
        ASSERT_NE(at, -1) << key;
        EXPECT_EQ(sc.Text(at, 17, 8), std::string(8 - size.size(), ' ') + size) << key;
        sum += std::stoull(size);
        ++row;
    }
    EXPECT_EQ(sc.Text(row, 4, 8), std::string(8, ' '));  // nothing more
    char totals[81];
    std::snprintf(totals, sizeof totals,
                  "     %3zu entries listed totaling  %8llu bytes. %s bytes available.",
                  expected.size(), static_cast<unsigned long long>(sum), freeBytes.c_str());
    EXPECT_EQ(sc.Trimmed(21), totals);
}

TEST(LargeDrives, ListLikeMdirAndOtherSystemsAreNamed) {
    const qbtest::DiskRecipe recipe = UsersDisk();
    qbtest::Session s;
    const std::string disk = s.Path("disk.img");
    qbtest::CopyBaseDisk(recipe, disk);
    const std::string c = qbtest::PartitionOf(disk, recipe, 0);
    const std::string d = qbtest::PartitionOf(disk, recipe, 1);
    const uint64_t fat32At = qbtest::PartitionOffset(recipe, 2);
    const std::vector<uint8_t> fat32Before = qbtest::ReadBytes(disk, fat32At, 40000 * 1024);

    // DIRECTORY, C: (the tree, then the root listed); D: likewise with the
    // tree snapped; E: named; back at the menu after a key.
    auto run = s.Run({disk},
                     "Enter Snap Enter Enter Snap Esc "
                     "Enter \"D\" Enter Snap Enter Snap Esc "
                     "Enter \"E\" Enter Snap Space Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.screens.size(), 7u) << run.Last().ToString();

    EXPECT_TRUE(run.screens[0].Contains("Valid letters are A thru E."))
        << run.screens[0].ToString();
    ExpectListedAsMdir(run.screens[1], c, 'C');
    EXPECT_EQ(run.screens[1].Text(0, 56, 19), "Volume Label=SYSTEM");

    const qbtest::Screen& tree = run.screens[2];
    EXPECT_TRUE(tree.Contains("WORK")) << tree.ToString();
    EXPECT_TRUE(tree.Contains("1991")) << tree.ToString();
    EXPECT_TRUE(tree.Contains("1992")) << tree.ToString();
    ExpectListedAsMdir(run.screens[3], d, 'D');

    EXPECT_EQ(run.screens[4].Trimmed(8),
              "          Drive E: holds a FAT32 volume, which Quenbrix does not read.");
    EXPECT_EQ(run.screens[5].Text(5, 0, 9), "DIRECTORY") << run.screens[5].ToString();

    // Listing reads only: both FAT16 volumes stay sound, the FAT32 one
    // keeps every byte.
    for (size_t i = 0; i < 2; ++i) {
        qbtest::ToolResult judged = qbtest::FsckVolumeAt(disk, qbtest::PartitionOffset(recipe, i));
        EXPECT_EQ(judged.exitCode, 0) << judged.output;
    }
    EXPECT_TRUE(qbtest::ReadBytes(disk, fat32At, 40000 * 1024) == fat32Before);
}

// A FAT of 256 sectors and a root of 32 do not fit in the memory left on a
// 192 KB machine: the message says how much is needed and how much is free,
// and the menu comes back.
TEST(LargeDrives, AFatLargerThanMemoryIsRefusedWithItsSize) {
    const qbtest::DiskRecipe recipe = UsersDisk();
    qbtest::Session s;
    const std::string disk = s.Path("disk.img");
    qbtest::CopyBaseDisk(recipe, disk);
    auto run = s.Run({"--memory", "192", disk}, "Enter \"D\" Enter Snap Space Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_EQ(run.screens.size(), 3u);
    const qbtest::Screen& refused = run.screens[0];
    EXPECT_EQ(refused.Trimmed(12), "          Not enough memory to handle requested disk.");
    EXPECT_EQ(refused.Text(13, 10, 46), "Its FAT and root directory need 147456 bytes; ")
        << refused.ToString();
    EXPECT_EQ(run.screens[1].Text(5, 0, 9), "DIRECTORY");
}

}  // namespace
