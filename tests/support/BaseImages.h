#pragma once
// Images made by mkfs.fat and mtools from a recipe. The tools run once per
// recipe: the image is kept in the build tree and every later test (in any
// test binary) gets a copy of the same bytes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qbtest {

struct ImageRecipe {
    std::vector<std::string> mkfs;  // mkfs.fat options before the file name: {"-F", "12"}
    unsigned kilobytes = 360;
    std::vector<unsigned> badBlocks;       // 1 KB blocks mkfs.fat marks bad (its -l list)
    std::vector<std::string> directories;  // made in this order: "A", "A/A1"
    std::vector<std::pair<std::string, std::string>> files;  // path ("A/B.TXT"), content
    // Attributes set last, in this order: path, mattrib's flags ("+h").
    std::vector<std::pair<std::string, std::string>> attributes;
};

// The image's bytes; a failure of a tool fails the test and gives nothing.
std::vector<uint8_t> BaseImage(const ImageRecipe& recipe);
// A copy of it at `path`, for the machine's own drives and the real binary.
void WriteBaseImage(const ImageRecipe& recipe, const std::string& path);

// The recipe of an image of that many kilobytes made with `options` (one
// string, split at blanks) and files copied into its root.
ImageRecipe Formatted(const std::string& options, unsigned kilobytes,
                      const std::vector<std::pair<std::string, std::string>>& files = {});

}  // namespace qbtest
