// Disk copy as a user runs it: identical targets from two drives and from
// one drive with swaps, in one pass or several; unreadable source sectors,
// Esc before anything is written, and the drives and diskettes it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DisketteRuns.h"

namespace {

using namespace disketterun;

// A source diskette of that many kilobytes with a file that fills a good
// part of it.
std::string SourceDiskette(const qbtest::Session& s, unsigned kilobytes) {
    return DisketteWithFile(s, "source.img", kilobytes, "DATA.BIN", 100000, 7);
}

// A target full of other bytes, of the same size.
std::string TargetDiskette(const qbtest::Session& s, size_t bytes) {
    const std::string image = s.Path("target.img");
    WriteBytes(image, Pattern(bytes, 99));
    return image;
}

TEST(DiskCopy, TwoDrivesGiveAnIdenticalDiskette) {
    struct Case {
        const char* size;
        unsigned kilobytes;
        std::vector<std::string> machine;
    };
    const Case cases[] = {
        {"360K", 360, {}},                   // one read pass, one write pass
        {"360K", 360, {"--memory", "128"}},  // several passes
        {"1.2M", 1200, {}},
        {"720K", 720, {"--diskette-type", "3.5"}},
        {"1.44M", 1440, {"--diskette-type", "3.5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + (c.machine.empty() ? "" : " " + c.machine.back()));
        qbtest::Session s;
        const std::string source = SourceDiskette(s, c.kilobytes);
        const std::string target = TargetDiskette(s, ReadBytes(source).size());
        std::vector<std::string> args = c.machine;
        args.insert(args.end(), {source, target});
        auto run = s.Run(args, std::string(kToDiskCopy) + "Snap Enter Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const qbtest::Screen& start = run.screens.at(0);
        EXPECT_EQ(start.Trimmed(12), std::string(20, ' ') + "Insert SOURCE diskette in drive A");
        EXPECT_EQ(start.Trimmed(13), std::string(20, ' ') + "Insert TARGET diskette in drive B");
        EXPECT_TRUE(run.screens.at(1).Contains("End Quenbrix")) << run.screens.at(1).ToString();
        EXPECT_TRUE(ReadBytes(target) == ReadBytes(source));
        ExpectClean(target);
    }
}

// One drive: the prompts go TARGET, SOURCE, TARGET ... with a swap before
// each, and the copy is still identical.
TEST(DiskCopy, OneDriveAsksForEachDisketteInTurn) {
    qbtest::Session s;
    const std::string source = SourceDiskette(s, 360);
    const std::string target = TargetDiskette(s, ReadBytes(source).size());
    // 256 KB: a few passes. Keys left over once the copy is done reach the
    // main menu and the directory service, which only read.
    std::string keys = std::string(kToDiskCopy) + "Snap Enter";
    for (int i = 0; i < 8; ++i) keys += " Snap Swap:A Enter";
    auto run = s.Run(
        {"--diskette-drives", "1", "--memory", "256", "--drive", "A=" + source + "," + target},
        keys);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.screens.at(0).Trimmed(12),
              std::string(20, ' ') + "Insert SOURCE diskette in drive A");
    EXPECT_EQ(run.screens.at(0).Trimmed(13), "");
    int prompts = 0;
    for (size_t i = 1; i < run.screens.size(); ++i) {
        const qbtest::Screen& screen = run.screens[i];
        if (screen.Contains("End Quenbrix")) break;
        const char* wanted = prompts % 2 == 0 ? "TARGET" : "SOURCE";
        EXPECT_EQ(screen.Trimmed(13),
                  std::string(20, ' ') + "Insert " + wanted + " diskette in drive A")
            << screen.ToString();
        ++prompts;
    }
    EXPECT_GE(prompts, 3) << "several passes";
    EXPECT_EQ(prompts % 2, 1) << "the last prompt asks for the target";
    EXPECT_TRUE(ReadBytes(target) == ReadBytes(source));
}

// A sector the source cannot give is skipped; the rest is copied.
TEST(DiskCopy, AnUnreadableSourceSectorIsSkipped) {
    qbtest::Session s;
    const std::string source = SourceDiskette(s, 360);
    const std::string target = TargetDiskette(s, ReadBytes(source).size());
    auto run =
        s.Run({"--bad-sector", "A:50", source, target}, std::string(kToDiskCopy) + "Enter Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(run.Last().Contains("End Quenbrix")) << run.Last().ToString();
    std::vector<uint8_t> from = ReadBytes(source), to = ReadBytes(target);
    ASSERT_EQ(from.size(), to.size());
    std::fill_n(from.begin() + 50 * 512, 512, 0);
    std::fill_n(to.begin() + 50 * 512, 512, 0);
    EXPECT_TRUE(from == to);
}

TEST(DiskCopy, EscWhileReadingWritesNothing) {
    qbtest::Session s;
    const std::string source = SourceDiskette(s, 360);
    const std::string target = TargetDiskette(s, ReadBytes(source).size());
    const std::vector<uint8_t> before = ReadBytes(target);
    auto run = s.Run({source, target}, std::string(kToDiskCopy) + "Enter Early Esc Snap");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(run.Last().Contains("End Quenbrix")) << run.Last().ToString();
    EXPECT_TRUE(ReadBytes(target) == before);
}

TEST(DiskCopy, RefusesWhatItCannotCopy) {
    struct Case {
        const char* what;
        std::vector<std::string> machine;
        bool fixedDisk;  // a hard disk as C:
        const char* sourceSize;
        const char* keys;
        std::vector<std::pair<int, std::string>> lines;  // row, trimmed text
    };
    const Case cases[] = {
        {"a fixed disk",
         {},
         true,
         "360K",
         "Down Enter Down Enter \"c\" Enter \"a\" Enter Snap",
         {{13, std::string(19, ' ') + "This function only supports diskette drives."}}},
        {"a 3.5\" diskette in a 5.25\" drive",
         {},
         false,
         "1.44M",
         "Down Enter Down Enter Enter \"b\" Enter Enter Snap",
         {{7, std::string(16, ' ') + "Cannot copy this diskette onto a"},
          {8, std::string(20, ' ') + "diskette drive of another size."}}},
        {"a 5.25\" diskette in a 3.5\" drive",
         {"--diskette-type", "3.5"},
         false,
         "1.2M",
         "Down Enter Down Enter Enter \"b\" Enter Enter Snap",
         {{7, std::string(16, ' ') + "Cannot copy this diskette onto a"},
          {8, std::string(20, ' ') + "diskette drive of another size."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qbtest::Session s;
        const std::string source = NewImage(s, "source.img", c.sourceSize);
        const std::string target = TargetDiskette(s, ReadBytes(source).size());
        const std::vector<uint8_t> before = ReadBytes(target);
        std::vector<std::string> args = c.machine;
        args.insert(args.end(), {"--drive", "A=" + source, "--drive", "B=" + target});
        if (c.fixedDisk) args.push_back(NewImage(s, "c.img", "1M"));
        auto run = s.Run(args, std::string(c.keys) + " Space Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        for (const auto& [row, text] : c.lines)
            EXPECT_EQ(run.screens.at(0).Trimmed(row), text) << run.screens.at(0).ToString();
        EXPECT_TRUE(run.screens.at(1).Contains("End Quenbrix"));
        EXPECT_TRUE(ReadBytes(target) == before);
    }
}

}  // namespace
