// File copy as a user meets it: the real program run headless on images
// made by mkfs.fat and mtools, every copy judged by mtools (bytes, date,
// time, attributes) and every image by fsck.fat -n.
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "FileServices.h"
#include "support/BaseImages.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

// Main menu: COPY, FILE, then the source and the target drive.
std::string CopyFrom(char source, char target) {
    return std::string("Down Enter Enter \"") + source + "\" Enter \"" + target + "\" Enter ";
}

struct HostFile {
    std::string dosName;  // "BOOK.TXT"
    std::string content;
    int year, month, day, hour, minute;
    std::string attributes;  // for mattrib: "+h +s +r"
};

std::string Bytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(n, 0);
    for (char& c : s) c = char(random());
    return s;
}

// What mtools says of a file: its mdir line (name, size, date, time) and
// its mattrib attributes.
struct Seen {
    std::string line, attributes;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "[" << s.line << "] [" << s.attributes << "]";
}

Seen SeenByMtools(const std::string& image, const std::string& directory,
                  const std::string& dosName) {
    const size_t dot = dosName.find('.');
    std::string name = dosName.substr(0, dot),
                ext = dot == std::string::npos ? "" : dosName.substr(dot + 1);
    name.resize(8, ' ');
    Seen seen;
    std::istringstream lines(qbtest::Mdir(image, "::" + directory).output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + " " + ext, 0) == 0) seen.line = line;
    const qbtest::ToolResult attrib =
        qbtest::RunTool({"mattrib", "-i", image, "::" + directory + "/" + dosName});
    seen.attributes = attrib.output.substr(0, attrib.output.find("::"));
    return seen;
}

// The names of a directory in the order of its entries.
std::vector<std::string> EntryOrder(const std::string& image, const std::string& directory) {
    std::vector<std::string> names;
    std::istringstream lines(qbtest::Mdir(image, "::" + directory).output);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 12 || line[0] == ' ' || line[0] == '.' ||
            line.find("<DIR>") != std::string::npos || line.rfind("Directory", 0) == 0)
            continue;
        std::string name = line.substr(0, 8), ext = line.substr(9, 3);
        name.erase(name.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        names.push_back(ext.empty() ? name : name + "." + ext);
    }
    return names;
}

class FileCopyTest : public ::testing::Test {
protected:
    // A diskette of `kilobytes` with the files, each with its date, time
    // and attributes.
    std::string Diskette(const std::string& name, int kilobytes, const std::vector<HostFile>& files,
                         const std::string& mkfs = "-F 12") {
        const std::string image = session.Path(name);
        qbtest::WriteBaseImage(qbtest::Formatted(mkfs, unsigned(kilobytes)), image);
        for (const HostFile& f : files) Put(image, "", f);
        return image;
    }
    void Put(const std::string& image, const std::string& directory, const HostFile& f) {
        const std::string host = session.Path("host-" + f.dosName);
        session.WriteFile("host-" + f.dosName, f.content);
        std::tm tm{};
        tm.tm_year = f.year - 1900;
        tm.tm_mon = f.month - 1;
        tm.tm_mday = f.day;
        tm.tm_hour = f.hour;
        tm.tm_min = f.minute;
        tm.tm_isdst = -1;
        const utimbuf times{std::mktime(&tm), std::mktime(&tm)};
        ASSERT_EQ(utime(host.c_str(), &times), 0);
        ASSERT_EQ(qbtest::Mcopy(image, host, "::" + directory + "/" + f.dosName).exitCode, 0);
        if (!f.attributes.empty()) {
            std::vector<std::string> argv = {"mattrib", "-i", image};
            std::istringstream words(f.attributes);
            for (std::string w; words >> w;) argv.push_back(w);
            argv.push_back("::" + directory + "/" + f.dosName);
            ASSERT_EQ(qbtest::RunTool(argv).exitCode, 0);
        }
    }
    // Whether the file at `path` holds exactly `expected` (a failure names
    // the sizes, not the bytes).
    ::testing::AssertionResult Holds(const std::string& image, const std::string& path,
                                     const std::string& expected) {
        const std::string content = Content(image, path);
        if (content == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << path << " holds " << content.size() << " other bytes than the " << expected.size()
               << " expected";
    }
    std::string Content(const std::string& image, const std::string& path) {
        const std::string host = session.Path("out.bin");
        std::remove(host.c_str());
        if (qbtest::McopyOut(image, "::" + path, host).exitCode != 0) return "<missing>";
        return session.ReadFile("out.bin");
    }
    void ExpectSound(const std::string& image) {
        const qbtest::ToolResult fsck = qbtest::FsckFat(image);
        EXPECT_EQ(fsck.exitCode, 0) << image << "\n" << fsck.output;
    }
    qbtest::Result Run(const std::vector<std::string>& args, const std::string& keys) {
        qbtest::Result run = session.Run(args, keys);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run;
    }

    qbtest::Session session;
    const std::vector<HostFile> files = {
        {"BOOK.TXT", std::string(5000, 'b'), 1985, 1, 5, 13, 6, ""},
        {"CODE.BIN", Bytes(70000, 1), 1991, 7, 31, 23, 58, ""},
        {"EMPTY.DAT", "", 1988, 2, 29, 0, 0, "+a"},
        {"SECRET.SYS", Bytes(1500, 2), 1983, 12, 24, 9, 30, "+h +s +r"},
    };
};

// Copies to another drive in the order of the numbers given: into the root
// of a diskette, and into a sub-directory of a hard disk where a read-only,
// hidden file of the same name is replaced without a question.
TEST_F(FileCopyTest, CopiesInNumberOrderKeepingBytesDatesAndAttributes) {
    const std::string a = Diskette("a.img", 720, files);
    const std::string b = Diskette("b.img", 360, {});
    qbtest::ImageRecipe hard = qbtest::Formatted("-F 16", 10240);
    hard.directories = {"WORK", "WORK/OLD"};
    const std::string c = session.Path("c.img");
    qbtest::WriteBaseImage(hard, c);
    Put(c, "/WORK/OLD", {"BOOK.TXT", "old book", 1980, 1, 1, 0, 0, "+r +h"});

    // Directory order BOOK, CODE, EMPTY, SECRET; numbered SECRET, BOOK,
    // EMPTY, CODE.
    const std::string mark = "Down Down Down Enter Home Enter Down Down Enter Up Enter \"G\" ";
    struct Case {
        char target;
        std::string image, directory, choose;
    } cases[] = {
        {'B', b, "", ""},
        {'C', c, "/WORK/OLD", "Right Right Enter "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target);
        const std::vector<uint8_t> sourceBefore = qbtest::ReadBytes(a);
        qbtest::Result run =
            Run({"--drive", "A=" + a, "--drive", std::string(1, k.target) + "=" + k.image},
                CopyFrom('A', k.target) + mark + k.choose + "Snap");
        // Back in the list, which shows the files again (the marks used).
        EXPECT_EQ(run.Last().Trimmed(0).substr(0, 28), "Quenbrix - File Copy Service");
        EXPECT_NE(run.Last().FindRow("SECRET   SYS"), -1) << run.Last().ToString();
        for (const HostFile& f : files) {
            SCOPED_TRACE(f.dosName);
            EXPECT_TRUE(Holds(k.image, k.directory + "/" + f.dosName, f.content));
            const Seen original = SeenByMtools(a, "", f.dosName);
            ASSERT_NE(original.line, "");
            EXPECT_EQ(SeenByMtools(k.image, k.directory, f.dosName), original);
        }
        ExpectSound(k.image);
        EXPECT_EQ(qbtest::ReadBytes(a), sourceBefore);
    }
    EXPECT_EQ(EntryOrder(b, "/"),
              (std::vector<std::string>{"SECRET.SYS", "BOOK.TXT", "EMPTY.DAT", "CODE.BIN"}));
}

// Within one directory every file needs a new name; the same name is
// refused, ESC at "G" skips a file, and the list shows the new files.
TEST_F(FileCopyTest, WithinOneDirectoryUnderNewNames) {
    const std::string a = Diskette("a.img", 360, {files[0], files[3]});
    const std::string keys = CopyFrom('A', 'A') +
                             "Enter Down Enter \"G\" "            // BOOK.TXT, SECRET.SYS
                             "Enter Enter Snap "                  // BOOK.TXT kept: refused
                             "\"NOVEL\" Enter Enter Snap \"g\" "  // BOOK.TXT as NOVEL.TXT
                             "\"PUBLIC\" Enter Enter Esc "        // SECRET.SYS skipped at "G"
                             "Snap";
    qbtest::Result run = Run({"--drive", "A=" + a}, keys);
    ASSERT_EQ(run.screens.size(), 4u);
    const qbtest::Screen& refused = run.screens[0];
    EXPECT_EQ(refused.Trimmed(6), "BOOK    .TXT is being copied");
    EXPECT_EQ(refused.Trimmed(14), "The COPY FROM name CANNOT be the same as the TO name");
    EXPECT_EQ(run.screens[1].Trimmed(11),
              "BOOK    .TXT (on Drive A) is being COPIED to NOVEL   .TXT (on Drive A)");
    EXPECT_EQ(run.screens[1].Trimmed(12), "Enter \"G\" to proceed with copy");
    const qbtest::Screen& list = run.screens[2];
    EXPECT_NE(list.FindRow("NOVEL    TXT     5000"), -1) << list.ToString();
    EXPECT_EQ(list.FindRow("PUBLIC"), -1);

    EXPECT_TRUE(Holds(a, "/NOVEL.TXT", files[0].content));
    Seen original = SeenByMtools(a, "", "BOOK.TXT"), copy = SeenByMtools(a, "", "NOVEL.TXT");
    EXPECT_EQ(copy.line.substr(8), original.line.substr(8));
    EXPECT_EQ(copy.attributes, original.attributes);
    EXPECT_EQ(Content(a, "/PUBLIC.SYS"), "<missing>");
    ExpectSound(a);
}

// A selection that needs more clusters than are free is refused as a
// whole, unless the files it overwrites free enough of them.
TEST_F(FileCopyTest, SelectionThatDoesNotFitIsRefusedUnlessOverwritesMakeRoom) {
    const std::vector<HostFile> two = {{"ONE.BIN", Bytes(10 * 1024, 3), 1990, 1, 1, 0, 0, ""},
                                       {"TWO.BIN", Bytes(10 * 1024, 4), 1990, 1, 1, 0, 0, ""}};
    const std::string a = Diskette("a.img", 360, two);
    // 354 clusters of 1 KB: 339 taken leave 15 free for the 20 needed.
    const HostFile filler{"FILLER.BIN", std::string(339 * 1024, 'f'), 1990, 1, 1, 0, 0, ""};
    const HostFile oldTwo{"TWO.BIN", std::string(10 * 1024, 'o'), 1990, 1, 1, 0, 0, ""};
    const HostFile smallFiller{"FILLER.BIN", std::string(329 * 1024, 'f'), 1990, 1, 1, 0, 0, ""};
    struct Case {
        const char* what;
        std::vector<HostFile> target;
        bool fits;
    } cases[] = {
        {"15 free", {filler}, false},
        {"5 free and TWO.BIN of 10 overwritten", {smallFiller, oldTwo}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string b = Diskette("b.img", 360, c.target);
        const std::vector<uint8_t> before = qbtest::ReadBytes(b);
        qbtest::Result run = Run({"--drive", "A=" + a, "--drive", "B=" + b},
                                 CopyFrom('A', 'B') + "Enter Down Enter \"G\" Snap");
        const qbtest::Screen& last = run.Last();
        if (c.fits) {
            EXPECT_TRUE(Holds(b, "/ONE.BIN", two[0].content));
            EXPECT_TRUE(Holds(b, "/TWO.BIN", two[1].content));
            ExpectSound(b);
        } else {
            EXPECT_EQ(last.Trimmed(11), "There is not enough free space on the");
            EXPECT_EQ(last.Trimmed(12), "TO drive to hold all the files");
            EXPECT_EQ(last.Trimmed(13), "you selected.");
            EXPECT_EQ(last.Trimmed(14), "Press any key to return");
            EXPECT_EQ(qbtest::ReadBytes(b), before);
        }
    }
}

// The space check counts data clusters only: a TO directory that must grow
// by a cluster for the new entry leaves the data one cluster short. The
// short write is seen, the incomplete copy removed and the user told.
TEST_F(FileCopyTest, DiskFullDespiteTheCheckRemovesTheIncompleteCopy) {
    const std::string a =
        Diskette("a.img", 360, {{"DATA.BIN", Bytes(10 * 1024, 5), 1990, 1, 1, 0, 0, ""}});
    // FULL holds 30 files besides its dot entries: its one cluster is full.
    // 343 clusters of filler leave the 10 that DATA.BIN needs.
    qbtest::ImageRecipe recipe = qbtest::Formatted("-F 12", 360);
    recipe.directories = {"FULL"};
    for (int i = 0; i < 30; ++i) recipe.files.push_back({"FULL/F" + std::to_string(i), ""});
    recipe.files.push_back({"FILLER.BIN", std::string(343 * 1024, 'f')});
    const std::string b = session.Path("b.img");
    qbtest::WriteBaseImage(recipe, b);
    qbtest::Result run = Run({"--drive", "A=" + a, "--drive", "B=" + b},
                             CopyFrom('A', 'B') + "Enter \"G\" Right Enter Snap Enter Snap");
    ASSERT_EQ(run.screens.size(), 3u);
    const qbtest::Screen& full = run.screens[0];
    EXPECT_EQ(full.Trimmed(14), "The TO drive is full. The incomplete copy has been deleted.");
    EXPECT_EQ(full.Trimmed(11), "You have terminated the COPY.");
    EXPECT_EQ(Content(b, "/FULL/DATA.BIN"), "<missing>");
    // ENTER: no file is left, and the list comes back.
    EXPECT_NE(run.screens[1].FindRow("DATA     BIN"), -1);
    ExpectSound(b);
}

// One diskette drive, A: to B:: every filling of memory asks for the
// SOURCE and then the TARGET diskette, and the SOURCE comes back at the
// end. ESC at a TARGET prompt of a later pass gets the TARGET back before
// the incomplete copy is closed and removed: nothing touches the SOURCE.
TEST_F(FileCopyTest, OneDriveSwapsAndEscapeNeverWritesTheSource) {
    // With 96 KB of memory 100,000 bytes take several fillings.
    const HostFile big{"BIG.BIN", Bytes(100000, 6), 1992, 3, 4, 5, 6, ""};
    const std::string source = Diskette("source.img", 720, {big});
    const std::vector<uint8_t> sourceBefore = qbtest::ReadBytes(source);
    auto args = [&](const std::string& target) {
        return std::vector<std::string>{"--memory", "96",      "--diskette-drives",
                                        "1",        "--drive", "A=" + source + "," + target};
    };
    const std::string start = CopyFrom('A', 'B') + "Enter \"G\" ";
    const std::string s = "                        Insert your SOURCE diskette";
    const std::string t = "                        Insert your TARGET diskette";

    // Swapped whenever asked (keys left over act on the list harmlessly).
    const std::string blank = Diskette("target.img", 720, {});
    std::string keys = start;
    for (int i = 0; i < 16; ++i) keys += "Snap Swap:A Enter ";
    qbtest::Result whole = Run(args(blank), keys);
    std::vector<std::string> asked;
    for (const qbtest::Screen& screen : whole.screens) {
        if (screen.FindRow("Insert your") == -1) break;
        asked.push_back(screen.Trimmed(21));
    }
    // TARGET for the scan, then SOURCE and TARGET per filling, then SOURCE.
    ASSERT_GE(asked.size(), 8u);
    ASSERT_EQ(asked.size() % 2, 0u);
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], i % 2 ? s : t) << i;
    EXPECT_TRUE(Holds(blank, "/BIG.BIN", big.content));
    EXPECT_EQ(SeenByMtools(blank, "", "BIG.BIN"), SeenByMtools(source, "", "BIG.BIN"));
    EXPECT_EQ(qbtest::ReadBytes(source), sourceBefore);
    ExpectSound(blank);

    // ESC at the TARGET prompt of the second filling, after the first was
    // written: the TARGET is asked for, and ESC there only beeps.
    const std::string target = Diskette("target2.img", 720, {});
    qbtest::Result escaped =
        Run(args(target), start +
                              "Swap:A Enter Swap:A Enter Swap:A Enter Swap:A Enter Esc Snap "
                              "Esc Swap:A Enter Snap Swap:A Enter Snap");
    ASSERT_EQ(escaped.screens.size(), 4u);
    EXPECT_EQ(escaped.screens[0].Trimmed(21), t);
    EXPECT_EQ(escaped.screens[0].Trimmed(23),
              "                        (the incomplete copy is removed)");
    EXPECT_EQ(escaped.screens[1].Trimmed(21), s);
    EXPECT_EQ(escaped.screens[2].Trimmed(11), "You have terminated the COPY.");
    EXPECT_EQ(Content(target, "/BIG.BIN"), "<missing>");
    EXPECT_EQ(qbtest::ReadBytes(source), sourceBefore);
    ExpectSound(target);
}

}  // namespace

namespace {

// The power cut at every sector write of a copy that replaces a file and
// adds one, in several DOS writes: no stopped image holds an entry whose
// chain runs through another file's clusters, the files that were there
// keep their bytes, and fsck.fat finds at most lost clusters or a file
// shorter than its chain.
TEST_F(FileCopyTest, PowerCutAtAnyWriteLeavesNoCrossLinkedEntry) {
    const HostFile big{"BIG.BIN", Bytes(23000, 7), 1992, 3, 4, 5, 6, ""};
    const HostFile small{"SMALL.TXT", std::string(600, 's'), 1992, 3, 4, 5, 6, ""};
    const std::string a = Diskette("a.img", 360, {big, small});
    const HostFile keep{"KEEP.TXT", std::string(3000, 'k'), 1980, 1, 1, 0, 0, ""};
    const HostFile old{"BIG.BIN", std::string(12000, 'o'), 1980, 1, 1, 0, 0, "+r +h"};
    const std::string b = Diskette("b.img", 360, {keep, old});

    qbtest::PowerCutPlan plan;
    plan.images = {a, b};
    plan.args = {"--memory", "96", "--drive", "A={0}", "--drive", "B={1}"};
    plan.keys = CopyFrom('A', 'B') + "Enter Down Enter \"G\"";
    plan.alsoAllowed = qbtest::kChainBeyondSize;
    const uint64_t writes =
        qbtest::SweepPowerCuts(session, plan, [&](const qbtest::StoppedRun& run) {
            EXPECT_TRUE(Holds(run.images[1], "/KEEP.TXT", keep.content)) << "cut " << run.cut;
            if (run.completed) {
                EXPECT_TRUE(Holds(run.images[1], "/BIG.BIN", big.content));
                EXPECT_TRUE(Holds(run.images[1], "/SMALL.TXT", small.content));
            }
        });
    EXPECT_GT(writes, 40u);
}

// A copy that replaces a file of 12,000 bytes with one of 20,000, cut off
// after every sector write. Where the target has room for both, the new
// data goes to a hidden temporary first and the entry is switched after:
// at every stop DATA.BIN holds the old file or the new one, whole, fsck.fat
// finds nothing worse than lost clusters, and a temporary left behind is
// hidden and goes at the next copy into that directory. Where the room
// comes only from the file replaced, the copy writes over it as before: a
// stop may leave it cut short.
TEST_F(FileCopyTest, APowerCutLeavesTheReplacedFileOrItsReplacementWhole) {
    const HostFile fresh{"DATA.BIN", Bytes(20000, 8), 1993, 6, 7, 8, 9, "+a"};
    const std::string a = Diskette("a.img", 360, {fresh});
    const HostFile keep{"KEEP.TXT", std::string(3000, 'k'), 1980, 1, 1, 0, 0, ""};
    const HostFile old{"DATA.BIN", std::string(12000, 'o'), 1980, 1, 1, 0, 0, "+r"};
    // 720K: the first filler puts the old file's chain across the end of
    // the first FAT sector (cluster 341), and fifteen more files put the
    // temporary's entry in the root's second sector.
    std::vector<HostFile> across = {
        {"FILLER.BIN", std::string(336 * 1024, 'f'), 1980, 1, 1, 0, 0, ""}, keep, old};
    for (int i = 0; i < 15; ++i)
        across.push_back({"F" + std::to_string(i) + ".TXT", "f", 1980, 1, 1, 0, 0, ""});
    // 360K, 354 clusters of 1 KB: the filler leaves 12 free, which with the
    // 12 of the old file make the 20 the new one needs.
    const HostFile filler{"FILLER.BIN", std::string(327 * 1024, 'f'), 1980, 1, 1, 0, 0, ""};
    struct Case {
        const char* what;
        int kilobytes;
        std::vector<HostFile> target;
        bool roomForBoth;
    } cases[] = {
        {"room for both", 720, across, true},
        {"room only through the file replaced", 360, {keep, old, filler}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string b = Diskette("b.img", c.kilobytes, c.target);
        qbtest::PowerCutPlan plan;
        plan.images = {a, b};
        plan.args = {"--drive", "A={0}", "--drive", "B={1}"};
        plan.keys = CopyFrom('A', 'B') + "Enter \"G\"";
        if (!c.roomForBoth) plan.alsoAllowed = qbtest::kChainBeyondSize;
        int neither = 0, leftovers = 0;
        std::string withLeftover;  // a stopped image that kept its temporary
        const uint64_t writes =
            qbtest::SweepPowerCuts(session, plan, [&](const qbtest::StoppedRun& run) {
                SCOPED_TRACE("cut " + std::to_string(run.cut));
                const std::string& image = run.images[1];
                EXPECT_TRUE(Holds(image, "/KEEP.TXT", keep.content));
                const std::string now = Content(image, "/DATA.BIN");
                if (now != old.content && now != fresh.content) ++neither;
                if (c.roomForBoth) {
                    EXPECT_TRUE(now == old.content || now == fresh.content)
                        << now.size() << " bytes, neither the old file nor the new";
                }
                const auto temporary = fstest::RootEntry(qbtest::ReadBytes(image), "QBCOPY00$$$");
                if (temporary) {
                    ++leftovers;
                    EXPECT_TRUE(Has(temporary->attributes, platform::FileAttribute::Hidden));
                    if (withLeftover.empty()) {
                        withLeftover = session.Path("leftover.img");
                        std::filesystem::copy_file(
                            image, withLeftover, std::filesystem::copy_options::overwrite_existing);
                    }
                }
                if (run.completed) {
                    EXPECT_EQ(now, fresh.content);
                    EXPECT_EQ(SeenByMtools(image, "", "DATA.BIN"), SeenByMtools(a, "", "DATA.BIN"));
                    EXPECT_FALSE(temporary);
                    ExpectSound(image);
                }
            });
        std::printf(
            "copy replacing 12,000 bytes by 20,000, %s: %llu writes, %d stops with the "
            "temporary left, %d with DATA.BIN neither old nor new\n",
            c.what, static_cast<unsigned long long>(writes), leftovers, neither);
        if (c.roomForBoth) {
            EXPECT_GT(leftovers, 0);
            // The next copy into that directory takes the temporary away.
            ASSERT_FALSE(withLeftover.empty());
            Run({"--drive", "A=" + a, "--drive", "B=" + withLeftover},
                CopyFrom('A', 'B') + "Enter \"G\"");
            EXPECT_FALSE(fstest::RootEntry(qbtest::ReadBytes(withLeftover), "QBCOPY00$$$"));
            EXPECT_TRUE(Holds(withLeftover, "/DATA.BIN", fresh.content));
            ExpectSound(withLeftover);
        } else {
            EXPECT_GT(neither, 0) << "the copy over the file was expected here";
        }
    }
}

}  // namespace
