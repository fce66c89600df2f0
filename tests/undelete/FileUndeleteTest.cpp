// Files deleted by mtools brought back through the service as a user does
// it: the real program headless on the image, every image judged by
// fsck.fat, by mtools' reading of the file and by its FAT copies.
#include <gtest/gtest.h>

#include "UndeleteFixture.h"
#include "support/Session.h"

namespace {

using undeltest::kOpenFiles;

struct Judged {
    std::string content;  // as mtype reads it
    std::string fsck;     // "" when clean
    std::string copies;   // "" when all FAT copies are identical
};

Judged Judge(const std::string& image, const std::string& dosPath) {
    const std::vector<uint8_t> bytes = qbtest::ReadBytes(image);
    return {qbtest::Mtype(image, dosPath).output, undeltest::FsckReport(bytes),
            undeltest::FatCopiesDiffer(bytes)};
}

TEST(FileUndelete, AFileDeletedByMdelComesBackByteForByte) {
    // Three one-cluster files A, B, C; B deleted; then GONE.DAT, three
    // clusters, takes B's cluster and the two after C's; then it is
    // deleted. Its automatic chain must step over C's cluster.
    struct Case {
        const char* what;
        const char* mkfs;
        unsigned kilobytes;
    } cases[] = {
        {"FAT12, 360 KB", "-F 12", 360},
        {"FAT12, 1.2 MB, three FAT copies", "-F 12 -f 3", 1200},
        {"FAT16, 20 MB", "-F 16", 20480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::Session s;
        const qbtest::ImageRecipe recipe = qbtest::Formatted(
            c.mkfs, c.kilobytes, {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}});
        const uint32_t cluster = undeltest::ClusterBytes(qbtest::BaseImage(recipe));
        const std::string gone = undeltest::Tagged("GONE", 2 * cluster + cluster / 2);
        s.WriteFile("gone.dat", gone);
        const std::string image = s.Path("disk.img");
        qbtest::WriteBytes(image,
                           undeltest::Made(recipe, {{"mdel", "::/B.TXT"},
                                                    {"mcopy", s.Path("gone.dat") + " ::/GONE.DAT"},
                                                    {"mdel", "::/GONE.DAT"}}));

        // Mark, go, the lost "G", automatic recovery, a key, the list again.
        qbtest::Result run =
            s.Run({image}, kOpenFiles + R"(Snap Enter "G" "g" Enter F1 Snap Enter Snap Esc)");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ASSERT_GE(run.screens.size(), 3u);
        EXPECT_EQ(run.screens[0].Text(4, 4, 13), "?ONE     DAT@");
        EXPECT_EQ(run.screens[1].Trimmed(12),
                  "          File was successfully Undeleted - Press any key to continue");
        EXPECT_EQ(run.screens[2].Text(5, 13, 16), "No entries found");

        const Judged after = Judge(image, "::/GONE.DAT");
        EXPECT_EQ(undeltest::FirstDifference(after.content, gone), "");
        EXPECT_EQ(after.fsck, "");
        EXPECT_EQ(after.copies, "");
    }
}

TEST(FileUndelete, ManualRecoveryBringsBackAFileWhoseClustersWereApart) {
    // X, Y, Z of two clusters each; Y deleted; BIG (four clusters) takes
    // Y's two and the two after Z's; BIG and Z deleted. The automatic chain
    // would take Z's clusters; the user skips them.
    qbtest::Session s;
    const qbtest::ImageRecipe recipe = qbtest::Formatted("-F 12", 360,
                                                         {{"X.BIN", undeltest::Tagged("X", 2000)},
                                                          {"Y.BIN", undeltest::Tagged("Y", 2000)},
                                                          {"Z.BIN", undeltest::Tagged("Z", 2000)}});
    const std::string big = undeltest::Tagged("BIG", 4000);
    s.WriteFile("big.bin", big);
    const std::vector<uint8_t> disk =
        undeltest::Made(recipe, {{"mdel", "::/Y.BIN"},
                                 {"mcopy", s.Path("big.bin") + " ::/BIG.BIN"},
                                 {"mdel", "::/BIG.BIN ::/Z.BIN"}});
    struct Case {
        const char* what;
        const char* keys;  // on the manual screen, after two clusters were added
        std::string content;
    } cases[] = {
        // Saved by itself once the fourth cluster is added.
        {"the right four clusters", "F2 F2 F1 F1", big},
        // Saved with two of four: the size becomes two clusters.
        {"the first two, then saved", "F3", big.substr(0, 2048)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = s.Path("disk.img");
        qbtest::WriteBytes(image, disk);
        qbtest::Result run =
            s.Run({image}, kOpenFiles + R"(Enter "G" "b" Enter F2 Snap F1 F1 Snap )" + c.keys +
                               " Enter Esc");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ASSERT_GE(run.screens.size(), 2u);
        const qbtest::Screen& first = run.screens[0];
        EXPECT_EQ(first.Row(5), qbtest::Glyphs("\xD5" + std::string(78, '\xCD') + "\xB8"));
        EXPECT_EQ(first.Text(6, 0, 9), qbtest::Glyphs("\xB3"
                                                      "Cluster\xB3"));
        EXPECT_EQ(first.Text(6, 21, 17), "Data Display Area");
        EXPECT_EQ(first.Text(8, 2, 4), "   4");  // BIG's own start cluster is offered first
        EXPECT_EQ(first.Trimmed(21), "        0 out of    4 cluster(s) added to the file");
        EXPECT_EQ(first.Trimmed(23),
                  "     F1=Add to file and display next cluster, F2=Skip to next cluster");
        EXPECT_EQ(first.Trimmed(24), "     F3=Save file, ESC=Exit");
        // The cluster's first 160 bytes under View/Edit's dump heading.
        EXPECT_EQ(first.Text(9, 0, 12), "Displacement");
        EXPECT_EQ(first.Text(10, 0, 13), " 0000(0000)  ");
        EXPECT_EQ(first.Text(10, 63, 16), qbtest::Glyphs(big.substr(0, 16)));
        EXPECT_EQ(first.Text(19, 0, 13), " 0144(0090)  ");
        EXPECT_EQ(first.Text(19, 63, 16), qbtest::Glyphs(big.substr(144, 16)));
        // Two added: Z's first cluster is offered next.
        EXPECT_EQ(run.screens[1].Text(8, 2, 4), "   6");
        EXPECT_EQ(run.screens[1].Text(10, 63, 16), qbtest::Glyphs(undeltest::Tagged("Z", 16)));
        EXPECT_EQ(run.screens[1].Trimmed(21), "        2 out of    4 cluster(s) added to the file");

        const Judged after = Judge(image, "::/BIG.BIN");
        EXPECT_EQ(undeltest::FirstDifference(after.content, c.content), "");
        EXPECT_EQ(after.fsck, "");
        EXPECT_EQ(after.copies, "");
    }
}

}  // namespace
