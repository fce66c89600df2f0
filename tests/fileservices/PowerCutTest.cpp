// Delete, rename and status write through DOS; a power cut after any one
// of their sector writes must leave a disk that fsck.fat accepts and every
// file either whole under one of its names or gone.
#include <gtest/gtest.h>

#include <functional>

#include "FileServices.h"
#include "support/BaseImages.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

// A.TXT, RO.TXT read-only, HID.SYS (three clusters) hidden and system,
// KEEP.DAT, and SUB so that the chooser shows the tree (ENTER takes the
// root).
std::string MakeImage(const qbtest::Session& s) {
    // The image lives inside the session's directory, so each case's fresh Session gets its own
    // copy.
    const std::string image = s.Path("base.img");
    qbtest::ImageRecipe r = qbtest::Formatted("-n CUTS", 360,
                                              {{"A.TXT", "aaaa"},
                                               {"RO.TXT", "read only"},
                                               {"HID.SYS", std::string(1500, 'h')},
                                               {"KEEP.DAT", "keep"}});
    r.directories = {"SUB"};
    qbtest::WriteBaseImage(r, image);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void and this one returns the path.
    EXPECT_TRUE(fstest::SetAttrib(image, {"+r"}, "::/RO.TXT"));
    EXPECT_TRUE(fstest::SetAttrib(image, {"+h", "+s"}, "::/HID.SYS"));
    return image;
}

// The content of a file, or nullopt when mtools finds no such file.
std::optional<std::string> Content(const std::string& image, const std::string& path) {
    const qbtest::ToolResult r = qbtest::Mtype(image, path);
    // Any nonzero exit from mtype counts as absent, so an unreadable file is also treated as gone.
    if (r.exitCode != 0) return std::nullopt;
    return r.output;
}

TEST(FileServicesPowerCut, EveryStopLeavesFilesWholeOrGone) {
    const struct {
        const char* what;
        std::string keys;
        // Called once for every stopped run, with completed true only when the key script ran to
        // its end.
        std::function<void(const std::string& image, bool completed)> check;
    } cases[] = {
        {"delete of three marked files, read-only and hidden among them",
         fstest::kDelete + "Enter Enter Down Enter Down Enter \"g\" \"y\" Esc",
         [](const std::string& image, bool completed) {
             const std::pair<const char*, std::string> files[] = {
                 {"::/A.TXT", "aaaa"},
                 {"::/RO.TXT", "read only"},
                 {"::/HID.SYS", std::string(1500, 'h')}};
             for (const auto& [path, content] : files) {
                 const auto now = Content(image, path);
                 // Once the run has completed, all three marked files must be gone.
                 if (completed) {
                     EXPECT_FALSE(now) << path;
                 }
                 // Before completion a file may still exist, but then it must be whole. This lets
                 // some files already be deleted while others are not yet.
                 if (now) {
                     EXPECT_EQ(*now, content) << path;
                 }
             }
             // KEEP.DAT was never marked, so it must survive every cut unchanged.
             EXPECT_EQ(Content(image, "::/KEEP.DAT"), "keep");
         }},
        {"rename of A.TXT to NEW.TXT",
         fstest::kRename + "Enter Enter \"g\" \"NEW\" Enter Enter \"y\" Esc",
         [](const std::string& image, bool completed) {
             const auto old = Content(image, "::/A.TXT"), renamed = Content(image, "::/NEW.TXT");
             // At every stop exactly one of A.TXT and NEW.TXT must exist; both or neither fails.
             EXPECT_NE(bool(old), bool(renamed)) << "exactly one of the two names";
             if (completed) {
                 EXPECT_TRUE(renamed);
             }
             // Whichever name holds the file must give its full content. If both were missing, ""
             // would also fail here.
             EXPECT_EQ(old ? *old : renamed.value_or(""), "aaaa");
         }},
        {"status: read-only off, time and date typed",
         fstest::kStatus + "Enter Down Enter \"g\" Enter Up Up \"0130p\" Down \"070403\" \"u\" Esc",
         [](const std::string& image, bool completed) {
             EXPECT_EQ(Content(image, "::/RO.TXT"), "read only");
             // A cut may fall before or between the attribute and time writes. So only the content
             // is required at every stop, and the new values only when the run completed.
             if (!completed) return;
             EXPECT_EQ(fstest::Mattrib(image, "::/RO.TXT").find('R'), std::string::npos);
             const auto entry = fstest::RootEntry(qbtest::ReadBytes(image), "RO      TXT");
             ASSERT_TRUE(entry);
             // "070403" is 07/04/03 and "0130p" is 13:30. The date word is (23 << 9) | (7 << 5) |
             // 4 = 12004, and the time word is 13 << 11 | 30 << 5 = 27584, with seconds 0.
             EXPECT_EQ(entry->date, (2003 - 1980) << 9 | 7 << 5 | 4);
             EXPECT_EQ(entry->time, 13 << 11 | 30 << 5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh session per case keeps one case's image and printer output from reaching the
        // next.
        qbtest::Session s;
        qbtest::PowerCutPlan plan;
        plan.images = {MakeImage(s)};
        plan.args = {"--drive", "A={0}"};
        plan.keys = c.keys;
        const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
            // The cut number in the trace tells which stop failed.
            SCOPED_TRACE("cut " + std::to_string(run.cut));
            c.check(run.images[0], run.completed);
        });
        // A sweep that saw no writes would check nothing, so at least one write must have been
        // reached.
        EXPECT_GT(writes, 0u);
    }
}

}  // namespace
