// Sub-directories removed by mtools (mdeltree) brought back through the
// service, headless: the directory comes back with its first cluster, the
// next service's tree shows it, and its deleted files can then be brought
// back in turn. A directory whose first cluster no longer begins it is
// refused and nothing is written.
#include <gtest/gtest.h>

#include "UndeleteFixture.h"
#include "support/Session.h"

namespace {

using undeltest::kOpenFiles;
using undeltest::kOpenSubdirectories;

// From the undelete service back on the main menu to the directory
// service's tree of the same drive.
const std::string kDirectoryService = "Up Up Up Up Up Up Up Up Enter Enter ";

TEST(SubdirectoryUndelete, ADirectoryRemovedByMdeltreeComesBackAndThenItsFiles) {
    const std::string inside = undeltest::Tagged("INSIDE", 3000);
    struct Case {
        const char* what;
        std::vector<std::string> directories;
        std::string saved;     // the directory's path, mtools form
        std::string toParent;  // chooser keys from the root to its parent
        std::string toSaved;   // ... and to the directory itself once back
        int files = 0;         // small files made in it after INSIDE.TXT
    } cases[] = {
        {"in the root", {"KEEP", "SAVED"}, "SAVED", "", "Down Down "},
        {"in a sub-directory", {"P", "P/SAVED"}, "P/SAVED", "Down ", "Down Right "},
        // 72 entries: three clusters of 32; only the first comes back.
        {"grown to three clusters", {"KEEP", "SAVED"}, "SAVED", "", "Down Down ", 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::Session s;
        qbtest::ImageRecipe recipe = qbtest::Formatted("-F 12", 360);
        recipe.directories = c.directories;
        recipe.files = {{c.saved + "/INSIDE.TXT", inside}};
        for (int i = 0; i < c.files; ++i)
            recipe.files.push_back({c.saved + "/F" + std::to_string(i) + ".TXT", "f"});
        const std::string image = s.Path("disk.img");
        qbtest::WriteBytes(image, undeltest::Made(recipe, {{"mdeltree", "::/" + c.saved}}));

        qbtest::Result run =
            s.Run({image}, kOpenSubdirectories + c.toParent +
                               R"(Enter Snap Enter "G" "s" Enter Snap Enter Snap )" +
                               kDirectoryService + "Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ASSERT_EQ(run.screens.size(), 5u);
        EXPECT_EQ(run.screens[0].Text(4, 4, 13), "?AVED       @");
        EXPECT_EQ(run.screens[1].Trimmed(12), "          Sub-Directory successfully undeleted");
        EXPECT_EQ(run.screens[1].Trimmed(13), "          Press any key to continue");
        // The service ended after one directory; the next one sees it.
        EXPECT_NE(run.screens[2].FindRow("UNDELETE"), -1) << run.screens[2].ToString();
        EXPECT_NE(run.screens[3].FindRow("SAVED"), -1) << run.screens[3].ToString();

        std::vector<uint8_t> bytes = qbtest::ReadBytes(image);
        EXPECT_EQ(undeltest::FsckReport(bytes), "");
        EXPECT_EQ(undeltest::FatCopiesDiffer(bytes), "");
        const std::string chain =
            qbtest::RunTool({"mshowfat", "-i", image, "::/" + c.saved}).output;
        EXPECT_EQ(chain.find('-'), std::string::npos) << "one cluster only: " << chain;
        const std::string listing = qbtest::Mdir(image, "::/" + c.saved).output;
        EXPECT_NE(listing.find(".            <DIR>"), std::string::npos) << listing;
        EXPECT_NE(listing.find("..           <DIR>"), std::string::npos) << listing;

        // Its file, the next time round.
        run = s.Run({image}, kOpenFiles + c.toSaved + R"(Enter Enter "G" "i" Enter F1 Enter Esc)");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(undeltest::FirstDifference(
                      qbtest::Mtype(image, "::/" + c.saved + "/INSIDE.TXT").output, inside),
                  "");
        bytes = qbtest::ReadBytes(image);
        EXPECT_EQ(undeltest::FsckReport(bytes), "");
        EXPECT_EQ(undeltest::FatCopiesDiffer(bytes), "");
    }
}

TEST(SubdirectoryUndelete, RefusedWhenItsFirstClusterNoLongerBeginsIt) {
    // P\D removed; F.TXT (in the root) then takes D's cluster.
    struct Case {
        const char* what;
        bool freedAgain;  // F.TXT deleted as well: the cluster is free but holds F's data
        const char* mark;
    } cases[] = {
        {"its cluster taken by a file", false, " "},
        {"its cluster overwritten and free again", true, "@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::Session s;
        qbtest::ImageRecipe recipe = qbtest::Formatted("-F 12", 360);
        recipe.directories = {"P", "P/D"};
        s.WriteFile("f.txt", undeltest::Tagged("F", 900));
        std::vector<std::pair<std::string, std::string>> commands = {
            {"mdeltree", "::/P/D"}, {"mcopy", s.Path("f.txt") + " ::/F.TXT"}};
        if (c.freedAgain) commands.push_back({"mdel", "::/F.TXT"});
        const std::string image = s.Path("disk.img");
        const std::vector<uint8_t> before = undeltest::Made(recipe, commands);
        qbtest::WriteBytes(image, before);

        qbtest::Result run =
            s.Run({image},
                  kOpenSubdirectories + R"(Down Enter Snap Enter "G" "d" Enter Snap Enter Snap)");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ASSERT_EQ(run.screens.size(), 4u);
        EXPECT_EQ(run.screens[0].Text(4, 4, 13), std::string("?           ") + c.mark);
        EXPECT_EQ(run.screens[1].Trimmed(12), "          Sub-Directory recovery unsuccessful");
        EXPECT_EQ(run.screens[1].Trimmed(13), "          Press any key to continue");
        EXPECT_NE(run.screens[2].FindRow("UNDELETE"), -1) << run.screens[2].ToString();
        EXPECT_EQ(qbtest::ReadBytes(image), before);
    }
}

}  // namespace
