// The write of a sorted directory cut off after every one of its sector
// writes: every entry must still be there by its name with its own chain
// (mtools reads every file back), no more than one entry may be there twice
// (a copy with the same chain), never for two stops in a row, and the run
// that completes leaves the sorted order. A directory without a free slot
// may have one entry off the disk between the two writes of an exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/DosRecords.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

using platform::DirEntry;

// What fsck.fat says of an entry that is there twice: the second copy is a
// duplicate name whose clusters the first one owns.
const std::vector<std::string> kTwice = {
    R"(/\S+(  and)?)",
    R"(  Duplicate directory entry\.)",
    R"(  (First |Second)  .*)",
    R"(  Auto-renaming second\.)",
    R"(  Renamed to FSCK\d+\.\d+)",
    R"(  share clusters\.)",
    R"(  Truncating second to 0 bytes\.)",
    R"(  File size is \d+ bytes, cluster chain length is 0 bytes\.)",
    R"(  Truncating file to 0 bytes\.)",
};

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The live short entries of the root, or of the root's sub-directory
// `sub` (its 11-byte name), as the disk holds them, up to the first
// never-used entry: deleted entries and long-name slots left out.
std::vector<DirEntry> EntriesOnDisk(const std::vector<uint8_t>& image, const std::string& sub) {
    const size_t bps = Word(image, 11), spc = image[13], reserved = Word(image, 14);
    const size_t fats = image[16], rootEntries = Word(image, 17), spf = Word(image, 22);
    const size_t total =
        Word(image, 19) ? Word(image, 19) : Word(image, 32) | size_t(Word(image, 34)) << 16;
    const size_t root = (reserved + fats * spf) * bps, data = root + rootEntries * 32;
    const bool fat16 = (total - data / bps) / spc >= 4085;
    auto next = [&](size_t c) -> size_t {
        const size_t fat = reserved * bps;
        if (fat16) return Word(image, fat + c * 2);
        const uint16_t w = Word(image, fat + c * 3 / 2);
        return c & 1 ? w >> 4 : w & 0xFFF;
    };
    std::vector<size_t> places;  // byte offsets of the directory's slots
    for (size_t i = 0; i < rootEntries; ++i) places.push_back(root + i * 32);
    std::vector<DirEntry> found;
    for (int pass = 0; pass < 2; ++pass) {
        found.clear();
        for (size_t at : places) {
            const auto& e = platform::RecordAt<DirEntry>(image.data() + at);
            if (e.name[0] == platform::kEntryNeverUsed) break;
            if (e.name[0] == platform::kEntryDeleted || e.attributes == platform::kLongNameSlot)
                continue;
            found.push_back(e);
        }
        if (sub.empty() || pass == 1) break;
        const auto it = std::find_if(found.begin(), found.end(), [&](const DirEntry& e) {
            return std::memcmp(platform::NameBytes(e), sub.data(), 11) == 0;
        });
        if (it == found.end()) return {};
        places.clear();
        for (size_t c = it->startCluster; c >= 2 && c < (fat16 ? 0xFFF0u : 0xFF0u); c = next(c))
            for (size_t i = 0; i < spc * bps / 32; ++i)
                places.push_back(data + (c - 2) * spc * bps + i * 32);
    }
    return found;
}

std::string ShortName(const DirEntry& e) {
    auto trim = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
    const std::string name = trim(std::string(reinterpret_cast<const char*>(e.name), 8));
    const std::string ext = trim(std::string(reinterpret_cast<const char*>(e.extension), 3));
    return ext.empty() ? name : name + "." + ext;
}

// The files and directories of a sort, the keys that sort them and what the
// complete run must leave.
struct SortCase {
    const char* what;               // the root or a sub-directory over two clusters; FAT12 or FAT16
    std::vector<std::string> mkfs;  // mkfs.fat options
    unsigned kilobytes;
    bool inSub;              // the entries lie in SUB, else in the root
    int directories, files;  // D00.. and F00.DAT.. (files of distinct sizes)
    bool full = false;       // the directory has not a single free slot
};

class SortPowerCut : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortPowerCut, EveryEntryStaysWithItsChainAtEveryCut) {
    const SortCase& c = GetParam();
    qbtest::Session s;
    const std::string base = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(base, int(c.kilobytes), c.mkfs).exitCode, 0);
    const std::string dir = c.inSub ? "::/SUB/" : "::/";
    if (c.inSub) {
        ASSERT_EQ(qbtest::Mmd(base, "::/SUB").exitCode, 0);
    }
    // Made in ascending order, so that the descending sort moves nearly
    // every entry to another sector.
    std::vector<std::string> names, files;
    std::map<std::string, std::string> content;
    for (int i = 0; i < c.directories; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "D%02d", i);
        ASSERT_EQ(qbtest::Mmd(base, dir + name).exitCode, 0);
        names.push_back(name);
    }
    std::vector<std::string> mcopy = {"mcopy", "-i", base};
    for (int i = 0; i < c.files; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "F%02d.DAT", i);
        content[name] = std::string(name) + std::string(size_t(300 + 37 * i), char('a' + i % 26));
        s.WriteFile(name, content[name]);
        mcopy.push_back(s.Path(name));
        names.push_back(name);
        files.push_back(name);
    }
    mcopy.push_back(dir);
    ASSERT_EQ(qbtest::RunTool(mcopy).exitCode, 0);
    const std::string sub11 = c.inSub ? "SUB        " : "";
    const std::vector<DirEntry> before = EntriesOnDisk(qbtest::ReadBytes(base), sub11);
    ASSERT_EQ(before.size(), names.size() + (c.inSub ? 2 : 0));
    // Every file read back by mtools, in one mcopy into a folder of its own.
    const std::string out = s.Path("read");
    std::vector<std::string> read = {"mcopy", "-o", "-i", ""};
    for (const std::string& f : files) read.push_back(dir + f);
    read.push_back(out + "/");
    // The sorted order: directories first, then files, each by name, descending.
    std::vector<std::string> sorted(names.rbegin(), names.rend());
    std::stable_partition(sorted.begin(), sorted.end(),
                          [](const std::string& n) { return n[0] == 'D'; });

    qbtest::PowerCutPlan plan;
    plan.images = {base};
    // FAT16 volumes are hard disks (C:), the FAT12 ones diskettes (A:).
    const bool hardDisk = c.mkfs.size() >= 2 && c.mkfs[1] == "16";
    plan.args = {"--drive", std::string(hardDisk ? "C" : "A") + "={0}"};
    plan.keys = std::string("Enter \"") + (hardDisk ? "c" : "a") + "\" Enter " +
                (c.inSub ? "Down " : "") + R"(Enter F7 F7 "d" "u")";
    plan.alsoAllowed = kTwice;
    std::string twiceBefore;
    int stopsWithTwice = 0, stopsWithOneOff = 0;
    const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
        SCOPED_TRACE("cut " + std::to_string(run.cut));
        const std::string& image = run.images[0];
        std::map<std::string, int> seen;
        std::string twice;
        for (const DirEntry& e : EntriesOnDisk(qbtest::ReadBytes(image), sub11)) {
            const std::string name = ShortName(e);
            const auto was = std::find_if(before.begin(), before.end(), [&](const DirEntry& b) {
                return std::memcmp(&b, &e, sizeof e) == 0;
            });
            EXPECT_NE(was, before.end()) << name << ": not an entry of the directory as it was";
            if (++seen[name] == 2) {
                EXPECT_EQ(twice, "") << "a second entry twice: " << name;
                twice = name;
            }
        }
        int missing = 0;
        for (const DirEntry& b : before)
            if (seen[ShortName(b)] == 0) ++missing;
        if (c.full) {
            EXPECT_LE(missing, 1);
            if (missing) ++stopsWithOneOff;
        } else {
            EXPECT_EQ(missing, 0);
        }
        if (!twice.empty()) {
            ++stopsWithTwice;
            EXPECT_NE(twice, twiceBefore) << twice << " twice for two writes in a row";
        }
        twiceBefore = twice;
        if (missing == 0) {
            std::filesystem::remove_all(out);
            std::filesystem::create_directory(out);
            read[3] = image;
            const qbtest::ToolResult copied = qbtest::RunTool(read);
            EXPECT_EQ(copied.exitCode, 0) << copied.output;
            for (const std::string& f : files)
                EXPECT_TRUE(s.ReadFile("read/" + f) == content[f]) << f << ": other bytes";
        }
        if (run.completed) {
            std::vector<std::string> order;
            for (const DirEntry& e : EntriesOnDisk(qbtest::ReadBytes(image), sub11))
                if (e.name[0] != '.') order.push_back(ShortName(e));
            EXPECT_EQ(order, sorted);
            EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0) << qbtest::FsckFat(image).output;
        }
    });
    std::printf("%s: %llu writes; %d stops with an entry twice, %d with one off the disk\n", c.what,
                static_cast<unsigned long long>(writes), stopsWithTwice, stopsWithOneOff);
}

const SortCase kCases[] = {
    {"Root12", {}, 360, false, 3, 58},
    {"Root16", {"-F", "16"}, 16384, false, 3, 58},
    {"Sub12", {}, 360, true, 2, 58},
    {"Sub16", {"-F", "16", "-s", "2"}, 8192, true, 2, 58},
    // A root of two sectors with every entry in use: no room for a second
    // copy anywhere.
    {"FullRoot12", {"-r", "32"}, 360, false, 2, 30, true},
};

INSTANTIATE_TEST_SUITE_P(Directories, SortPowerCut, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SortCase>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
