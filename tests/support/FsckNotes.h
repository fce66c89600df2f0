#pragma once
// fsck.fat's notes on diskettes whose boot sector has no extended block,
// and a check that accepts those notes and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/Tools.h"

namespace qbtest {

// What fsck.fat 4.2 reports of every diskette whose boot sector has no
// extended block (the layout Format writes, as the DOS versions before 4
// wrote theirs, with the label in the root directory alone): it takes the
// boot sector's label for '' and calls it invalid, or, when the root holds
// a label, different from that one. Nothing of the volume is wrong.
inline const std::vector<std::string> kLabelInRootOnly = {
    R"(Label '' stored in boot sector is not valid\.)",
    R"(  Auto-removing label from boot sector\.)",
    R"(Volume label '[^']+' stored in root directory and label '' stored in boot sector and different\.)",
    R"(  Auto-copying volume label from root directory to boot sector\.)",
};

// fsck.fat -n accepts the image: exit 0 and nothing to report, or, when
// the boot sector has no extended block (no 29h at 26h), nothing but the
// label notes above.
inline void ExpectClean(const std::string& image) {
    auto fsck = qbtest::FsckFat(image);
    if (fsck.exitCode == 0) return;
    const std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
    const bool extended = boot.size() == 512 && boot[0x26] == 0x29;
    std::string rest;
    std::istringstream lines(fsck.output);
    for (std::string line; std::getline(lines, line);) {
        bool note = false;
        for (const std::string& pattern : kLabelInRootOnly)
            note = note || (!extended && std::regex_match(line, std::regex(pattern)));
        const bool frame =
            line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
            line == "Leaving filesystem unchanged." ||
            std::regex_match(line, std::regex(R"(\S+: \d+ files, \d+/\d+ clusters)"));
        if (!note && !frame) rest += line + "\n";
    }
    EXPECT_TRUE(fsck.exitCode == 1 && rest.empty()) << fsck.output;
}

}  // namespace qbtest
