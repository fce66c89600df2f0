// Recoveries stopped by the power switch after each sector write in turn:
// every image left is sound for fsck.fat (lost clusters and FAT copies that
// differ are all it may find), and the entry is either still deleted or
// back whole.
#include <gtest/gtest.h>

#include "UndeleteFixture.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

using undeltest::kOpenFiles;
using undeltest::kOpenSubdirectories;

TEST(UndeletePowerCuts, AFileRecoveryStoppedAtEveryWriteLeavesASoundDisk) {
    // A 360 KB diskette: FILL.BIN holds clusters 2 to 337, GONE.DAT (deleted)
    // 338 to 342, so its chain runs across the end of the first FAT sector
    // (entry 341 straddles it): a cut between the two sectors leaves half a
    // chain in the first copy.
    qbtest::Session s;
    const std::string gone = undeltest::Tagged("GONE", 4700);
    s.WriteFile("gone.dat", gone);
    const std::string image = s.Path("disk.img");
    qbtest::WriteBytes(
        image, undeltest::Made(
                   qbtest::Formatted("-F 12", 360, {{"FILL.BIN", std::string(336 * 1024, 'f')}}),
                   {{"mcopy", s.Path("gone.dat") + " ::/GONE.DAT"}, {"mdel", "::/GONE.DAT"}}));
    ASSERT_EQ(qbtest::RunTool({"mshowfat", "-i", image, "::/FILL.BIN"}).output,
              "::/FILL.BIN <2-337>\n");

    qbtest::PowerCutPlan plan;
    plan.images = {image};
    plan.args = {"{0}"};
    plan.keys = kOpenFiles + R"(Enter "G" "g" Enter F1 Enter Esc)";
    std::vector<bool> back;  // per cut
    const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
        qbtest::ToolResult read = qbtest::Mtype(run.images[0], "::/GONE.DAT");
        back.push_back(read.exitCode == 0);
        if (read.exitCode == 0) {
            EXPECT_EQ(undeltest::FirstDifference(read.output, gone), "") << "cut " << run.cut;
        }
        if (run.completed) {
            EXPECT_EQ(undeltest::FatCopiesDiffer(qbtest::ReadBytes(run.images[0])), "");
        }
    });
    // Both FAT copies (two sectors each), then the directory sector: only
    // the last write brings the file back.
    ASSERT_EQ(writes, 5u);
    EXPECT_EQ(back, (std::vector<bool>{false, false, false, false, true, true}));
}

TEST(UndeletePowerCuts, ADirectoryRecoveryStoppedAtEveryWriteLeavesASoundDisk) {
    qbtest::Session s;
    qbtest::ImageRecipe recipe = qbtest::Formatted("-F 12", 360);
    recipe.directories = {"KEEP", "SAVED"};
    recipe.files = {{"SAVED/INSIDE.TXT", "inside"}};
    const std::string image = s.Path("disk.img");
    qbtest::WriteBytes(image, undeltest::Made(recipe, {{"mdeltree", "::/SAVED"}}));

    qbtest::PowerCutPlan plan;
    plan.images = {image};
    plan.args = {"{0}"};
    plan.keys = kOpenSubdirectories + R"(Enter Enter "G" "s" Enter Enter)";
    std::vector<bool> back;  // per cut
    const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
        back.push_back(qbtest::Mdir(run.images[0], "::/SAVED").exitCode == 0);
    });
    ASSERT_EQ(writes, 5u);
    EXPECT_EQ(back, (std::vector<bool>{false, false, false, false, true, true}));
}

}  // namespace
