// Format and disk copy with the power cut after the Nth sector write: a
// stopped diskette is either plainly unformatted (its boot sector still the
// formatter's fill, so that nothing takes it for a volume) or a volume that
// fsck.fat accepts (nothing worse than lost clusters). Cuts are taken at
// the start, inside the track formatting, and at every write from the end
// of the tracks on until the run completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DisketteRuns.h"
#include "support/PowerCut.h"

namespace {

using namespace disketterun;

bool PlainlyUnformatted(const std::vector<uint8_t>& image) {
    if (image.size() < 512) return false;
    for (size_t i = 0; i < 512; ++i)
        if (image[i] != 0xF6) return false;
    return true;
}

struct Outcome {
    bool completed = false;
    std::vector<uint8_t> target;
};

// Runs `keys` on fresh copies of the images with --power-cut `cut` and
// judges the target (images[0] for format, images[1] for copy).
Outcome CutRun(const qbtest::Session& s, const std::vector<std::string>& images, size_t target,
               const std::string& keys, uint64_t cut) {
    namespace fs = std::filesystem;
    std::vector<std::string> args{"--power-cut", std::to_string(cut)};
    std::vector<std::string> copies;
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string copy = s.Path("cut-" + std::to_string(i) + ".img");
        fs::copy_file(images[i], copy, fs::copy_options::overwrite_existing);
        copies.push_back(copy);
        args.push_back(copy);
    }
    auto run = s.Run(args, keys);
    Outcome outcome;
    outcome.completed = run.exitCode == 0;
    if (!outcome.completed) {
        EXPECT_EQ(run.exitCode, 3) << "cut " << cut << ": " << run.errors;
    }
    outcome.target = ReadBytes(copies[target]);
    if (!PlainlyUnformatted(outcome.target)) {
        EXPECT_EQ(qbtest::FsckFaults(copies[target], kLabelInRootOnly), "")
            << "cut after " << cut << " writes";
    }
    for (size_t i = 0; i < images.size(); ++i) {
        if (i == target) continue;
        EXPECT_TRUE(ReadBytes(copies[i]) == ReadBytes(images[i])) << "cut " << cut;
    }
    return outcome;
}

// Cuts at 1..3, then every `stride` writes up to `tail`, then every write
// from `tail` on (the last tracks and the writes after them) until a run
// completes. Returns that run's outcome.
Outcome Sweep(const qbtest::Session& s, const std::vector<std::string>& images, size_t target,
              const std::string& keys, uint64_t stride, uint64_t tail) {
    for (uint64_t cut : {1, 2, 3}) EXPECT_FALSE(CutRun(s, images, target, keys, cut).completed);
    for (uint64_t cut = stride; cut < tail; cut += stride)
        EXPECT_FALSE(CutRun(s, images, target, keys, cut).completed);
    for (uint64_t cut = tail; cut < tail + 40; ++cut) {
        Outcome outcome = CutRun(s, images, target, keys, cut);
        if (outcome.completed) return outcome;
    }
    ADD_FAILURE() << "no run completed";
    return {};
}

// 160K: 320 sector writes format the tracks; the FAT copies, the root
// directory, the label and the boot sector follow.
TEST(PowerCut, AStoppedFormatIsUnformattedOrWhole) {
    qbtest::Session s;
    const std::string image = NewImage(s, "a.img", "160K");
    const Outcome done =
        Sweep(s, {image}, 0,
              std::string(kToFormat) + "Down Down Down Enter Space \"cut\" Enter \"n\"", 100, 319);
    ASSERT_TRUE(done.completed);
    WriteBytes(s.Path("done.img"), done.target);
    ExpectClean(s.Path("done.img"));
    EXPECT_NE(qbtest::Mdir(s.Path("done.img")).output.find("is CUT"), std::string::npos);
}

// 160K onto a diskette that holds another volume: every track is formatted
// and written, the boot sector last.
TEST(PowerCut, AStoppedDiskCopyIsUnformattedOrWhole) {
    qbtest::Session s;
    const std::string source = DisketteWithFile(s, "source.img", 160, "S.BIN", 60000, 1);
    const std::string target = DisketteWithFile(s, "target.img", 160, "T.BIN", 60000, 2);
    const Outcome done =
        Sweep(s, {source, target}, 1, std::string(kToDiskCopy) + "Enter", 150, 632);
    ASSERT_TRUE(done.completed);
    EXPECT_TRUE(done.target == ReadBytes(source));
}

}  // namespace
