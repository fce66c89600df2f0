#pragma once
// Power-cut sweeps: runs the quenbrix binary with --power-cut 1, 2, 3 ...
// on fresh copies of images until a run completes, and hands the images of
// every run to a judge: fsck.fat -n first, which may report nothing worse
// than lost clusters and FAT copies that differ, then the caller's own check.
//
//   qbtest::Session s;
//   qbtest::PowerCutPlan plan;
//   plan.images = {s.Path("a.img")};
//   plan.args = {"--put", s.Path("f.bin"), "A:\\F.BIN", "{0}"};  // {0}: the copy of images[0]
//   uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
//       // run.images[0] is the copy as the cut left it
//   });
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/Session.h"

namespace qbtest {

struct PowerCutPlan {
    std::vector<std::string> images;  // copied afresh for every run
    std::vector<std::string> args;    // "{0}", "{1}" ... stand for the copies
    std::string keys;                 // a headless key script; "" runs args as they are
    uint64_t maxWrites = 20000;       // a run that never completes fails the sweep here
    // More fsck.fat lines (regular expressions) that a stopped run may give,
    // for a service whose change spans two places fsck.fat compares.
    std::vector<std::string> alsoAllowed;
    // For images in a container (VHD, ImageDisk ...): writes the raw image a
    // stopped one holds to the path given (qemu-img convert, dsktrans) and
    // says whether that worked; fsck.fat and the judge see that raw image.
    std::function<bool(const std::string& image, const std::string& raw)> toRaw;
};

// The lines of a file whose chain runs on beyond its size: a write of
// several DOS calls stopped between the FAT and the directory entry.
extern const std::vector<std::string> kChainBeyondSize;

struct StoppedRun {
    uint64_t cut = 0;                 // the N of --power-cut
    bool completed = false;           // the run ended by itself (the last one)
    std::vector<std::string> images;  // the copies as the run left them
    std::vector<std::string> raw;     // the same, or the raw images they hold (toRaw)
    Result result;
};

// Runs the sweep; returns the number of sector writes of the complete run.
// fsck.fat faults are reported as test failures naming the cut.
uint64_t SweepPowerCuts(const Session& session, const PowerCutPlan& plan,
                        const std::function<void(const StoppedRun&)>& judge);

// The lines of `fsck.fat -n` on the image's FAT volume (the first partition
// of a partitioned image) that report worse than lost clusters or FAT copies
// that differ and match none of `alsoAllowed`; "" when there are none.
std::string FsckFaults(const std::string& image, const std::vector<std::string>& alsoAllowed = {});

}  // namespace qbtest
