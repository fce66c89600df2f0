// The path rule of the file services: directory, name and extension joined
// as DOS is asked for the file.
#include <gtest/gtest.h>

#include <cstring>

#include "disk/FilePaths.h"

namespace {

using quenbrix::FilePath;
using quenbrix::MakeFilePath;

TEST(FilePaths, DirectoryNameDotExtension) {
    struct Case {
        const char* directory;
        const char* name11;
        const char* path;
    } cases[] = {
        {"A:\\", "FOO     TXT", "A:\\FOO.TXT"},
        {"C:\\SUB\\DEEP", "README     ", "C:\\SUB\\DEEP\\README."},
        {"B:\\X", "ABCDEFGHIJK", "B:\\X\\ABCDEFGH.IJK"},
    };
    for (const Case& c : cases) {
        char field[73] = {};
        std::memcpy(field, c.directory, std::strlen(c.directory));
        EXPECT_STREQ(
            MakeFilePath(field, sizeof field, reinterpret_cast<const uint8_t*>(c.name11)).text,
            c.path);
    }
    // A field filled to its end.
    char full[73];
    std::memset(full, 'D', sizeof full);
    full[0] = 'A', full[1] = ':', full[2] = '\\';
    const FilePath longest =
        MakeFilePath(full, sizeof full, reinterpret_cast<const uint8_t*>("ABCDEFGHIJK"));
    EXPECT_EQ(std::strlen(longest.text), 73u + 13u);
}

}  // namespace
