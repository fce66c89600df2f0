/*
 * Builds FAT disk images with mkfs.fat and mtools and caches them in the QUENBRIX_TEST_IMAGES
 * directory under the FNV-1a hash of a text that describes the recipe. BaseImage returns the
 * cached bytes when that file exists. Otherwise it runs the tools through Make into a file named
 * for this process, then renames that file onto the cached name. Formatted turns a blank-separated
 * option string into a recipe whose files go into the root.
 */
#include "support/BaseImages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "support/TempDir.h"
#include "support/Tools.h"

namespace qbtest {

namespace fs = std::filesystem;

namespace {

// Everything that decides the image's bytes, as one text.
std::string Describe(const ImageRecipe& r) {
    // 0x1F ends each item and 0x1E ends each group. Each file's content is preceded by its length,
    // so separator bytes inside content cannot make two different recipes produce the same text.
    // The order of directories, files and attributes is part of the text.
    std::ostringstream s;
    for (const std::string& option : r.mkfs) s << option << '\x1F';
    s << '\x1E' << r.kilobytes << '\x1E';
    for (const std::string& d : r.directories) s << d << '\x1F';
    s << '\x1E';
    for (const auto& [path, content] : r.files)
        s << path << '\x1F' << content.size() << ':' << content << '\x1F';
    s << '\x1E';
    for (unsigned block : r.badBlocks) s << block << '\x1F';
    s << '\x1E';
    for (const auto& [path, flags] : r.attributes) s << path << '\x1F' << flags << '\x1F';
    return s.str();
}

// 64-bit FNV-1a with the standard offset basis and prime. An empty text hashes to the offset
// basis.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : text) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    return hash;
}

// Runs the tools; false (and the test fails) when one of them does.
bool Make(const ImageRecipe& r, const std::string& image) {
    // The steps run in a fixed order: format, directories, files, attributes. Directories are made
    // in list order, so a parent must come before its children. The first tool that fails stops
    // the build.
    TempDir scratch;
    std::vector<std::string> options = r.mkfs;
    if (!r.badBlocks.empty()) {
        std::string list;
        for (unsigned block : r.badBlocks) list += std::to_string(block) + "\n";
        const std::string listFile = scratch / "bad-blocks";
        WriteBytes(listFile, std::vector<uint8_t>(list.begin(), list.end()));
        options.insert(options.end(), {"-l", listFile});
    }
    ToolResult made = MkfsFat(image, int(r.kilobytes), options);
    if (made.exitCode != 0) {
        ADD_FAILURE() << "mkfs.fat failed: " << made.output;
        return false;
    }
    for (const std::string& d : r.directories) {
        ToolResult md = Mmd(image, "::/" + d);
        if (md.exitCode != 0) {
            ADD_FAILURE() << "mmd " << d << " failed: " << md.output;
            return false;
        }
    }
    for (const auto& [path, content] : r.files) {
        // Every file is staged through the same scratch file, overwritten just before its mcopy.
        const std::string source = scratch / "content";
        WriteBytes(source, std::vector<uint8_t>(content.begin(), content.end()));
        ToolResult copied = Mcopy(image, source, "::/" + path);
        if (copied.exitCode != 0) {
            ADD_FAILURE() << "mcopy " << path << " failed: " << copied.output;
            return false;
        }
    }
    for (const auto& [path, flags] : r.attributes) {
        ToolResult set = RunTool({"mattrib", "-i", image, flags, "::/" + path});
        if (set.exitCode != 0) {
            ADD_FAILURE() << "mattrib " << flags << " " << path << " failed: " << set.output;
            return false;
        }
    }
    return true;
}

}  // namespace

// Sixteen hex digits plus ".img" make 20 characters, which fits in `name`.
std::vector<uint8_t> BaseImage(const ImageRecipe& recipe) {
    const fs::path cache = QUENBRIX_TEST_IMAGES;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.img",
                  static_cast<unsigned long long>(Fnv1a(Describe(recipe))));
    const fs::path kept = cache / name;
    std::vector<uint8_t> bytes = ReadBytes(kept.string());
    // An empty read counts as no cached image.
    if (!bytes.empty()) return bytes;

    // Made under a name of its own and renamed into place, so that test
    // processes running side by side never see half an image.
    std::error_code ignored;
    fs::create_directories(cache, ignored);
    // The process id and a random number keep side-by-side builds of the same recipe from writing
    // one file.
    const fs::path making = cache / (std::string(name) + "." + std::to_string(getpid()) + "." +
                                     std::to_string(std::random_device{}()));
    if (!Make(recipe, making.string())) {
        fs::remove(making, ignored);
        return {};
    }
    bytes = ReadBytes(making.string());
    // With the error_code form, rename clears `ignored` on success. When the rename fails, the
    // temporary file is removed, but the bytes already read are still returned.
    fs::rename(making, kept, ignored);
    if (ignored) fs::remove(making, ignored);
    return bytes;
}

void WriteBaseImage(const ImageRecipe& recipe, const std::string& path) {
    WriteBytes(path, BaseImage(recipe));
}

ImageRecipe Formatted(const std::string& options, unsigned kilobytes,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    ImageRecipe r;
    std::istringstream words(options);
    // Splits the options at whitespace, so an empty or blank string gives no mkfs options.
    for (std::string word; words >> word;) r.mkfs.push_back(word);
    r.kilobytes = kilobytes;
    r.files = files;
    return r;
}

}  // namespace qbtest
