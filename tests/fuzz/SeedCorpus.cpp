// Writes the seed corpus of every fuzz target into a folder, one sub-folder
// per target (one, program/, for the four targets over the program, which
// read the same disks): the damaged-image corpus (tests/support/DamagedImages.h) and
// base images as disks, hard disks with partition tables built around small
// volumes, and key scripts. Disk images are trimmed of their zero tail (the
// targets read zeros there). `fuzz_seeds DIR` writes the corpus committed in
// tests/fuzz/corpus; `fuzz_seeds --each-plan DIR` also writes every DOS seed
// once per group of DOS calls (see DosFuzzBody.h), for campaigns: runs of
// one or two groups are the quick ones.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/DosFuzzBody.h"
#include "fuzz/FuzzSeeds.h"
#include "machine/drives/VolumeLayout.h"
#include "support/BaseImages.h"
#include "support/DamagedImages.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    qbtest::WriteBytes(path.string(), bytes);
}

void Write(const fs::path& path, const std::string& text) {
    Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
    bool eachPlan = argc == 3 && std::strcmp(argv[1], "--each-plan") == 0;
    if (argc != 2 && !eachPlan) {
        std::fprintf(stderr, "usage: fuzz_seeds [--each-plan] DIR\n");
        return 2;
    }
    const fs::path out = argv[argc - 1];
    int written = 0;

    for (const fuzzseeds::Disk& disk : fuzzseeds::Disks()) {
        if (disk.bytes.empty()) return 1;  // a tool failed; it said why
        std::vector<uint8_t> trimmed = fuzzseeds::Trimmed(disk.bytes);
        std::vector<uint8_t> input(trimmed.size() + 1);
        input[0] = dosfuzz::kWholePlan;
        std::copy(trimmed.begin(), trimmed.end(), input.begin() + 1);
        Write(out / "dos" / disk.name, input);
        // The targets over the program read the same disks, without a plan.
        Write(out / "program" / disk.name, trimmed);
        written += 2;
        if (eachPlan) {
            for (int bit = 0; bit < 8; ++bit) {
                input[0] = uint8_t(1 << bit);
                Write(out / "dos" / (disk.name + ".plan" + std::to_string(bit)), input);
                ++written;
            }
        }
    }
    for (const fuzzseeds::Disk& disk : fuzzseeds::HardDisks()) {
        Write(out / "partition" / disk.name, fuzzseeds::Trimmed(disk.bytes));
        ++written;
    }
    for (const auto& [name, text] : fuzzseeds::KeyScripts()) {
        Write(out / "keyscript" / name, text);
        ++written;
    }
    std::printf("%d seeds written to %s\n", written, out.c_str());
    return 0;
}
