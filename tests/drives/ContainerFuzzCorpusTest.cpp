// The container fuzzing run over its seed corpus and over damaged copies of
// it, so that every build (the sanitizer build included) goes through it.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/ContainerFuzzBody.h"
#include "support/TempDir.h"

namespace {

TEST(ContainerFuzzCorpus, SeedsAndDamagedSeedsRunWithoutHarm) {
    const std::filesystem::path corpus =
        std::filesystem::path(QUENBRIX_SOURCE_DIR) / "tests/fuzz/containers";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::vector<uint8_t> seed = qbtest::ReadBytes(entry.path().string());
        containerfuzz::RunOne(seed.data(), seed.size());
        ++seeds;
        // Bytes changed in the headers and the tables, and the file cut.
        uint32_t x = 2024;
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> damaged = seed;
            for (int k = 0; k < 1 + round % 6; ++k) {
                x = x * 1103515245u + 12345u;
                const size_t span =
                    round % 3 == 0 ? damaged.size() : std::min<size_t>(damaged.size(), 2048);
                size_t at = (x >> 8) % span;
                // Half the time near the end, where a VHD keeps its footer.
                if (round % 2) at = damaged.size() - 1 - at % std::min<size_t>(damaged.size(), 512);
                damaged[at] = uint8_t(x >> 24);
            }
            const size_t cut = round % 5 == 4 ? std::min<size_t>(damaged.size(), x % 700) : 0;
            containerfuzz::RunOne(damaged.data(), damaged.size() - cut);
        }
    }
    EXPECT_GE(seeds, 4);
}

}  // namespace
