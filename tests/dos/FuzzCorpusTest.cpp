// The fuzzing run over the seed corpus and over damaged copies of it, so
// that every build (the sanitizer build included) goes through it.
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/DosTestSupport.h"
#include "fuzz/DosFuzzBody.h"

namespace {

TEST(FuzzCorpus, SeedsAndDamagedSeedsRunWithoutHarm) {
    std::filesystem::path corpus = std::filesystem::path(QUENBRIX_SOURCE_DIR) / "tests/fuzz/corpus";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::vector<uint8_t> seed = dostest::ReadBytes(entry.path().string());
        dosfuzz::RunOne(seed.data(), seed.size());
        ++seeds;
        // Damage the boot sector, the FAT and the root directory in turn.
        uint32_t x = 12345;
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> damaged = seed;
            for (int k = 0; k < 12; ++k) {
                x = x * 1103515245u + 12345u;
                size_t at = (x >> 8) % std::min<size_t>(damaged.size(), 8192);
                damaged[at] = uint8_t(x >> 24);
            }
            dosfuzz::RunOne(damaged.data(), damaged.size() - (round % 2));
        }
    }
    EXPECT_GE(seeds, 4);
}

}  // namespace
