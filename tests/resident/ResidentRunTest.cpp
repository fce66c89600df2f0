// The resident program as a user meets it: the real binary run headless
// with /R256, the command prompt it leaves behind, the hot key over it, and
// Quenbrix started again from the prompt.
#include <gtest/gtest.h>

#include <string>

#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

class ResidentRun : public ::testing::Test {
protected:
    void SetUp() override {
        a = session.Path("a.img");
        qbtest::WriteBaseImage(qbtest::Formatted("-F 12", 360, {{"HELLO.TXT", "Hello\r\n"}}), a);
    }
    qbtest::Result Run(const std::string& keys) {
        qbtest::Result run = session.Run({a, "/R256"}, keys);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run;
    }
    qbtest::Session session;
    std::string a;
};

bool IsMainMenu(const qbtest::Screen& screen) {
    return screen.Text(1, 32, 8) == "Quenbrix" && screen.Trimmed(20) == "End Quenbrix";
}

TEST_F(ResidentRun, HotKeyOverAHalfTypedCommandAndBack) {
    const qbtest::Result run =
        Run("\"DIR\" Snap Ctrl+Esc Snap Esc Snap \"n\" Ctrl+Esc Snap \" A:\" Enter Snap");
    ASSERT_EQ(run.screens.size(), 6u);
    const qbtest::Screen& prompt = run.screens[0];
    EXPECT_EQ(prompt.Trimmed(1), "Quenbrix R1.10 installed.");
    EXPECT_EQ(prompt.Trimmed(3), "A>DIR");
    EXPECT_TRUE(IsMainMenu(run.screens[1])) << run.screens[1].ToString();
    EXPECT_EQ(run.screens[2].Text(12, 32, 45), "Are you sure you want to exit Quenbrix? (Y/N)");
    // The hot key at the menu leaves without the question; the prompt is
    // back as it was, the half-typed line with it.
    EXPECT_EQ(run.screens[3].rows, prompt.rows) << run.screens[3].ToString();
    const qbtest::Screen& listing = run.screens[4];
    EXPECT_EQ(listing.Trimmed(3), "A>DIR A:");
    EXPECT_GE(listing.FindRow("HELLO    TXT"), 0) << listing.ToString();
    EXPECT_LT(listing.FindRow("Bad command"), 0) << listing.ToString();
}

TEST_F(ResidentRun, QuenbrixTypedAgainFindsTheResidentCopy) {
    const qbtest::Result run =
        Run("\"quenbrix /R256\" Enter Snap Enter Snap Esc \"y\" Snap Ctrl+Esc Snap Ctrl+Esc Snap");
    ASSERT_EQ(run.screens.size(), 6u);
    const qbtest::Screen& notice = run.screens[0];
    EXPECT_EQ(notice.Text(12, 16, 26), "Quenbrix already resident.") << notice.ToString();
    EXPECT_EQ(notice.Text(13, 16, 41), "Residency specification is being ignored.");
    EXPECT_EQ(notice.Text(15, 16, 25), "Press any key to continue");
    // The second copy runs normally: its End asks and leaves to the prompt.
    EXPECT_TRUE(IsMainMenu(run.screens[1])) << run.screens[1].ToString();
    EXPECT_EQ(run.screens[2].Trimmed(1), "A>");
    // The resident copy still pops up, and its hot key at the menu still
    // returns at once: its own state came through the second copy's run.
    EXPECT_TRUE(IsMainMenu(run.screens[3])) << run.screens[3].ToString();
    EXPECT_EQ(run.screens[4].rows, run.screens[2].rows) << run.screens[4].ToString();
}

TEST_F(ResidentRun, APollingProgramNeverSeesTheHotKey) {
    const qbtest::Result run =
        Run("\"KEYS\" Enter Early \"a\" Early Ctrl+Esc Snap Ctrl+Esc Early \"b\" Esc Snap");
    ASSERT_EQ(run.screens.size(), 3u);
    EXPECT_TRUE(IsMainMenu(run.screens[0])) << run.screens[0].ToString();
    const qbtest::Screen& keys = run.screens[1];
    const int first = keys.FindRow("Key 1E61 'a'");
    ASSERT_GE(first, 0) << keys.ToString();
    EXPECT_EQ(keys.Trimmed(first + 1), "Key 3062 'b'");
    EXPECT_EQ(keys.Trimmed(first + 2), "Esc: end of KEYS");
}

}  // namespace
