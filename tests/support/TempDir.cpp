/*
 * Makes a uniquely named directory for each test and removes it with its contents on destruction;
 * also reads byte ranges of host files, writes whole files and makes seeded filler bytes.
 */
#include "support/TempDir.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace qbtest {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quenbrix-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the buffer then holds the created directory's name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are swallowed so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t length) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const uint64_t size = uint64_t(in.tellg());
    if (offset > size) return {};
    // A 1000-byte file read from offset 900 with length 512 gives 100 bytes.
    std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(length, size - offset)));
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

}  // namespace qbtest
