// The Rename service as a user meets it, headless on images made by
// mkfs.fat and mtools and judged by them afterwards.
#include <gtest/gtest.h>

#include "FileServices.h"
#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

using fstest::kRename;

std::string MakeImage(const qbtest::Session& s) {
    // The four files hold 1 to 4 bytes, so the sizes in the mdir listing show which data each name
    // now holds.
    const std::string image = s.Path("a.img");
    qbtest::WriteBaseImage(
        qbtest::Formatted("-n RENAMING", 360,
                          {{"A.TXT", "a"}, {"B.TXT", "bb"}, {"C.TXT", "ccc"}, {"D.TXT", "dddd"}}),
        image);
    return image;
}

TEST(FileRename, ThreeMarkedTheSecondBypassed) {
    qbtest::Session s;
    const std::string image = MakeImage(s);
    // A, B and C are marked. A becomes "one". B is bypassed with "b". C gets THREE, and "X" typed
    // into the Ext field overwrites only its first letter, so TXT becomes XXT.
    auto run = s.Run({"--drive", "A=" + image},
                     kRename +
                         "Enter Down Enter Down Enter \"g\" Snap SnapAttr \"one\" Enter Enter Snap "
                         "\"y\" Enter Enter \"b\" \"THREE\" Enter \"X\" Enter \"y\" Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 3u);

    const qbtest::Screen& entry = run.screens[0];
    EXPECT_EQ(entry.Trimmed(0),
              "Quenbrix - File Rename Service                          Volume Label=RENAMING");
    EXPECT_EQ(entry.Trimmed(2), "Path=A:\\*.*");
    // Only the rows checked below carry text on the entry screen; the rest must be blank.
    for (int row : {3, 4, 5, 7, 10, 11, 14}) EXPECT_EQ(entry.Trimmed(row), "") << row;
    EXPECT_EQ(entry.Trimmed(6), "A       .TXT is being renamed");
    EXPECT_EQ(entry.Trimmed(8), "Please enter the new file and extension names");
    EXPECT_EQ(entry.Trimmed(9), "(ESC will end)");
    // The Name field is padded to eight characters and the Ext field to three.
    EXPECT_EQ(entry.Trimmed(12), "                 Name=[A       ]");
    EXPECT_EQ(entry.Trimmed(13), "                 Ext =[TXT]");

    const qbtest::Screen& confirm = run.screens[1];
    for (int row : {6, 8, 9, 11}) EXPECT_EQ(confirm.Trimmed(row), "") << row;
    // The lowercase "one" that was typed shows up in capitals.
    EXPECT_EQ(confirm.Trimmed(10), "A       .TXT is to be RENAMED to ONE     .TXT");
    EXPECT_EQ(confirm.Trimmed(12), "Please confirm. \"Y\" to RENAME");
    EXPECT_EQ(confirm.Trimmed(13), "                \"N\" to reenter");
    EXPECT_EQ(confirm.Trimmed(14), "                \"B\" to bypass");
    EXPECT_EQ(confirm.Trimmed(15), "                ESC to return");

    // The list shows the new names in the places of the old ones.
    const qbtest::Screen& list = run.screens[2];
    EXPECT_EQ(list.Text(4, 4, 12), "ONE      TXT") << list.ToString();
    EXPECT_EQ(list.Text(5, 4, 12), "B        TXT");
    // Here the one typed letter replaced the first of the three, giving XXT.
    EXPECT_EQ(list.Text(6, 4, 12), "THREE    XXT");
    EXPECT_EQ(list.Text(7, 4, 12), "D        TXT");
    // D.TXT was never marked. So only the first three rows are checked, each by its name and its
    // size.
    const std::vector<std::string> files = fstest::MdirFiles(image);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].substr(0, 22), "ONE      TXT         1");
    EXPECT_EQ(files[1].substr(0, 22), "B        TXT         2");
    EXPECT_EQ(files[2].substr(0, 22), "THREE    XXT         3");
    // fsck.fat must accept the directory after the renames.
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0);
}

// A name that exists is refused and asked for again; "N" at the
// confirmation starts again from the old name; ESC ends the cycle and the
// disk is as it was.
TEST(FileRename, RefusedReenteredAndEnded) {
    qbtest::Session s;
    const std::string image = MakeImage(s);
    // This snapshot lets the test prove that the refused attempt and the ended cycle wrote
    // nothing.
    const std::vector<uint8_t> before = qbtest::ReadBytes(image);
    // A and B are marked and A is given the name B, which already exists. "x" dismisses the
    // refusal. ZZ is then typed and rejected with "n", and Esc ends the cycle before B is reached.
    auto run = s.Run({"--drive", "A=" + image},
                     kRename +
                         "Enter Down Enter \"g\" \"B\" Enter Enter \"y\" Snap SnapAttr \"x\" Snap "
                         "\"ZZ\" Enter Enter \"n\" Snap Esc Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 4u);

    const qbtest::Screen& refused = run.screens[0];
    EXPECT_EQ(refused.Trimmed(10), "A       .TXT is to be RENAMED to B       .TXT");
    for (int row : {11, 12, 13}) EXPECT_EQ(refused.Trimmed(row), "") << row;
    EXPECT_EQ(refused.Trimmed(14), "File WAS NOT successfully renamed - new name already exists");
    EXPECT_EQ(refused.Trimmed(15), "Press any key to continue");
    ASSERT_TRUE(refused.hasAttrs());
    // The refusal lines share one highlight that differs from the confirmation line.
    EXPECT_NE(refused.Attr(14, 0), refused.Attr(10, 0));
    EXPECT_EQ(refused.Attr(15, 0), refused.Attr(14, 0));
    // The same file again, from its own name.
    EXPECT_EQ(run.screens[1].Trimmed(6), "A       .TXT is being renamed");
    EXPECT_EQ(run.screens[1].Trimmed(12), "                 Name=[A       ]");
    // After "n" the field starts from the old name A, not from ZZ.
    EXPECT_EQ(run.screens[2].Trimmed(12), "                 Name=[A       ]");
    // Column 0 with width 16 takes in the list's leading spaces, so A.TXT must still be listed
    // under its old name.
    EXPECT_EQ(run.screens[3].Text(4, 0, 16), "    A        TXT") << run.screens[3].ToString();
    EXPECT_TRUE(qbtest::ReadBytes(image) == before);
}

}  // namespace
