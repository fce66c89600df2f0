// Directory sorting ("U" writes the order) and sub-directory maintenance,
// run headless as a user runs them; every image is judged by mtools and
// fsck.fat.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/DamagedImages.h"
#include "support/Session.h"

namespace {

// The names `mdir -a` lists (hidden files too), in the order of the
// directory, "." and ".." left out; with `everyDirectory` (`mdir -/`) each
// name carries its directory ("SUB/NAME.EXT").
std::vector<std::string> Listed(const std::string& image, const std::string& dir = "::/",
                                bool everyDirectory = false) {
    std::vector<std::string> argv = {"mdir", "-a", "-i", image, dir};
    if (everyDirectory) argv.insert(argv.begin() + 1, "-/");
    const qbtest::ToolResult r = qbtest::RunTool(argv);
    std::vector<std::string> names;
    std::string where;
    size_t start = 0;
    while (start < r.output.size()) {
        size_t end = r.output.find('\n', start);
        if (end == std::string::npos) end = r.output.size();
        const std::string line = r.output.substr(start, end - start);
        start = end + 1;
        if (line.rfind("Directory for ::/", 0) == 0) {
            where = line.substr(17);
            if (!where.empty()) where += "/";
            continue;
        }
        if (line.size() < 12 || line[0] == ' ' || line[0] == '.' || line.rfind("Total", 0) == 0)
            continue;
        auto trim = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
        std::string name = trim(line.substr(0, 8));
        const std::string ext = trim(line.substr(9, 3));
        if (!ext.empty()) name += "." + ext;
        names.push_back((everyDirectory ? where : "") + name);
    }
    return names;
}

// Into the directory service on drive A: and the listing of the root.
constexpr char kListRoot[] = R"(Enter "a" Enter Enter )";

// The root of a system diskette: the two system files first, then files
// of distinct sizes, dates and extensions between two sub-directories.
class SortRoot : public ::testing::Test {
protected:
    void SetUp() override {
        image = s.Path("a.img");
        ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
        struct File {
            const char* name;
            size_t size;
            const char* date;
        };
        const File files[] = {{"IBMBIO.COM", 700, "1987-01-01"}, {"IBMDOS.COM", 900, "1987-01-01"},
                              {"ZED.DAT", 31, "1990-05-05"},     {"ALPHA.TXT", 2000, "1988-03-03"},
                              {"MID.BIN", 500, "1995-07-07"},    {"BETA.DAT", 1000, "1985-02-02"}};
        for (const File& f : files) {
            s.WriteFile(f.name, std::string(f.size, 'x'));
            ASSERT_EQ(qbtest::RunTool({"touch", "-d", f.date, s.Path(f.name)}).exitCode, 0);
        }
        auto copy = [&](const char* name) {
            ASSERT_EQ(qbtest::RunTool({"mcopy", "-m", "-i", image, s.Path(name), "::/"}).exitCode,
                      0);
        };
        copy("IBMBIO.COM");
        copy("IBMDOS.COM");
        copy("ZED.DAT");
        ASSERT_EQ(qbtest::Mmd(image, "::/SUBB").exitCode, 0);
        copy("ALPHA.TXT");
        copy("MID.BIN");
        ASSERT_EQ(qbtest::Mmd(image, "::/SUBA").exitCode, 0);
        copy("BETA.DAT");
        ASSERT_EQ(
            qbtest::RunTool({"mattrib", "-i", image, "+h", "+s", "::/IBMBIO.COM", "::/IBMDOS.COM"})
                .exitCode,
            0);
    }
    qbtest::Session s;
    std::string image;
};

TEST_F(SortRoot, UWritesTheOrderMdirShowsWithSystemFilesAndDirectoriesFirst) {
    struct Case {
        const char* what;
        const char* keys;  // on the sort screen
        std::vector<std::string> files;
        std::vector<std::string> directories;  // empty: either order (their keys are equal)
    };
    const Case cases[] = {
        {"name, descending",
         R"(F7 "d")",
         {"ZED.DAT", "MID.BIN", "BETA.DAT", "ALPHA.TXT"},
         {"SUBB", "SUBA"}},
        {"size, ascending", "F9 Enter", {"ZED.DAT", "MID.BIN", "BETA.DAT", "ALPHA.TXT"}, {}},
        {"date, ascending", R"(F10 "a")", {"BETA.DAT", "ALPHA.TXT", "ZED.DAT", "MID.BIN"}, {}},
        {"extension, ascending",
         "F8 Enter",
         {"MID.BIN", "BETA.DAT", "ZED.DAT", "ALPHA.TXT"},
         {"SUBA", "SUBB"}},
    };
    const std::string pristine = s.ReadFile("a.img");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.WriteFile("a.img", pristine);
        const qbtest::Result run =
            s.Run({"--drive", "A=" + image}, std::string(kListRoot) + "F7 " + c.keys + R"( "u")");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::vector<std::string> names = Listed(image);
        ASSERT_EQ(names.size(), 8u);
        EXPECT_EQ(names[0], "IBMBIO.COM");
        EXPECT_EQ(names[1], "IBMDOS.COM");
        // Sub-directories next, whatever the order.
        std::vector<std::string> dirs(names.begin() + 2, names.begin() + 4);
        if (c.directories.empty()) {
            std::sort(dirs.begin(), dirs.end());
            EXPECT_EQ(dirs, (std::vector<std::string>{"SUBA", "SUBB"}));
        } else {
            EXPECT_EQ(dirs, c.directories);
        }
        EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.end()), c.files);
        EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0) << qbtest::FsckFat(image).output;
    }
}

TEST_F(SortRoot, EscLeavesTheDiskOrder) {
    const std::vector<std::string> before = Listed(image);
    const qbtest::Result run =
        s.Run({"--drive", "A=" + image}, std::string(kListRoot) + R"(F7 F7 "d" Snap Esc)");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The listing shows the sorted order; the disk keeps its own.
    EXPECT_LT(run.screens[0].FindRow("ZED"), run.screens[0].FindRow("ALPHA"));
    EXPECT_EQ(Listed(image), before);
}

// Long names made by later systems sit in slots in front of their entry:
// they move with it, so every long name stays attached.
TEST(SortLongNames, LongNamesMoveWithTheirEntries) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    std::vector<std::string> mcopy = {"mcopy", "-i", image};
    for (const char* name : {"a very long file name.text", "Zeta.txt", "MIDDLE.TXT", "Beta.txt"}) {
        s.WriteFile(name, name);
        mcopy.push_back(s.Path(name));
    }
    mcopy.push_back("::/");
    ASSERT_EQ(qbtest::RunTool(mcopy).exitCode, 0);
    const qbtest::Result run =
        s.Run({"--drive", "A=" + image}, std::string(kListRoot) + R"(F7 F7 "d" "u")");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Listed(image),
              (std::vector<std::string>{"ZETA.TXT", "MIDDLE.TXT", "BETA.TXT", "AVERYL~1.TEX"}));
    const std::string listing = qbtest::Mdir(image).output;
    for (const char* name : {"a very long file name.text", "Zeta.txt", "Beta.txt"})
        EXPECT_NE(listing.find(name), std::string::npos) << listing;
    const qbtest::ToolResult fsck = qbtest::FsckFat(image);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    EXPECT_EQ(fsck.output.find("long file name"), std::string::npos) << fsck.output;
}

// Twenty long names of 31 characters (three slots each before their entry)
// fill six sectors of a root and three clusters of a sub-directory, so runs
// cross sector and cluster boundaries, and the slots of different names
// agree in all but their checksum ("a long file n", ".text"): after the
// sort every long name is still on its own entry.
TEST(SortLongNames, RunsAcrossSectorsAndClustersStayWithTheirEntries) {
    qbtest::Session s;
    const std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    ASSERT_EQ(qbtest::Mmd(image, "::/Sub").exitCode, 0);
    std::vector<std::string> names, mcopy = {"mcopy", "-i", image};
    for (int i = 10; i < 30; ++i) {
        names.push_back("a long file name number " + std::to_string(i) + ".text");
        s.WriteFile(names.back(), names.back());
        mcopy.push_back(s.Path(names.back()));
    }
    for (const char* dir : {"::/", "::/Sub/"}) {
        std::vector<std::string> into = mcopy;
        into.push_back(dir);
        ASSERT_EQ(qbtest::RunTool(into).exitCode, 0);
    }
    struct Case {
        const char* dir;
        const char* keys;
    };
    for (const Case& c : {Case{"::/", R"(F7 F7 "d" "u")"}, Case{"::/Sub", R"(F7 F7 "d" "u")"}}) {
        SCOPED_TRACE(c.dir);
        const std::string into = std::string(c.dir) == "::/" ? "Enter " : "Down Enter ";
        const qbtest::Result run =
            s.Run({"--drive", "A=" + image}, R"(Enter "a" Enter )" + into + c.keys);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // mdir shows each entry with its long name: in descending order of
        // the short names, which mtools gave in the order of the long ones.
        const std::string listing = qbtest::Mdir(image, c.dir).output;
        size_t at = 0;
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            const size_t found = listing.find(" " + *name + "\n", at);
            ASSERT_NE(found, std::string::npos) << *name << " in\n" << listing;
            at = found;
        }
    }
    const qbtest::ToolResult fsck = qbtest::FsckFat(image);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    EXPECT_EQ(fsck.output.find("long file name"), std::string::npos) << fsck.output;
}

// Sorting the root of each damaged disk neither loses nor adds an entry.
TEST(SortDamaged, TheRootKeepsItsEntriesOnEveryDamagedDisk) {
    for (qbtest::Damage damage : qbtest::kAllDamages) {
        // A truncated image is refused as a diskette before any service.
        if (damage == qbtest::Damage::TruncatedImage) continue;
        qbtest::Session s;
        qbtest::TempDir dir;
        const std::string image = qbtest::WriteDamaged(damage, dir);
        SCOPED_TRACE(image);
        std::vector<std::string> before = Listed(image);
        const qbtest::Result run =
            s.Run({"--drive", "A=" + image}, std::string(kListRoot) + R"(F7 F7 "d" "u")");
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        std::vector<std::string> after = Listed(image);
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

// ---- Maintenance ----

class Maintenance : public ::testing::Test {
protected:
    void SetUp() override {
        image = s.Path("a.img");
        ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
        ASSERT_EQ(qbtest::Mmd(image, "::/SUBB").exitCode, 0);
        ASSERT_EQ(qbtest::Mmd(image, "::/SUBA").exitCode, 0);
        s.WriteFile("ALPHA.TXT", "alpha");
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("ALPHA.TXT"), "::/ALPHA.TXT").exitCode, 0);
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("ALPHA.TXT"), "::/SUBA/IN.TXT").exitCode, 0);
    }
    // The chooser of the directory service, in maintenance mode with SUBB
    // selected, then `keys`.
    qbtest::Result Run(const std::string& keys) {
        qbtest::Result run = s.Run({"--drive", "A=" + image}, R"(Enter "a" Enter Down F1 )" + keys);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0) << qbtest::FsckFat(image).output;
        return run;
    }
    std::vector<std::string> All() { return Listed(image, "::/", true); }
    qbtest::Session s;
    std::string image;
};

TEST_F(Maintenance, CreateRenameAndRemoveShowInMdir) {
    // SUBB\NEW made, SUBA renamed RENA.EXT: the path line follows the
    // selection, also after ESC leaves maintenance.
    qbtest::Result run =
        Run(R"(F2 "new" Enter Enter Snap Down F1 "rena" Enter "ext" Enter Snap Esc Snap)");
    EXPECT_TRUE(run.screens[0].Row(4).find("NEW") != std::string::npos)
        << run.screens[0].ToString();
    EXPECT_EQ(run.screens[1].Trimmed(2).substr(0, 15), "Path=A:\\RENA.EX");
    EXPECT_EQ(run.screens[2].Text(2, 0, 16), "Path=A:\\RENA.EXT");
    EXPECT_EQ(All(), (std::vector<std::string>{"SUBB", "RENA.EXT", "ALPHA.TXT", "SUBB/NEW",
                                               "RENA.EXT/IN.TXT"}));

    // SUBB\NEW removed: the selection goes to its parent.
    run = Run(R"(Right F3 "y" Snap)");
    EXPECT_EQ(run.screens[0].Text(2, 0, 13), "Path=A:\\SUBB ");
    EXPECT_EQ(All(),
              (std::vector<std::string>{"SUBB", "RENA.EXT", "ALPHA.TXT", "RENA.EXT/IN.TXT"}));
}

TEST_F(Maintenance, RefusalsLeaveTheDiskAlone) {
    const std::vector<std::string> before = All();
    struct Case {
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        {R"(Down F1 "alpha" Enter "txt" Enter Snap)", "The new name is already in use"},
        {R"(Down F3 "y" Snap)", "The directory is not empty"},
        {R"(Up F3 Snap)", "Cannot delete root directory"},
        {R"(Up F1 Snap)", "You may not rename the root directory"},
        {R"(Up F2 "suba" Enter Enter Snap)", "Duplicate or cannot add sub-dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const qbtest::Result run = Run(c.keys);
        EXPECT_GE(run.Last().FindRow(c.message), 23) << run.Last().ToString();
        EXPECT_EQ(All(), before);
    }
}

TEST_F(Maintenance, RemovingTheLastSubdirectoryChoosesTheRoot) {
    ASSERT_EQ(qbtest::RunTool({"mdeltree", "-i", image, "::/SUBA"}).exitCode, 0);
    const qbtest::Result run = Run(R"(F3 "y" Snap)");
    // The chooser closed with the root chosen: its listing is shown.
    EXPECT_EQ(run.Last().Text(2, 0, 12), "Path=A:\\*.* ") << run.Last().ToString();
    EXPECT_TRUE(run.Last().Contains("ALPHA")) << run.Last().ToString();
    EXPECT_EQ(All(), (std::vector<std::string>{"ALPHA.TXT"}));
}

TEST_F(Maintenance, F2OfTheListingAddsASubdirectoryToTheListedOne) {
    const qbtest::Result run = s.Run(
        {"--drive", "A=" + image}, R"(Enter "a" Enter Down Down Enter F2 "deep" Enter Enter Snap)");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0);
    EXPECT_EQ(All(),
              (std::vector<std::string>{"SUBB", "SUBA", "ALPHA.TXT", "SUBA/IN.TXT", "SUBA/DEEP"}));
}

}  // namespace
