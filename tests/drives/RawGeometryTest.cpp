// Raw diskette images laid out as their boot sector says: mkfs.fat -C of
// 160K, 180K and 320K writes 16 sectors per track and 2 heads, which no
// standard diskette of those sizes has; the drive takes that layout when
// the image holds it, and says so on stderr, or says why not.
#include <gtest/gtest.h>

#include "support/Session.h"

namespace {

struct Case {
    const char* what;
    int kilobytes;  // mkfs.fat -C's size
    std::vector<std::string> mkfs;
    int truncateTo;      // 0: as made; else the image cut to this many KB
    std::string notice;  // the line on stderr, after "quenbrix: IMAGE: "
};

TEST(RawGeometry, ImagesListAsMdirListsThemAndTakeAFileThatFsckAccepts) {
    const Case cases[] = {
        {"160K by mkfs.fat",
         160,
         {},
         0,
         "laid out as its boot sector gives (16 sectors per track, 2 heads, 10 cylinders), "
         "not as a 160K diskette"},
        {"180K by mkfs.fat",
         180,
         {},
         0,
         "laid out as its boot sector gives (16 sectors per track, 2 heads, 11 cylinders), "
         "not as a 180K diskette"},
        {"320K by mkfs.fat",
         320,
         {},
         0,
         "laid out as its boot sector gives (16 sectors per track, 2 heads, 20 cylinders), "
         "not as a 320K diskette"},
        {"360K with 18 sectors per track",
         360,
         {"-g", "2/18"},
         0,
         "laid out as its boot sector gives (18 sectors per track, 2 heads, 20 cylinders), "
         "not as a 360K diskette"},
        {"360K as the standard has it", 360, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::Session s;
        std::string image = s.Path("a.img");
        ASSERT_EQ(qbtest::MkfsFat(image, c.kilobytes, c.mkfs).exitCode, 0);
        s.WriteFile("hello.txt", "Hello from the host\r\n");
        s.WriteFile("big.bin", std::string(30000, 'b'));
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("hello.txt"), "::/HELLO.TXT").exitCode, 0);
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("big.bin"), "::/BIG.BIN").exitCode, 0);

        // DIRECTORY on A:, the tree's root chosen: every file mdir lists.
        qbtest::Result run = s.Run({image}, R"(Enter "a" Enter Enter Snap)");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors,
                  c.notice.empty() ? "" : "quenbrix: " + image + ": " + c.notice + "\n");
        const qbtest::Screen& listing = run.screens.at(0);
        EXPECT_FALSE(listing.Contains("not found")) << listing.ToString();
        std::string mdir = qbtest::Mdir(image).output;
        for (const char* name : {"HELLO    TXT", "BIG      BIN"}) {
            EXPECT_NE(mdir.find(name), std::string::npos) << mdir;
            EXPECT_NE(listing.FindRow(name), -1) << name << "\n" << listing.ToString();
        }

        // A file copied on passes fsck.fat and reads back.
        s.WriteFile("new.txt", std::string(5000, 'n'));
        qbtest::Result put = s.Command({"--put", s.Path("new.txt"), "A:\\NEW.TXT", image});
        ASSERT_EQ(put.exitCode, 0) << put.errors;
        qbtest::ToolResult fsck = qbtest::FsckFat(image);
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
        EXPECT_EQ(qbtest::Mtype(image, "::/NEW.TXT").output, std::string(5000, 'n'));
    }
}

// A boot sector that gives more than the image holds (the start of a 1.44M
// diskette cut to 360K): the standard layout of the size, and one line why.
TEST(RawGeometry, ALayoutTheImageCannotHoldIsNamedAndTheSizeDecides) {
    qbtest::Session s;
    std::string image = s.Path("cut.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 1440).exitCode, 0);
    std::filesystem::resize_file(image, 360 * 1024);
    qbtest::Result run = s.Run({image}, "Esc");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "quenbrix: " + image +
                              ": its boot sector gives 18 sectors per track, 2 heads, 80 cylinders "
                              "for 2880 sectors, more than the image holds: laid out as a 360K "
                              "diskette\n");
    // Of another size, it is no diskette at all.
    std::filesystem::resize_file(image, 400 * 1024);
    qbtest::Result refused = s.Command({"--get", "A:\\X", "-", "--drive", "A=" + image});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.errors, "quenbrix: " + image +
                                  ": not a diskette image (409600 bytes, and its boot sector gives "
                                  "18 sectors per track, 2 heads, 80 cylinders, more than it "
                                  "holds; diskettes are 160K, 180K, 320K, 360K, 720K, 1.2M or "
                                  "1.44M)\n");
}

}  // namespace
