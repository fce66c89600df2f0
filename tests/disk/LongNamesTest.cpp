// Long names of later systems on disks made by mtools: every service that
// removes, renames, replaces or brings back a short entry leaves the long
// names as mdir and fsck.fat expect them, the program run headless.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/PowerCut.h"
#include "support/Session.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

// 253 characters before ".txt" would leave no room: 251 and ".txt" make
// the longest name there is, 255 characters in 20 slots.
const std::string kLongest = "L" + std::string(248, 'o') + "ng.txt";

// A 1.44M diskette labelled LONGNAMES, filled by mcopy and mmd in this
// order, so that the slots lie where the cases need them (16 entries to a
// root sector, the label first):
//   root  1-3   Zebra long name.txt      ZEBRAL~1.TXT
//         4-6   apple pie recipe.doc     APPLEP~1.DOC
//         7-9   Middle File Name.dat     MIDDLE~1.DAT
//         10    BETA.TXT, 11 alpha.txt (lower case: no long name, flag 18h)
//         12-13 abcdefghi.txt            ABCDEF~1.TXT  13 characters, one slot
//         14-16 abcdefghij.txt           ABCDEF~2.TXT  14 characters, across sectors 0 and 1
//         17-37 kLongest                 LOOOOO~1.TXT  20 slots, across sectors 1 and 2
//         38-40 Long Directory Name      LONGDI~1
//         41-43 Empty Long Dir           EMPTYL~1
//   Long Directory Name: . .. inside long name.txt (INSIDE~1.TXT), seven
//   files q1.txt .. q7.txt, and Crossing cluster long name.txt (CROSSI~1.TXT,
//   slots 15-17 across its first and second cluster, which are not
//   neighbours on the disk).
std::string MakeImage(const qbtest::Session& s) {
    const std::string image = s.Path("base.img");
    EXPECT_EQ(
        qbtest::RunTool({"mkfs.fat", "-C", "-F", "12", "-n", "LONGNAMES", image, "1440"}).exitCode,
        0);
    auto copy = [&](const std::vector<std::string>& names, const std::string& into) {
        std::vector<std::string> argv = {"mcopy", "-i", image};
        for (const std::string& name : names) {
            s.WriteFile(name, name);
            argv.push_back(s.Path(name));
        }
        argv.push_back(into);
        const qbtest::ToolResult r = qbtest::RunTool(argv);
        EXPECT_EQ(r.exitCode, 0) << r.output;
    };
    copy({"Zebra long name.txt", "apple pie recipe.doc", "Middle File Name.dat", "BETA.TXT",
          "alpha.txt", "abcdefghi.txt", "abcdefghij.txt", kLongest},
         "::/");
    for (const char* dir : {"::/Long Directory Name", "::/Empty Long Dir"})
        EXPECT_EQ(qbtest::Mmd(image, dir).exitCode, 0);
    copy({"inside long name.txt", "q1.txt", "q2.txt", "q3.txt", "q4.txt", "q5.txt", "q6.txt",
          "q7.txt", "Crossing cluster long name.txt"},
         "::/Long Directory Name/");
    return image;
}

// From the main menu: the service on drive A, the root chosen.
const std::string kDeleteRoot = "Down Down Down Down Down Enter Enter Enter ";
const std::string kRenameRoot = "Down Down Down Down Enter Enter Enter Enter ";
const std::string kUndeleteRoot =
    "Down Down Down Down Down Down Down Down Enter Enter Enter Enter ";
// The directory service's chooser in maintenance, LONGDI~1 selected.
const std::string kMaintenance = R"(Enter "a" Enter Down F1 )";
// Undelete of the entry under the cursor with `first` as its first
// character, automatically.
std::string Undelete(char first) {
    return std::string(R"(Enter "G" ")") + first + R"(" Enter F1 Enter )";
}
// Rename of the file under the cursor to `name`.`ext`, confirmed.
std::string RenameTo(const std::string& name, const std::string& ext) {
    return "\"" + name + "\" Enter \"" + ext + "\" Enter \"y\" ";
}

// fsck.fat -n's lines besides its version and its count of files.
std::string FsckNotes(const std::string& image) {
    const qbtest::ToolResult r = qbtest::FsckFat(image);
    std::istringstream lines(r.output);
    std::string notes;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("fsck.fat ", 0) != 0 && line.find(" files, ") == std::string::npos)
            notes += line + "\n";
    return r.exitCode == 0 ? notes : "exit " + std::to_string(r.exitCode) + "\n" + notes;
}

TEST(LongNames, EveryServiceLeavesLongNamesConsistent) {
    struct Case {
        const char* what;
        // mtools commands run first, the image given after the command: {"mdel", path}
        std::vector<std::vector<std::string>> before;
        std::string keys;
        std::vector<std::string> shown;                                  // in mdir -/ -a's listing
        std::vector<std::string> gone;                                   // nowhere in it
        std::vector<std::pair<std::string, std::string>> contents = {};  // as mtype reads them
    };
    qbtest::Session s;
    s.WriteFile("NEW.TXT", "");  // no cluster: the one ZEBRAL~1.TXT had stays free
    const std::string subdirectory = "Down Enter ";  // LONGDI~1 in the chooser
    const std::vector<Case> cases = {
        {"delete in the root: two slots, one, across sectors, the longest",
         {},
         kDeleteRoot + "Enter Down Down Enter Down Down Down Enter Down Enter Down Enter "
                       "\"g\" \"y\" Esc",
         {"apple pie recipe.doc", "BETA     TXT", "alpha    txt", "Long Directory Name"},
         {"Zebra long name.txt", "Middle File Name.dat", "abcdefghi.txt", "abcdefghij.txt",
          "Looo"}},
        {"delete in a sub-directory, across its clusters",
         {},
         kDeleteRoot.substr(0, kDeleteRoot.size() - 6) + subdirectory +
             "Enter Down Down Down Down Down Down Down Down Enter \"g\" \"y\" Esc",
         {"q7       txt", "Long Directory Name"},
         {"inside long name.txt", "Crossing cluster long name.txt"}},
        {"rename in the root: the stale long names go, across sectors too; the lower-case "
         "flag stays",
         {},
         kRenameRoot + "Enter Down Down Down Down Enter Down Down Enter Down Enter \"g\" " +
             RenameTo("NEWNAME1", "TXT") + RenameTo("GAMMA", "TXT") + RenameTo("FOURTEEN", "TXT") +
             RenameTo("LONGEST8", "TXT") + "Esc",
         {"NEWNAME1 TXT", "gamma    txt", "FOURTEEN TXT", "LONGEST8 TXT", "apple pie recipe.doc",
          "abcdefghi.txt"},
         {"Zebra long name.txt", "abcdefghij.txt", "Looo"},
         {{"::/NEWNAME1.TXT", "Zebra long name.txt"}}},
        {"rename in a sub-directory, across its clusters",
         {},
         kRenameRoot.substr(0, kRenameRoot.size() - 6) + subdirectory +
             "Down Down Down Down Down Down Down Down Enter \"g\" " + RenameTo("CROSSED8", "TXT") +
             "Esc",
         {"CROSSED8 TXT", "inside long name.txt"},
         {"Crossing cluster long name.txt"}},
        {"copy from B: replacing ZEBRAL~1.TXT and ALPHA.TXT keeps the long name and the "
         "lower-case flag",
         {},
         R"(Down Enter Enter "B" Enter "A" Enter Enter Down Enter "G" Enter Esc)",
         {"Zebra long name.txt", "alpha    txt"},
         {},
         {{"::/Zebra long name.txt", "new zebra"}, {"::/alpha.txt", "new alpha"}}},
        {"sub-directory renamed and an empty one removed; a full one is not",
         {},
         kMaintenance + R"(F1 "renamed1" Enter Enter Down F3 "y" Up F3 "y" Esc)",
         {"RENAMED1", "inside long name.txt", "Crossing cluster long name.txt"},
         {"Long Directory Name", "Empty Long Dir", "EMPTYL~1"}},
        {"undelete in the root: whole long names come back (13 characters, across sectors, "
         "the longest); one whose checksum no longer matches stays deleted",
         {{"mdel", "::/Zebra long name.txt", "::/alpha.txt", "::/abcdefghi.txt",
           "::/abcdefghij.txt", "::/" + kLongest}},
         kUndeleteRoot + Undelete('x') + Undelete('a') + Undelete('a') + Undelete('a') +
             Undelete('l') + "Esc",
         {"XEBRAL~1 TXT", "alpha    txt", "abcdefghi.txt", "abcdefghij.txt", kLongest},
         {"Zebra long name.txt"},
         {{"::/abcdefghij.txt", "abcdefghij.txt"}}},
        {"undelete: a run whose farthest slot a new file took stays deleted, though what is "
         "left of it could pass for a name of 13 characters",
         {{"mdel", "::/Zebra long name.txt"}, {"mcopy", s.Path("NEW.TXT"), "::/NEW.TXT"}},
         kUndeleteRoot + Undelete('z') + "Esc",
         {"ZEBRAL~1 TXT", "NEW      TXT", "apple pie recipe.doc"},
         {"Zebra long na"}},
        {"undelete in a sub-directory, across its clusters",
         {{"mdel", "::/Long Directory Name/Crossing cluster long name.txt"}},
         kUndeleteRoot.substr(0, kUndeleteRoot.size() - 6) + subdirectory + Undelete('c') + "Esc",
         {"Crossing cluster long name.txt"},
         {}},
        {"volume label replaced: the long names after it stay",
         {},
         R"(Down Down Down Down Enter Down Enter "a" Enter "new" Enter)",
         {"is NEW", "Zebra long name.txt", "apple pie recipe.doc"},
         {"LONGNAMES"}},
        {"sort by name, descending: every long name moves with its entry",
         {},
         R"(Enter "a" Enter Enter F7 F7 "d" "u" Esc)",
         {"Zebra long name.txt", "apple pie recipe.doc", "alpha    txt", "abcdefghij.txt", kLongest,
          "Long Directory Name"},
         {}},
    };
    const std::vector<uint8_t> base = qbtest::ReadBytes(MakeImage(s));
    // Drive B for the copy: the same short names, new contents.
    const std::string b = s.Path("b.img");
    ASSERT_EQ(qbtest::RunTool({"mkfs.fat", "-C", "-F", "12", b, "1440"}).exitCode, 0);
    for (const auto& [name, content] :
         {std::pair{"ZEBRAL~1.TXT", "new zebra"}, std::pair{"ALPHA.TXT", "new alpha"}}) {
        s.WriteFile(name, content);
        ASSERT_EQ(qbtest::Mcopy(b, s.Path(name), std::string("::/") + name).exitCode, 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = s.Path("a.img");
        qbtest::WriteBytes(image, base);
        for (std::vector<std::string> command : c.before) {
            command.insert(command.begin() + 1, {"-i", image});
            ASSERT_EQ(qbtest::RunTool(command).exitCode, 0) << command[0] << " " << command[3];
        }
        const qbtest::Result run = s.Run({"--drive", "A=" + image, "--drive", "B=" + b}, c.keys);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(FsckNotes(image), "");
        const std::string listing =
            qbtest::RunTool({"mdir", "-/", "-a", "-i", image, "::/"}).output;
        for (const std::string& name : c.shown)
            EXPECT_NE(listing.find(name), std::string::npos) << name << " in\n" << listing;
        for (const std::string& name : c.gone)
            EXPECT_EQ(listing.find(name), std::string::npos) << name << " in\n" << listing;
        for (const auto& [path, content] : c.contents)
            EXPECT_EQ(qbtest::Mtype(image, path).output, content) << path;
    }
}

// A power cut after any sector write of these services leaves every file
// whole under its old name or its new one (or gone, for delete), and never
// a long name on an entry it does not belong to: fsck.fat finds no orphaned
// run and no wrong checksum. Where a run crosses a sector boundary, its
// sectors are written one at a time from its first: a stop in between
// leaves the end of the long name without its start, which fsck.fat
// reports as a fragment and leaves alone (the file keeps its short name).
TEST(LongNames, EveryStopLeavesNoLongNameOnAWrongEntry) {
    const std::vector<std::string> kFragment = {
        R"(Long filename fragment ".*" found outside a LFN sequence\.)",
        R"(  \(Maybe the start bit is missing on the last fragment\))",
        R"(  Not auto-correcting this\.)",
    };
    auto content = [](const std::string& image, const std::string& path) {
        const qbtest::ToolResult r = qbtest::Mtype(image, path);
        return r.exitCode == 0 ? std::optional<std::string>(r.output) : std::nullopt;
    };
    // The short names of the three files the cases work on, and their long
    // names (which are also their contents): one run in the entry's sector,
    // one across sectors 0 and 1, one of 20 slots across sectors 1 and 2.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"ZEBRAL~1.TXT", "Zebra long name.txt"},
        {"ABCDEF~2.TXT", "abcdefghij.txt"},
        {"LOOOOO~1.TXT", kLongest}};
    const std::vector<std::string> renamed = {"NEWNAME1.TXT", "FOURTEEN.TXT", "LONGEST8.TXT"};
    struct Case {
        const char* what;
        std::vector<std::string> mdel;
        std::string keys;
        std::function<void(const std::string& image, bool completed)> check;
    };
    const std::vector<Case> cases = {
        {"delete",
         {},
         kDeleteRoot + R"(Enter Down Down Down Down Down Down Enter Down Enter "g" "y" Esc)",
         [&](const std::string& image, bool completed) {
             for (const auto& [name, text] : files) {
                 const auto now = content(image, "::/" + name);
                 if (now) {
                     EXPECT_EQ(*now, text) << name;
                 }
                 if (completed) {
                     EXPECT_FALSE(now) << name;
                 }
             }
             EXPECT_EQ(content(image, "::/apple pie recipe.doc"), "apple pie recipe.doc");
         }},
        {"rename",
         {},
         kRenameRoot + R"(Enter Down Down Down Down Down Down Enter Down Enter "g" )" +
             RenameTo("NEWNAME1", "TXT") + RenameTo("FOURTEEN", "TXT") +
             RenameTo("LONGEST8", "TXT") + "Esc",
         [&](const std::string& image, bool completed) {
             for (size_t i = 0; i < files.size(); ++i) {
                 const auto old = content(image, "::/" + files[i].first);
                 const auto now = content(image, "::/" + renamed[i]);
                 EXPECT_NE(bool(old), bool(now)) << files[i].first << ": one name of the two";
                 EXPECT_EQ(old ? *old : now.value_or(""), files[i].second);
                 if (completed) {
                     EXPECT_TRUE(now) << renamed[i];
                 }
             }
         }},
        {"undelete",
         {"::/Zebra long name.txt", "::/abcdefghij.txt", "::/" + kLongest},
         kUndeleteRoot + Undelete('z') + Undelete('a') + Undelete('l') + "Esc",
         [&](const std::string& image, bool completed) {
             for (const auto& [name, text] : files) {
                 const auto now = content(image, "::/" + name);
                 if (now) {
                     EXPECT_EQ(*now, text) << name;
                 }
                 if (completed) {
                     EXPECT_EQ(content(image, "::/" + text), text);
                 }
             }
         }},
        {"sub-directory rename",
         {},
         kMaintenance + R"(F1 "renamed1" Enter Enter Esc)",
         [&](const std::string& image, bool completed) {
             const auto old = content(image, "::/LONGDI~1/INSIDE~1.TXT");
             const auto now = content(image, "::/RENAMED1/INSIDE~1.TXT");
             EXPECT_NE(bool(old), bool(now));
             if (completed) {
                 EXPECT_TRUE(now);
             }
         }},
    };
    qbtest::Session s;
    const std::string base = MakeImage(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = s.Path("cut.img");
        qbtest::WriteBytes(image, qbtest::ReadBytes(base));
        for (const std::string& path : c.mdel)
            ASSERT_EQ(qbtest::RunTool({"mdel", "-i", image, path}).exitCode, 0) << path;
        qbtest::PowerCutPlan plan;
        plan.images = {image};
        plan.args = {"--drive", "A={0}"};
        plan.keys = c.keys;
        plan.alsoAllowed = kFragment;
        const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
            SCOPED_TRACE("cut " + std::to_string(run.cut));
            c.check(run.images[0], run.completed);
            if (run.completed) {
                EXPECT_EQ(FsckNotes(run.images[0]), "");
            }
        });
        EXPECT_GT(writes, 0u);
        std::cout << c.what << ": " << writes << " writes swept\n";
    }
}

}  // namespace
