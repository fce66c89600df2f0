// Every fuzz target's committed seed corpus (tests/fuzz/corpus/<target>),
// run as an ordinary test so that every build, the sanitizer build
// included, goes through it; and the check that a run on a machine kept
// from run to run does exactly what it does on a fresh one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/DosFuzzBody.h"
#include "fuzz/KeyScriptFuzzBody.h"
#include "fuzz/PartitionFuzzBody.h"
#include "fuzz/ProgramFuzzBodies.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A corpus file: its name within the target's folder, and its bytes as read.
struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Reads every file of tests/fuzz/corpus/<target> under the source tree and sorts by name, so the
// runs and the two passes below always meet the seeds in the same order, whatever order the
// directory listing gives.
std::vector<Seed> Corpus(const std::string& target) {
    std::vector<Seed> seeds;
    for (const auto& entry :
         fs::directory_iterator(fs::path(QUENBRIX_SOURCE_DIR) / "tests/fuzz/corpus" / target))
        seeds.push_back(
            {entry.path().filename().string(), qbtest::ReadBytes(entry.path().string())});
    std::sort(seeds.begin(), seeds.end(),
              [](const Seed& a, const Seed& b) { return a.name < b.name; });
    return seeds;
}

// Copies a disk's bytes out of the span, so that == compares contents and the copy outlives the
// next run on the same rig.
std::vector<uint8_t> Bytes(std::span<const uint8_t> span) { return {span.begin(), span.end()}; }

// Byte 0 of a dos seed is its plan. Bits 0 to 7 run each group of DOS calls alone (1 << bit), and
// bit 8 runs kWholePlan, so every seed gets nine runs; seed.bytes is changed in place for this.
TEST(DosFuzzCorpus, EverySeedRunsWithEveryGroupOfCalls) {
    std::vector<Seed> seeds = Corpus("dos");
    // A lower bound, so an empty or misplaced corpus folder fails instead of passing with nothing
    // run.
    ASSERT_GE(seeds.size(), 15u);
    for (Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        for (int bit = 0; bit <= 8; ++bit) {
            seed.bytes[0] = bit == 8 ? dosfuzz::kWholePlan : uint8_t(1 << bit);
            dosfuzz::RunOne(seed.bytes.data(), seed.bytes.size());
        }
    }
}

TEST(DosFuzzCorpus, DamagedSeedsRunWithoutHarm) {
    // A fixed start for the linear congruential step below, so each run of the test damages the
    // same bytes in the same way.
    uint32_t x = 12345;
    for (const Seed& seed : Corpus("dos")) {
        for (int round = 0; round < 12; ++round) {
            std::vector<uint8_t> damaged = seed.bytes;
            for (int k = 0; k < 12; ++k) {
                x = x * 1103515245u + 12345u;
                // Offsets start at 1, so the plan byte is never damaged, and stay within the first
                // 8,192 bytes. For a 5,000-byte seed, at falls in 1..4999.
                size_t at = 1 + (x >> 8) % std::min<size_t>(damaged.size() - 1, 8192);
                damaged[at] = uint8_t(x >> 24);
            }
            // Odd rounds pass one byte fewer, so a reader also sees a disk cut short by one byte.
            dosfuzz::RunOne(damaged.data(), damaged.size() - size_t(round % 2));
        }
    }
}

// A run leaves the same disk whether the machine is new or has run other
// disks before: nothing of one run reaches the next.
TEST(DosFuzzCorpus, ARunAfterOthersDoesWhatItDoesAlone) {
    // First each seed on its own new rig, to record the disk it leaves.
    std::vector<Seed> seeds = Corpus("dos");
    std::vector<std::vector<uint8_t>> alone;
    for (const Seed& seed : seeds) {
        dosfuzz::Rig fresh;
        dosfuzz::RunOne(fresh, seed.bytes.data(), seed.bytes.size());
        alone.push_back(Bytes(fresh.medium.bytes()));
    }
    dosfuzz::Rig kept;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < seeds.size(); ++i) {
            // The seeds in another order the second time.
            size_t s = pass == 0 ? i : seeds.size() - 1 - i;
            dosfuzz::RunOne(kept, seeds[s].bytes.data(), seeds[s].bytes.size());
            EXPECT_TRUE(Bytes(kept.medium.bytes()) == alone[s]) << seeds[s].name;
        }
    }
}

// Replays the partition seeds on one kept rig, last to first, and checks each leaves the same
// image file as on a fresh rig.
TEST(PartitionFuzzCorpus, ARunAfterOthersDoesWhatItDoesAlone) {
    std::vector<Seed> seeds = Corpus("partition");
    ASSERT_GE(seeds.size(), 8u);
    std::vector<std::vector<uint8_t>> alone;
    for (const Seed& seed : seeds) {
        partitionfuzz::Rig fresh;
        partitionfuzz::RunOne(fresh, seed.bytes.data(), seed.bytes.size());
        alone.push_back(fresh.file.Bytes());
    }
    partitionfuzz::Rig kept;
    // Counts i from size - 1 down to 0; the post-decrement stops the loop before i would wrap
    // below zero.
    for (size_t i = seeds.size(); i-- > 0;) {
        partitionfuzz::RunOne(kept, seeds[i].bytes.data(), seeds[i].bytes.size());
        EXPECT_TRUE(kept.file.Bytes() == alone[i]) << seeds[i].name;
    }
}

// The four targets over the program read the same disks.
TEST(ProgramFuzzCorpus, EachReaderOnEverySeedAfterOthersDoesWhatItDoesAlone) {
    std::vector<Seed> seeds = Corpus("program");
    ASSERT_GE(seeds.size(), 15u);
    using Body = void (*)(programfuzz::Rig&, const uint8_t*, size_t);
    const std::pair<const char*, Body> bodies[] = {
        {"boot sector", programfuzz::RunBootSector},
        {"FAT chains", programfuzz::RunFatChains},
        {"tree", programfuzz::RunTree},
        {"undelete", programfuzz::RunUndelete},
    };
    // One rig for all four readers and all seeds, so a run may follow runs of other readers on
    // other disks.
    programfuzz::Rig kept;
    for (const auto& [what, body] : bodies) {
        for (const Seed& seed : seeds) {
            std::vector<uint8_t> alone;
            {
                programfuzz::Rig fresh;
                body(fresh, seed.bytes.data(), seed.bytes.size());
                // The image file is compared because the undelete reader writes the FAT and
                // directory of the disk.
                alone = fresh.file.Bytes();
            }
            body(kept, seed.bytes.data(), seed.bytes.size());
            EXPECT_TRUE(kept.file.Bytes() == alone) << what << ", " << seed.name;
        }
    }
}

// Runs every key-script seed once through its fuzz body, with the seed's name traced on any
// failure.
TEST(KeyScriptFuzzCorpus, EverySeedReadsAndComesBackFromARecording) {
    std::vector<Seed> seeds = Corpus("keyscript");
    ASSERT_GE(seeds.size(), 4u);
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        keyscriptfuzz::RunOne(seed.bytes.data(), seed.bytes.size());
    }
}

}  // namespace
