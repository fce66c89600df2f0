// --put as the last line of defence of a user's files: names DOS would cut
// are refused, defects are reported, and a run stopped at any sector write
// leaves either the old file or the whole new one under the name.
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/DosTestSupport.h"
#include "machine/ImageCommands.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

machine::Config ConfigFor(const std::string& image) {
    machine::Config config;
    config.images = {image};
    return config;
}

TEST(PutNames, ANameLongerThanDosAllowsIsRefusedInsteadOfCut) {
    qbtest::Session s;
    std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    s.WriteFile("r5k.bin", std::string(5000, 'r'));
    s.WriteFile("n.txt", "new");
    std::string error;
    machine::Config config = ConfigFor(image);
    ASSERT_EQ(machine::PutFile(config, s.Path("r5k.bin"), "A:\\R5K.BIN", error), 0) << error;
    struct Case {
        const char* path;
        const char* part;  // the component named in the refusal; "" when accepted
    };
    const Case cases[] = {
        {"A:\\R5K.BINARY", "R5K.BINARY"},        // would replace R5K.BIN
        {"A:\\R5KBIN000.BIN", "R5KBIN000.BIN"},  // would be R5KBIN00.BIN
        {"A:\\LONGDIRECTORY\\N.TXT", "LONGDIRECTORY"},
        {"A:\\N.T.X", "N.T.X"},
        {"A:\\EIGHTCHR.TXT", ""},
        {"A:\\NOEXT", ""},
        {"A:\\DIR\\x.y", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int code = machine::PutFile(config, s.Path("n.txt"), c.path, error);
        if (*c.part == 0) {
            EXPECT_EQ(code, 0) << error;
            continue;
        }
        EXPECT_EQ(code, 1);
        EXPECT_NE(error.find(std::string("\"") + c.part + "\""), std::string::npos) << error;
        // --get and --mkdir read names the same way.
        EXPECT_EQ(machine::GetFile(config, c.path, s.Path("out.bin"), error), 1);
        EXPECT_EQ(machine::MakeDirectory(config, c.path, error), 1);
    }
    // The names of --put's own temporaries are not for files.
    EXPECT_EQ(machine::PutFile(config, s.Path("n.txt"), "A:\\QBPUT123.$$$", error), 1);
    EXPECT_NE(error.find("kept for --put's temporary files"), std::string::npos) << error;
    EXPECT_EQ(qbtest::Mtype(image, "::/R5K.BIN").output, std::string(5000, 'r'));
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0);
}

TEST(PutDefects, APutOntoABadSectorFailsNamingItAndLeavesNothing) {
    qbtest::Session s;
    s.WriteFile("f.bin", std::string(20000, 'f'));
    struct Case {
        const char* size;
        char drive;
        uint32_t bad;  // a logical sector the file's data would take
    };
    for (const Case& c : {Case{"1.44M", 'A', 40}, Case{"4M", 'C', 60}}) {
        SCOPED_TRACE(c.size);
        std::string image = s.Path(std::string("x") + c.size + ".img");
        ASSERT_EQ(s.Command({"--new-image", image, c.size}).exitCode, 0);
        machine::Config config = ConfigFor(image);
        config.badSectors[c.drive] = {c.bad};
        std::string error;
        std::string target = std::string(1, c.drive) + ":\\F.BIN";
        EXPECT_EQ(machine::PutFile(config, s.Path("f.bin"), target, error), 1);
        EXPECT_EQ(error, std::string(1, c.drive) + ": has a bad sector (CRC error)");
        std::string volume = image;
        if (c.drive == 'C') volume += "@@" + std::to_string(17 * 512);
        EXPECT_EQ(qbtest::Mdir(volume).output.find("F        BIN"), std::string::npos);
        EXPECT_EQ(qbtest::FsckFaults(image), "");
    }
}

// A temporary that a killed --put left behind goes the next time anything
// opens the image for writing, wherever in the tree it lies, and is named
// on stderr; a run that only reads the image leaves it.
TEST(PutTemporaries, ATemporaryLeftByAKillIsRemovedByTheNextRunThatMayWrite) {
    qbtest::Session s;
    std::string base = s.Path("base.img");
    ASSERT_EQ(qbtest::MkfsFat(base, 1440).exitCode, 0);
    s.WriteFile("half.bin", std::string(3000, 'h'));
    ASSERT_EQ(qbtest::Mmd(base, "::/SUB").exitCode, 0);
    ASSERT_EQ(qbtest::Mmd(base, "::/SUB/DEEP").exitCode, 0);
    ASSERT_EQ(qbtest::Mcopy(base, s.Path("half.bin"), "::/SUB/DEEP/QBPUT000.$$$").exitCode, 0);
    ASSERT_EQ(qbtest::Mcopy(base, s.Path("half.bin"), "::/QBPUT001.$$$").exitCode, 0);
    s.WriteFile("n.txt", "new");
    const std::string removed =
        "quenbrix: A:\\QBPUT001.$$$ was left by an interrupted --put: removed\n"
        "quenbrix: A:\\SUB\\DEEP\\QBPUT000.$$$ was left by an interrupted --put: removed\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;  // "{0}" stands for the image
        const char* keys;               // a headless run's script, or nullptr
        bool removes;
    };
    const Case cases[] = {
        {"a --put elsewhere", {"--put", s.Path("n.txt"), "A:\\N.TXT", "{0}"}, nullptr, true},
        {"a --mkdir", {"--mkdir", "A:\\NEWDIR", "{0}"}, nullptr, true},
        {"a headless run", {"{0}"}, "Esc", true},
        {"a --get", {"--get", "A:\\QBPUT001.$$$", "-", "{0}"}, nullptr, false},
        {"a read-only run", {"--read-only", "A", "{0}"}, "Esc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = s.Path("a.img");
        std::filesystem::copy_file(base, image, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a == "{0}" ? image : a);
        qbtest::Result run = c.keys ? s.Run(args, c.keys) : s.Command(args);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        std::string listing = qbtest::RunTool({"mdir", "-/", "-i", image, "::/"}).output;
        if (c.removes) {
            EXPECT_EQ(run.errors, removed);
            EXPECT_EQ(listing.find("QBPUT"), std::string::npos) << listing;
        } else {
            EXPECT_EQ(run.errors, "");
            EXPECT_NE(listing.find("QBPUT000"), std::string::npos) << listing;
        }
        EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0);
    }
}

// Every sector write of a --put cut in turn: under the name there is the
// old file or the whole new one, never a part; fsck.fat finds at most lost
// clusters or FAT copies that differ.
TEST(PutPowerCuts, NoCutLeavesAPartialFileUnderTheName) {
    struct Case {
        const char* what;
        const char* target;  // where the new file goes
        bool replaces;       // an older file of that name exists
        int filesInSub;      // files in A:\SUB beforehand (30 fill its first cluster)
    };
    const Case cases[] = {
        {"a new file", "A:\\NEW.BIN", false, 0},
        {"a replacement", "A:\\OLD.BIN", true, 0},
        {"a new file in directories still to be made", "A:\\MADE\\DEEP\\NEW.BIN", false, 0},
        {"a new file in a directory that must grow", "A:\\SUB\\NEW.BIN", false, 30},
    };
    const std::string oldContent(5000, 'o'), newContent(3000, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::Session s;
        std::string base = s.Path("base.img");
        ASSERT_EQ(qbtest::MkfsFat(base, 360).exitCode, 0);
        s.WriteFile("old.bin", oldContent);
        s.WriteFile("new.bin", newContent);
        if (c.replaces) {
            ASSERT_EQ(qbtest::Mcopy(base, s.Path("old.bin"), "::/OLD.BIN").exitCode, 0);
        }
        if (c.filesInSub) {
            ASSERT_EQ(qbtest::Mmd(base, "::/SUB").exitCode, 0);
            std::vector<std::string> mcopy{"mcopy", "-i", base};
            for (int i = 0; i < c.filesInSub; ++i) {
                s.WriteFile("sub/F" + std::to_string(i), "x");
                mcopy.push_back(s.Path("sub/F" + std::to_string(i)));
            }
            mcopy.push_back("::/SUB/");
            ASSERT_EQ(qbtest::RunTool(mcopy).exitCode, 0);
        }
        std::string mtoolsPath = std::string("::") + (c.target + 2);
        for (char& ch : mtoolsPath)
            if (ch == '\\') ch = '/';

        qbtest::PowerCutPlan plan;
        plan.images = {base};
        plan.args = {"--put", s.Path("new.bin"), c.target, "{0}"};
        uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
            const std::string& image = run.images[0];
            qbtest::ToolResult read = qbtest::Mtype(image, mtoolsPath);
            if (run.completed) {
                EXPECT_EQ(run.result.exitCode, 0) << run.result.errors;
                EXPECT_EQ(read.output, newContent);
                std::string listing = qbtest::RunTool({"mdir", "-/", "-i", image, "::/"}).output;
                EXPECT_EQ(listing.find("QBPUT"), std::string::npos) << listing;
                return;
            }
            if (read.exitCode != 0) {
                EXPECT_FALSE(c.replaces) << "cut " << run.cut << ": the old file is gone";
                return;
            }
            bool whole = read.output == newContent || (c.replaces && read.output == oldContent);
            EXPECT_TRUE(whole) << "cut " << run.cut << ": " << read.output.size() << " bytes under "
                               << c.target;
        });
        EXPECT_GT(writes, 6u) << "the data alone is 6 sectors";
    }
}

}  // namespace
