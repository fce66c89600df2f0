/*
 * Checks images with fsck.fat and sweeps power cuts over a run of the binary. FsckFaults copies a
 * partitioned image's first volume to a side file and runs fsck.fat on it. It then keeps only the
 * output lines that match neither the fixed allowed list nor the caller's patterns. SweepPowerCuts
 * uses it after each run with --power-cut N: it copies the plan's images afresh, puts the copy
 * paths in place of "{i}" marks and runs the binary. It checks every copy, converting it first
 * when toRaw is set, then calls the judge. It stops at the first run that is not cut.
 */
#include "support/PowerCut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace qbtest {

namespace fs = std::filesystem;

namespace {

// Where the FAT volume starts: after the first partition's hidden sectors
// when the image has a partition table, else at 0.
uint64_t VolumeOffset(const std::string& image) {
    std::vector<uint8_t> head(512);
    std::ifstream in(image, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), 512);
    // Without the 55h AAh signature the image is taken as a bare volume starting at byte 0.
    if (!in || head[510] != 0x55 || head[511] != 0xAA) return 0;
    // A jump opcode at byte 0 marks a volume's own boot sector rather than a partition table.
    if (head[0] == 0xEB || head[0] == 0xE9) return 0;
    const uint8_t* entry = head.data() + 0x1BE;
    // The first partition entry sits at 1BEh, and bytes 8 to 11 hold its starting sector,
    // little-endian. For example, 63 gives byte offset 32256. Byte 11 is widened to uint32_t first
    // so that shifting it by 24 cannot overflow a signed int.
    return uint64_t(entry[8] | entry[9] << 8 | entry[10] << 16 | uint32_t(entry[11]) << 24) * 512;
}

bool Allowed(const std::string& line) {
    // The patterns are compiled once and must match the whole line. They allow the banner, blank
    // lines, the summary, differing but intact FATs and reclaimed lost clusters.
    static const std::regex kAllowed[] = {
        std::regex(R"(fsck\.fat .*)"),
        std::regex(R"()"),
        std::regex(R"(FATs differ but appear to be intact\.)"),
        std::regex(R"(  Using first FAT\.)"),
        std::regex(R"(Reclaimed \d+ unused clusters? \(\d+ bytes\)( in \d+ chains?)?\.)"),
        std::regex(R"(Leaving filesystem unchanged\.)"),
        std::regex(R"(\S+: \d+ files, \d+/\d+ clusters)"),
    };
    for (const std::regex& r : kAllowed)
        if (std::regex_match(line, r)) return true;
    return false;
}

std::string Substitute(const std::string& arg, const std::vector<std::string>& copies) {
    std::string out = arg;
    // Replaces every "{i}" with the i-th copy. For example, "{0}" with copies {"dir/0-a.img"}
    // becomes "dir/0-a.img".
    for (size_t i = 0; i < copies.size(); ++i) {
        std::string mark = "{" + std::to_string(i) + "}";
        for (size_t at; (at = out.find(mark)) != std::string::npos;)
            out.replace(at, mark.size(), copies[i]);
    }
    return out;
}

}  // namespace

// The \1 backreference requires the chain-length line to quote the same size as the file-size
// line.
const std::vector<std::string> kChainBeyondSize = {
    R"(/\S+)",
    R"(  File size is (\d+) bytes, cluster chain length is > \1 bytes\.)",
    R"(  Truncating file to \d+ bytes\.)",
};

std::string FsckFaults(const std::string& image, const std::vector<std::string>& alsoAllowed) {
    std::string volume = image;
    uint64_t offset = VolumeOffset(image);
    // For a partitioned image, everything from the volume offset to the end goes into image +
    // ".volume", which is removed after fsck.fat runs.
    if (offset != 0) {
        volume = image + ".volume";
        std::ifstream in(image, std::ios::binary);
        in.seekg(std::streamoff(offset));
        std::ofstream out(volume, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    ToolResult r = FsckFat(volume);
    if (offset != 0) fs::remove(volume);
    const std::vector<std::regex> also(alsoAllowed.begin(), alsoAllowed.end());
    std::string faults;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (!Allowed(line) &&
            std::none_of(also.begin(), also.end(), [&](const std::regex& pattern) {
                return std::regex_match(line, pattern);
            }))
            faults += line + "\n";
    // Exit codes 0 and 1 are fsck.fat's normal results. Any other code with no faulty line reports
    // the whole output, so a crashed fsck.fat is not passed as clean.
    if (faults.empty() && r.exitCode != 0 && r.exitCode != 1)
        faults = "fsck.fat failed:\n" + r.output;
    return faults;
}

uint64_t SweepPowerCuts(const Session& session, const PowerCutPlan& plan,
                        const std::function<void(const StoppedRun&)>& judge) {
    fs::path dir = session.dir() / "power-cut";
    // The first run that completes returns cut - 1, which is its number of sector writes. For
    // example, a run writing 3 sectors is cut at 1, 2 and 3 and completes at cut 4, so the sweep
    // returns 3.
    for (uint64_t cut = 1; cut <= plan.maxWrites + 1; ++cut) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        StoppedRun run;
        run.cut = cut;
        for (size_t i = 0; i < plan.images.size(); ++i) {
            fs::path copy =
                dir / (std::to_string(i) + "-" + fs::path(plan.images[i]).filename().string());
            fs::copy_file(plan.images[i], copy);
            run.images.push_back(copy.string());
        }
        std::vector<std::string> args{"--power-cut", std::to_string(cut)};
        for (const std::string& a : plan.args) args.push_back(Substitute(a, run.images));
        run.result = plan.keys.empty() ? session.Command(args) : session.Run(args, plan.keys);
        // Exit code 3 is taken as a stop by the power cut. When stderr does not mention "power
        // cut", the run fails.
        run.completed = run.result.exitCode != 3;
        if (!run.completed && run.result.errors.find("power cut") == std::string::npos)
            ADD_FAILURE() << "--power-cut " << cut
                          << ": exit 3 without a power cut: " << run.result.errors;
        for (const std::string& image : run.images) {
            std::string raw = image;
            if (plan.toRaw) {
                raw = image + ".raw";
                if (!plan.toRaw(image, raw)) {
                    ADD_FAILURE() << "--power-cut " << cut << " left " << image
                                  << ", which does not convert to a raw image";
                    // An empty entry keeps raw aligned with images by index.
                    run.raw.push_back("");
                    continue;
                }
            }
            run.raw.push_back(raw);
            std::string faults = FsckFaults(raw, plan.alsoAllowed);
            EXPECT_EQ(faults, "") << "--power-cut " << cut << " left " << image;
        }
        // The judge sees every run, the completed one included.
        judge(run);
        if (run.completed) return cut - 1;
    }
    ADD_FAILURE() << "the run did not complete within " << plan.maxWrites << " sector writes";
    return plan.maxWrites;
}

}  // namespace qbtest
