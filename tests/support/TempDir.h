#pragma once
// A fresh temporary directory for one test, removed with everything in it
// when the test is done; whole host files read and written; varied bytes
// to fill them with.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qbtest {

class TempDir {
public:
    TempDir();   // under the system's temporary directory
    ~TempDir();  // removes it
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    std::string operator/(const std::string& name) const { return Path(name); }

private:
    std::filesystem::path path_;
};

// `length` bytes of a host file from `offset` on (fewer at its end); empty
// when the file cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset = 0,
                               size_t length = SIZE_MAX);
// Writes (or replaces) a whole host file.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// `length` bytes for a file's content that differ from sector to sector
// and, by `seed`, from file to file.
std::vector<uint8_t> Pattern(size_t length, uint32_t seed);

}  // namespace qbtest
