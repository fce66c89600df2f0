// The demo disks' deleted files and deleted sub-directories, the first
// things a new user tries: each comes back, with the bytes it was made
// with, and each disk stays clean for fsck.fat with identical FAT copies.
#include <gtest/gtest.h>

#include <fstream>

#include "UndeleteFixture.h"
#include "support/Session.h"

namespace {

// The demo disks' contents, made as the demo disks make them: numbered
// lines of text (CR LF), and binary records after a short tag.
std::string Lines(const std::string& subject, int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += subject + ", line " + std::to_string(i) + " of " + std::to_string(lines) +
                ": the quick brown fox jumps over the lazy dog.\r\n";
    return text;
}
std::string Binary(const std::string& tag, size_t length, uint32_t seed) {
    std::string bytes(length, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char((i % 64 < 16) ? uint8_t(i % 64) : uint8_t(x >> 16));
    }
    for (size_t i = 0; i < tag.size() && i < length; ++i) bytes[i] = tag[i];
    return bytes;
}

// Where the FAT volume of a demo disk begins (the hard disk is partitioned).
uint64_t VolumeOffset(const std::vector<uint8_t>& image) {
    if (image[0] == 0xEB || image[0] == 0xE9) return 0;
    const uint8_t* entry = &image[0x1BE];
    return uint64_t(entry[8] | entry[9] << 8 | entry[10] << 16 | uint32_t(entry[11]) << 24) * 512;
}

const std::string kUndelete = "Down Down Down Down Down Down Down Down Enter ";

TEST(DemoDisks, EveryDeletedFileAndDirectoryComesBack) {
    qbtest::Session s;
    struct Step {
        const char* what;
        std::string keys;
    } steps[] = {
        {"A: the root's files",
         kUndelete + R"(Enter "a" Enter Enter )"
                     R"(Enter "G" "o" Enter F1 Enter Enter "G" "g" Enter F1 Enter Esc)"},
        {"A: DRAFTS", kUndelete + R"(Down Enter "a" Enter Enter Enter "G" "d" Enter Enter)"},
        {"A: DRAFTS' files",
         kUndelete + R"(Enter "a" Enter Down Down Down Enter )"
                     R"(Enter "G" "d" Enter F1 Enter Enter "G" "d" Enter F1 Enter Esc)"},
        {"C: the root's and WORK's files",
         kUndelete + R"(Enter Enter Enter Enter "G" "l" Enter F1 Enter )"
                     R"(F10 Down Enter Enter "G" "o" Enter F1 Enter Esc)"},
        {"C: OLDPROJ", kUndelete + R"(Down Enter Enter Enter Enter "G" "o" Enter Enter)"},
        {"C: OLDPROJ's files",
         kUndelete + R"(Enter Enter Down Down Down Enter )"
                     R"(Enter "G" "p" Enter F1 Enter Enter "G" "d" Enter F1 Enter Esc)"},
    };
    for (const Step& step : steps) {
        qbtest::Result run = s.Run({}, step.keys);
        ASSERT_EQ(run.exitCode, 0) << step.what << ": " << run.errors;
        EXPECT_EQ(run.Last().FindRow("Undeleted"), -1) << step.what << " left a message up";
    }

    struct Disk {
        std::string image;
        std::vector<std::pair<std::string, std::string>> files;  // path, content
    } disks[] = {
        {s.Path("data/quenbrix/demo-a.img"),
         {{"OLDNOTES.TXT", Lines("Old notes", 90)},
          {"GAME.EXE", Binary("MZ", 9000, 5)},
          {"DRAFTS/DRAFT1.TXT", Lines("First draft", 25)},
          {"DRAFTS/DRAFT2.TXT", Lines("Second draft", 40)}}},
        {s.Path("data/quenbrix/demo-c.img"),
         {{"LETTER.TXT", Lines("A letter never sent", 35)},
          {"WORK/OLDPLAN.TXT", Lines("The old plan", 50)},
          {"OLDPROJ/PLAN.TXT", Lines("Project plan", 45)},
          {"OLDPROJ/DATA.BIN", Binary("PRJ", 5000, 17)}}},
    };
    for (const Disk& d : disks) {
        SCOPED_TRACE(d.image);
        const std::vector<uint8_t> image = qbtest::ReadBytes(d.image);
        ASSERT_FALSE(image.empty());
        const uint64_t offset = VolumeOffset(image);
        const std::vector<uint8_t> volume(image.begin() + long(offset), image.end());
        EXPECT_EQ(undeltest::FsckReport(volume), "");
        EXPECT_EQ(undeltest::FatCopiesDiffer(volume), "");
        const std::string mtools = offset ? d.image + "@@" + std::to_string(offset) : d.image;
        for (const auto& [path, content] : d.files)
            EXPECT_EQ(
                undeltest::FirstDifference(qbtest::Mtype(mtools, "::/" + path).output, content), "")
                << path;
    }
}

}  // namespace
