#pragma once
// Helpers for running the diskette services headless: blank images of any
// diskette size, diskettes with a file on them, and the keys that reach
// each service.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/BaseImages.h"
#include "support/FsckNotes.h"
#include "support/Session.h"
#include "support/TempDir.h"

namespace disketterun {

using qbtest::ExpectClean;
using qbtest::kLabelInRootOnly;
using qbtest::Pattern;
using qbtest::ReadBytes;
using qbtest::WriteBytes;

// Main menu: FORMAT (two up from DIRECTORY), the drive prompt's default A.
inline const char kToFormat[] = "Up Up Enter Enter ";
// COPY or COMPARE, Disk, then the two drive prompts (A, then "b").
inline const char kToDiskCopy[] = "Down Enter Down Enter Enter \"b\" Enter ";
inline const char kToDiskCompare[] = "Down Down Enter Down Enter Enter \"b\" Enter ";

// A new image of a diskette size ("360K", "1.2M", ...) made by the program.
inline std::string NewImage(const qbtest::Session& s, const std::string& name,
                            const std::string& size) {
    const std::string path = s.Path(name);
    auto made = s.Command({"--new-image", path, size});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return path;
}

// A diskette of `kilobytes` made by mkfs.fat with one file of `bytes`
// varied bytes (seeded by `seed`) in its root, as image `name` of the session.
// Its tracks are those of the standard format of the size: mkfs.fat gives
// 160K, 180K and 320K 16 sectors per track and 2 heads unless told.
inline std::string DisketteWithFile(const qbtest::Session& s, const std::string& name,
                                    unsigned kilobytes, const std::string& file, size_t bytes,
                                    uint32_t seed) {
    const std::vector<uint8_t> data = Pattern(bytes, seed);
    const std::string path = s.Path(name);
    const std::string layout = kilobytes == 160   ? " -g 1/8"
                               : kilobytes == 180 ? " -g 1/9"
                               : kilobytes == 320 ? " -g 2/8"
                                                  : "";
    qbtest::WriteBaseImage(qbtest::Formatted("-F 12" + layout, kilobytes,
                                             {{file, std::string(data.begin(), data.end())}}),
                           path);
    return path;
}

// The 12-bit FAT entry of `cluster` in the first FAT of a diskette image.
inline uint16_t FatEntry(const std::vector<uint8_t>& image, uint32_t cluster) {
    const size_t at = 512 + cluster * 3 / 2;
    const uint16_t word = uint16_t(image[at] | image[at + 1] << 8);
    return cluster & 1 ? uint16_t(word >> 4) : uint16_t(word & 0xFFF);
}

}  // namespace disketterun
