// The volume label changed headless as a user changes it, judged by
// `mlabel -s` and fsck.fat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

// Main menu: RENAME, DISK, drive A.
constexpr char kLabelA[] = R"(Down Down Down Down Enter Down Enter "a" Enter )";

std::string Label(const std::string& image) {
    return qbtest::RunTool({"mlabel", "-s", "-i", image, "::"}).output;
}

TEST(VolumeLabel, NewChangedBlankedAndKeptLabels) {
    struct Case {
        const char* what;
        const char* oldLabel;  // mkfs.fat -n, "" for none
        std::vector<std::string> options;
        const char* keys;      // in the label field
        const char* shownOld;  // row 7 from column 21
        const char* mlabel;    // what mlabel -s says afterwards
    };
    const Case cases[] = {
        {"new, typed in lower case",
         "",
         {},
         R"("work" Enter)",
         "None       ",
         " Volume label is WORK       \n"},
        {"blanks inside the name",
         "",
         {},
         R"("my disk  x" Enter)",
         "None       ",
         " Volume label is MY DISK  X \n"},
        {"replaced", "OLD", {}, R"("new" Enter)", "OLD        ", " Volume label is NEW        \n"},
        {"blanked", "OLD", {}, R"("           " Enter)", "OLD        ", " Volume has no label\n"},
        {"ESC after typing",
         "OLD",
         {},
         R"("new" Esc)",
         "OLD        ",
         " Volume label is OLD        \n"},
        {"under DOS 2.0",
         "",
         {"--dos", "2.0"},
         R"("two" Enter)",
         "None       ",
         " Volume label is TWO        \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::Session s;
        const std::string image = s.Path("a.img");
        std::vector<std::string> mkfs;
        if (*c.oldLabel) mkfs = {"-n", c.oldLabel};
        ASSERT_EQ(qbtest::MkfsFat(image, 360, mkfs).exitCode, 0);
        std::vector<std::string> args = {"--drive", "A=" + image};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const qbtest::Result run = s.Run(args, kLabelA + std::string("Snap ") + c.keys);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.screens[0].Text(7, 0, 32), std::string("Current volume label=") + c.shownOld);
        EXPECT_EQ(Label(image), c.mlabel);
        const qbtest::ToolResult fsck = qbtest::FsckFat(image);
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    }
}

// The old entry is removed in its root sector, then DOS makes the new one:
// a stop after any sector write leaves the old label, none, or the new.
TEST(VolumeLabel, APowerCutLeavesTheOldLabelNoneOrTheNew) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360, {"-n", "OLD"}).exitCode, 0);
    qbtest::PowerCutPlan plan;
    plan.images = {image};
    plan.args = {"--drive", "A={0}"};
    plan.keys = kLabelA + std::string(R"("new" Enter)");
    // The boot sector keeps a copy of the label: between the writes of the
    // root sector and of the boot sector the two differ, which fsck.fat
    // mends from the root's entry (the label DOS and mtools read).
    plan.alsoAllowed = {
        R"(Label in boot sector is '.*', but there is no volume label in root directory\.)",
        R"(Volume label '.*' stored in root directory and label '.*' stored in boot sector and different\.)",
        R"(  Auto-(removing|copying) (volume )?label (from|to) .*\.)"};
    const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
        const std::string label = Label(run.images[0]);
        if (run.completed) {
            EXPECT_EQ(label, " Volume label is NEW        \n");
            return;
        }
        EXPECT_TRUE(label == " Volume label is OLD        \n" ||
                    label == " Volume has no label\n" || label == " Volume label is NEW        \n")
            << "cut " << run.cut << ": " << label;
    });
    EXPECT_GE(writes, 2u);
}

}  // namespace
