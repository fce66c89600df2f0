// The Delete service as a user meets it, headless on images made by
// mkfs.fat and mtools and judged by them afterwards.
#include <gtest/gtest.h>

#include "FileServices.h"
#include "FileServicesFixture.h"
#include "fileservices/FileDelete.h"
#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

using fstest::kDelete;

// Four files in the root and one in a sub-directory; RO.TXT read-only,
// HID.SYS hidden and system.
qbtest::ImageRecipe FourFiles() {
    qbtest::ImageRecipe r = qbtest::Formatted("-n DELETING", 360,
                                              {{"A.TXT", "aaaa"},
                                               {"RO.TXT", "read only"},
                                               {"HID.SYS", std::string(1500, 'h')},
                                               {"KEEP.DAT", "keep"}});
    r.directories = {"SUB"};
    r.files.push_back({"SUB/INSUB.TXT", "in sub"});
    return r;
}

std::string MakeImage(const qbtest::Session& s) {
    const std::string image = s.Path("a.img");
    qbtest::WriteBaseImage(FourFiles(), image);
    EXPECT_TRUE(fstest::SetAttrib(image, {"+r"}, "::/RO.TXT"));
    EXPECT_TRUE(fstest::SetAttrib(image, {"+h", "+s"}, "::/HID.SYS"));
    return image;
}

// The listing shows the root (ENTER in the chooser) with A.TXT, RO.TXT,
// HID.SYS and KEEP.DAT on rows 4 to 7.
const std::string kRoot = kDelete + "Enter ";

TEST(FileDelete, SeveralFilesWithOneDecisionReadOnlyAndHiddenIncluded) {
    qbtest::Session s;
    const std::string image = MakeImage(s);
    auto run = s.Run({"--drive", "A=" + image},
                     kRoot + "Enter Down Enter Down Enter \"g\" Snap SnapAttr \"y\" Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 2u);

    const qbtest::Screen& question = run.screens[0];
    EXPECT_EQ(question.Text(0, 0, 30), "Quenbrix - File Delete Service");
    EXPECT_EQ(question.Text(0, 56, 24), "Volume Label=DELETING   ");
    EXPECT_EQ(question.Trimmed(2), "Path=A:\\*.*");
    EXPECT_EQ(question.Trimmed(10),
              std::string(16, ' ') + "You have selected multiple files to delete.");
    EXPECT_EQ(question.Trimmed(12),
              std::string(16, ' ') + "If you want to delete all files without");
    EXPECT_EQ(question.Trimmed(13),
              std::string(16, ' ') + "individual confirmations, press \"Y\".");
    EXPECT_EQ(question.Trimmed(14),
              std::string(16, ' ') + "For individual confirmations, press \"N\".");
    EXPECT_EQ(question.Trimmed(16), std::string(16, ' ') + "Press ESC to Exit");
    EXPECT_NE(question.Attr(16, 16), question.Attr(10, 16));  // bright, the rest normal

    // Back in the list: only KEEP.DAT, and the totals say so.
    const qbtest::Screen& list = run.screens[1];
    EXPECT_EQ(list.Text(4, 4, 12), "KEEP     DAT") << list.ToString();
    EXPECT_EQ(list.Trimmed(5), "");
    const std::vector<std::string> left = fstest::MdirFiles(image);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].substr(0, 12), "KEEP     DAT");
    const std::string mdir = qbtest::Mdir(image).output;
    const size_t at = mdir.find(" bytes free");
    ASSERT_NE(at, std::string::npos);
    std::string digits;
    for (size_t i = mdir.rfind('\n', at) + 1; i < at; ++i)
        if (isdigit(uint8_t(mdir[i]))) digits += mdir[i];
    char totals[81];
    std::snprintf(totals, sizeof totals,
                  "       1 entries listed totaling         4 bytes. %8s bytes available.",
                  digits.c_str());
    EXPECT_EQ(list.Trimmed(21), totals);
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0) << qbtest::FsckFat(image).output;
    EXPECT_EQ(fstest::MdirFiles(image, "::/SUB").size(), 1u);
}

TEST(FileDelete, IndividualConfirmationsYesBypassAndEsc) {
    qbtest::Session s;
    const std::string image = MakeImage(s);
    // Three marked: "N" to the question; A.TXT "Y", RO.TXT "N", Esc at
    // HID.SYS. Then KEEP.DAT alone: its confirmation comes at once.
    auto run = s.Run({"--drive", "A=" + image},
                     kRoot +
                         "Enter Down Enter Down Enter \"g\" \"n\" Snap \"y\" Snap \"x\" \"n\" Esc "
                         "Snap End Enter \"g\" Snap Esc Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 5u);

    const qbtest::Screen& first = run.screens[0];
    EXPECT_EQ(first.Trimmed(10), "A       .TXT is to be DELETED") << first.ToString();
    EXPECT_EQ(first.Trimmed(12), "Please confirm. \"Y\" to DELETE");
    EXPECT_EQ(first.Trimmed(13), std::string(16, ' ') + "\"N\" to bypass");
    EXPECT_EQ(first.Trimmed(15), std::string(16, ' ') + "Press ESC to Exit");
    EXPECT_EQ(run.screens[1].Trimmed(10), "RO      .TXT is to be DELETED");

    // Esc ended the cycle: RO.TXT and HID.SYS are listed again, unmarked.
    const qbtest::Screen& list = run.screens[2];
    EXPECT_EQ(list.Text(4, 0, 16), "    RO       TXT") << list.ToString();
    EXPECT_EQ(list.Text(5, 0, 16), "    HID      SYS");
    EXPECT_EQ(list.Text(6, 0, 16), "    KEEP     DAT");

    // One marked file: no question, the confirmation at once.
    EXPECT_EQ(run.screens[3].Trimmed(10), "KEEP    .DAT is to be DELETED");
    EXPECT_EQ(run.screens[3].Trimmed(12), "Please confirm. \"Y\" to DELETE");

    std::vector<std::string> left = fstest::MdirFiles(image);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].substr(0, 12), "RO       TXT");
    EXPECT_EQ(left[1].substr(0, 12), "HID      SYS");
    EXPECT_EQ(left[2].substr(0, 12), "KEEP     DAT");
    // The bypassed file keeps its attributes.
    EXPECT_EQ(fstest::Mattrib(image, "::/RO.TXT").find('R') != std::string::npos, true);
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0);
}

// A name that begins with E5h is stored with 05h in its place: both path
// rules give DOS the E5h back, so the file is printed and then deleted.
TEST(FileDelete, ANameBeginningWithE5IsFoundByBothPathRules) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    qbtest::WriteBaseImage(qbtest::Formatted("", 360, {{"A.TXT", "a"}}), image);
    s.WriteFile("e5", "sigma");
    ASSERT_EQ(s.Command({"--put", s.Path("e5"),
                         "A:\\\xE5"
                         "BC.TXT",
                         image})
                  .exitCode,
              0);
    ASSERT_EQ(fstest::MdirFiles(image).size(), 2u);
    auto run = s.Run({"--drive", "A=" + image},
                     // PRINT, then DELETE (seven up from PRINT, where the menu comes back).
                     fstest::kPrint + "End Enter \"g\" Snap \"p\" Esc " +
                         "Up Up Up Up Up Up Up Enter Enter End Enter \"g\" Snap \"y\"");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GE(run.screens.size(), 2u);
    EXPECT_EQ(run.screens[0].Trimmed(4), "File=" + qbtest::Glyph(0xE5) + "BC.TXT");
    EXPECT_EQ(run.screens[1].Trimmed(10), qbtest::Glyph(0xE5) + "BC     .TXT is to be DELETED");
    EXPECT_EQ(s.ReadFile("quenbrix-printer.txt"), "sigma\n\r\n\r");
    EXPECT_EQ(fstest::MdirFiles(image).size(), 1u);
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0);
}

// A delete that DOS refuses: the message on row 16, the file stays in the
// list and on the disk, with the attributes it had.
class FileDeleteInProcess : public fstest::FileServicesTest {};

TEST_F(FileDeleteInProcess, ARefusedDeleteLeavesTheFileAsItWas) {
    const std::string image = Image("a.img", FourFiles());
    ASSERT_TRUE(fstest::SetAttrib(image, {"+r"}, "::/RO.TXT"));
    Boot({machine::DriveSpec{'A', {image}}}, 'A', 'A');
    program->Hook(0x21, [](platform::Registers& r, const qbtest::ProgramPc::Chain& chain) {
        if (r.ah() != 0x41) return chain(r);
        r.ax = uint16_t(platform::DosError::AccessDenied);
        r.set_carry(true);
    });
    // The root from the chooser, RO.TXT marked, "Y"; then a key for the message.
    keys = {fstest::kEnter,    fstest::kDown,     fstest::kEnter,
            fstest::Char('g'), fstest::Char('y'), fstest::Char('x')};
    std::string message;
    int beeps = 0;
    uint8_t attribute = 0;
    beforeKey = [&] {
        if (keys.empty() || keys.front().ascii != 'x') return;
        message = Text(16, 0, 80);
        beeps = program->beeps;
        attribute = Attr(16, 0);
    };
    EXPECT_THROW(quenbrix::FileDelete(), qbtest::OutOfKeys);
    EXPECT_EQ(message, "File WAS NOT successfully deleted - Press any key to continue" +
                           std::string(19, ' '));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(attribute, quenbrix::State().attr.bright);
    EXPECT_EQ(Text(5, 0, 16), "    RO       TXT");  // listed again
    program.reset();
    EXPECT_EQ(fstest::MdirFiles(image).size(), 4u);
    EXPECT_NE(fstest::Mattrib(image, "::/RO.TXT").find('R'), std::string::npos);
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0);
}

}  // namespace
