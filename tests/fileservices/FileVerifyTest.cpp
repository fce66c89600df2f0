// File verify run headless on marked files: the line of each file, the
// number of the first unreadable sector, the lines that scroll.
#include <gtest/gtest.h>

#include <string>

#include "support/DamagedImages.h"
#include "support/Session.h"

namespace {

// Main menu: VERIFY, FILE, drive A; in the root's list every file marked
// with the selection argument, then G.
constexpr char kVerifyAll[] =
    R"(Down Down Down Down Down Down Enter Enter "a" Enter F9 Enter Enter Enter "g" Snap)";

// A 360 KB diskette; the first file copied starts at sector 12, two
// sectors a cluster.
TEST(FileVerify, EachFileGetsItsLineAndABadSectorItsNumber) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    s.WriteFile("bad.bin", std::string(5000, 'b'));  // sectors 12 to 21
    s.WriteFile("empty.txt", "");
    s.WriteFile("two.bin", std::string(1024, 't'));  // a read of 0 bytes after two of 512
    ASSERT_EQ(qbtest::Mcopy(image, s.Path("bad.bin"), "::/BAD.BIN").exitCode, 0);
    ASSERT_EQ(qbtest::Mcopy(image, s.Path("empty.txt"), "::/EMPTY.TXT").exitCode, 0);
    ASSERT_EQ(qbtest::Mcopy(image, s.Path("two.bin"), "::/TWO.BIN").exitCode, 0);

    const qbtest::Result run = s.Run({"--drive", "A=" + image, "--bad-sector", "A:14"}, kVerifyAll);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const qbtest::Screen& screen = run.Last();
    SCOPED_TRACE(screen.ToString());
    EXPECT_EQ(screen.Trimmed(4), "BAD.BIN has an ERROR in logical sector 0000003");
    EXPECT_EQ(screen.Trimmed(5), "EMPTY.TXT verifies OK!");
    EXPECT_EQ(screen.Trimmed(6), "TWO.BIN verifies OK!");
    EXPECT_EQ(screen.Trimmed(24), "                Press any key to return");
}

TEST(FileVerify, MoreThanTwentyFilesScrollAndTheLastTwentyStay) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    std::vector<std::string> mcopy = {"mcopy", "-i", image};
    for (int i = 0; i < 25; ++i) {
        const std::string name = "F" + std::to_string(10 + i) + ".TXT";
        s.WriteFile(name, std::string(size_t(i * 100), 'x'));
        mcopy.push_back(s.Path(name));
    }
    mcopy.push_back("::/");
    ASSERT_EQ(qbtest::RunTool(mcopy).exitCode, 0);

    const qbtest::Result run = s.Run({"--drive", "A=" + image}, kVerifyAll);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const qbtest::Screen& screen = run.Last();
    SCOPED_TRACE(screen.ToString());
    for (int row = 4; row <= 23; ++row)
        EXPECT_EQ(screen.Trimmed(row), "F" + std::to_string(row + 11) + ".TXT verifies OK!");
}

// A damaged disk whose image ends inside A\A1\DEEP.TXT (1,500 bytes, two
// sectors a cluster): DOS fails to read it, the sector pass finds its
// third sector missing.
TEST(FileVerify, AFileCutShortByATruncatedImageNamesItsFirstMissingSector) {
    qbtest::Session s;
    qbtest::TempDir dir;
    const std::string image = qbtest::WriteDamaged(qbtest::Damage::TruncatedImage, dir);
    const qbtest::Result run =
        s.Run({"--drive", "C=" + image},
              R"(Down Down Down Down Down Down Enter Enter "c" Enter F10 Down Right Enter )"
              R"(F9 Enter Enter Enter "g" Snap)");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.Last().Trimmed(4), "DEEP.TXT has an ERROR in logical sector 0000003")
        << run.Last().ToString();
}

}  // namespace
