#include "support/BaseImages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "platform/DosRecords.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace qbtest {

namespace fs = std::filesystem;

namespace {

// Everything that decides the image's bytes, as one text.
std::string Describe(const ImageRecipe& r) {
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

uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : text) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    return hash;
}

// Runs the tools; false (and the test fails) when one of them does.
bool Make(const ImageRecipe& r, const std::string& image) {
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

std::vector<uint8_t> BaseImage(const ImageRecipe& recipe) {
    const fs::path cache = QUENBRIX_TEST_IMAGES;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.img",
                  static_cast<unsigned long long>(Fnv1a(Describe(recipe))));
    const fs::path kept = cache / name;
    std::vector<uint8_t> bytes = ReadBytes(kept.string());
    if (!bytes.empty()) return bytes;

    // Made under a name of its own and renamed into place, so that test
    // processes running side by side never see half an image.
    std::error_code ignored;
    fs::create_directories(cache, ignored);
    const fs::path making = cache / (std::string(name) + "." + std::to_string(getpid()) + "." +
                                     std::to_string(std::random_device{}()));
    if (!Make(recipe, making.string())) {
        fs::remove(making, ignored);
        return {};
    }
    bytes = ReadBytes(making.string());
    fs::rename(making, kept, ignored);
    if (ignored) fs::remove(making, ignored);
    return bytes;
}

namespace {

// Partitions start on 1 MB boundaries.
constexpr uint64_t kAlignSectors = 2048;

uint64_t AlignUp(uint64_t sector) {
    return (sector + kAlignSectors - 1) / kAlignSectors * kAlignSectors;
}

struct DiskLayout {
    struct Part {
        uint64_t start = 0, sectors = 0;
        uint64_t table = 0;  // the sector of a logical partition's own table
    };
    std::vector<Part> parts;  // in recipe order
    uint64_t extendedStart = 0, extendedSectors = 0;
    uint64_t totalSectors = 0;
};

// Primaries first, in recipe order, then the extended partition with the
// logical ones.
DiskLayout LayOut(const DiskRecipe& r) {
    DiskLayout d;
    d.parts.resize(r.partitions.size());
    uint64_t at = kAlignSectors;
    for (size_t i = 0; i < r.partitions.size(); ++i) {
        if (r.partitions[i].logical) continue;
        d.parts[i].start = at;
        d.parts[i].sectors = uint64_t(r.partitions[i].volume.kilobytes) * 2;
        at = AlignUp(at + d.parts[i].sectors);
    }
    d.extendedStart = at;
    for (size_t i = 0; i < r.partitions.size(); ++i) {
        if (!r.partitions[i].logical) continue;
        d.parts[i].table = at;
        d.parts[i].start = at + kAlignSectors;
        d.parts[i].sectors = uint64_t(r.partitions[i].volume.kilobytes) * 2;
        at = AlignUp(d.parts[i].start + d.parts[i].sectors);
    }
    d.extendedSectors = at - d.extendedStart;
    d.totalSectors = at;
    return d;
}

void PutEntry(std::vector<uint8_t>& sector, int slot, uint8_t type, uint64_t first, uint64_t count,
              bool active = false) {
    auto& e = platform::RecordAt<platform::PartitionEntry>(
        sector.data() + platform::kPartitionTableOffset + slot * sizeof(platform::PartitionEntry));
    e.status = active ? 0x80 : 0x00;
    e.type = type;
    std::memset(e.firstChs, 0xFF, 3);
    std::memset(e.lastChs, 0xFF, 3);
    e.firstSector = uint32_t(first);
    e.sectors = uint32_t(count);
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

bool WriteAt(int fd, uint64_t offset, const uint8_t* bytes, size_t length) {
    return pwrite(fd, bytes, length, off_t(offset)) == ssize_t(length);
}

// The partitions' tables: the master boot record and one table in front of
// each logical partition.
bool WriteTables(const DiskRecipe& r, const DiskLayout& d, int fd) {
    size_t entries = d.extendedSectors > 0 ? 1 : 0;
    for (const PartitionRecipe& p : r.partitions) entries += p.logical ? 0 : 1;
    if (entries > platform::kPartitionEntries) {
        ADD_FAILURE() << "a master boot record holds four partitions";
        return false;
    }
    std::vector<uint8_t> mbr(512, 0);
    int slot = 0;
    // The first primary partition is the active one.
    for (size_t i = 0; i < r.partitions.size(); ++i) {
        if (r.partitions[i].logical) continue;
        PutEntry(mbr, slot, r.partitions[i].type, d.parts[i].start, d.parts[i].sectors, slot == 0);
        ++slot;
    }
    if (d.extendedSectors > 0)
        PutEntry(mbr, slot++, r.extendedType, d.extendedStart, d.extendedSectors);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    if (!WriteAt(fd, 0, mbr.data(), 512)) return false;
    std::vector<size_t> logical;
    for (size_t i = 0; i < r.partitions.size(); ++i)
        if (r.partitions[i].logical) logical.push_back(i);
    for (size_t k = 0; k < logical.size(); ++k) {
        const DiskLayout::Part& p = d.parts[logical[k]];
        std::vector<uint8_t> table(512, 0);
        PutEntry(table, 0, r.partitions[logical[k]].type, p.start - p.table, p.sectors);
        if (k + 1 < logical.size()) {
            const DiskLayout::Part& next = d.parts[logical[k + 1]];
            PutEntry(table, 1, r.extendedType, next.table - d.extendedStart,
                     next.start + next.sectors - next.table);
        }
        if (!WriteAt(fd, p.table * 512, table.data(), 512)) return false;
    }
    return true;
}

// Copies the blocks of `from` that are not all zeros to `offset` of `fd`.
bool CopyWritten(const std::string& from, int fd, uint64_t offset) {
    std::vector<uint8_t> bytes = ReadBytes(from);
    for (size_t at = 0; at < bytes.size(); at += 4096) {
        const size_t n = std::min<size_t>(4096, bytes.size() - at);
        bool zero = true;
        for (size_t i = 0; i < n && zero; ++i) zero = bytes[at + i] == 0;
        if (!zero && !WriteAt(fd, offset + at, bytes.data() + at, n)) return false;
    }
    return true;
}

bool MakePartition(const PartitionRecipe& p, const DiskLayout::Part& place, const std::string& disk,
                   int fd) {
    const std::string name = disk + "@@" + std::to_string(place.start * 512);
    if (!p.maker.empty()) {
        TempDir scratch;
        const std::string file = scratch / "partition.img";
        const int blank = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (blank < 0) return false;
        const bool sized = ftruncate(blank, off_t(place.sectors * 512)) == 0;
        close(blank);
        if (!sized) return false;
        std::string command = p.maker;
        const size_t braces = command.find("{}");
        if (braces != std::string::npos) command.replace(braces, 2, "'" + file + "'");
        ToolResult made = RunShell(command);
        if (made.exitCode != 0) {
            ADD_FAILURE() << command << " failed: " << made.output;
            return false;
        }
        return CopyWritten(file, fd, place.start * 512);
    }
    if (p.volume.mkfs.empty()) return true;
    // The hidden sectors: those before the partition, counted from the
    // table that describes it, as DOS's own formatter counts them.
    std::vector<std::string> argv{"mkfs.fat"};
    argv.insert(argv.end(), p.volume.mkfs.begin(), p.volume.mkfs.end());
    argv.insert(argv.end(), {"--offset=" + std::to_string(place.start), "-h",
                             std::to_string(place.start - place.table), disk,
                             std::to_string(p.volume.kilobytes)});
    ToolResult made = RunTool(argv);
    if (made.exitCode != 0) {
        ADD_FAILURE() << "mkfs.fat failed: " << made.output;
        return false;
    }
    ImageRecipe content = p.volume;
    content.mkfs.clear();
    TempDir scratch;
    for (const std::string& d : content.directories) {
        if (Mmd(name, "::/" + d).exitCode != 0) return false;
    }
    for (const auto& [path, text] : content.files) {
        const std::string source = scratch / "content";
        WriteBytes(source, std::vector<uint8_t>(text.begin(), text.end()));
        ToolResult copied = Mcopy(name, source, "::/" + path);
        if (copied.exitCode != 0) {
            ADD_FAILURE() << "mcopy " << path << " failed: " << copied.output;
            return false;
        }
    }
    return true;
}

bool MakeDisk(const DiskRecipe& r, const std::string& path) {
    const DiskLayout d = LayOut(r);
    const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, off_t(d.totalSectors * 512)) == 0 && WriteTables(r, d, fd);
    for (size_t i = 0; ok && i < r.partitions.size(); ++i)
        ok = MakePartition(r.partitions[i], d.parts[i], path, fd);
    close(fd);
    return ok;
}

std::string DescribeDisk(const DiskRecipe& r) {
    std::ostringstream s;
    s << "disk\x1E" << int(r.extendedType);
    for (const PartitionRecipe& p : r.partitions)
        s << '\x1D' << int(p.type) << (p.logical ? 'L' : 'P') << p.maker << '\x1E'
          << Describe(p.volume);
    return s.str();
}

}  // namespace

std::string BaseDiskPath(const DiskRecipe& recipe) {
    const fs::path cache = QUENBRIX_TEST_IMAGES;
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.disk.img",
                  static_cast<unsigned long long>(Fnv1a(DescribeDisk(recipe))));
    const fs::path kept = cache / name;
    if (fs::exists(kept)) return kept.string();
    std::error_code ignored;
    fs::create_directories(cache, ignored);
    const fs::path making = cache / (std::string(name) + "." + std::to_string(getpid()) + "." +
                                     std::to_string(std::random_device{}()));
    if (!MakeDisk(recipe, making.string())) {
        fs::remove(making, ignored);
        return "";
    }
    fs::rename(making, kept, ignored);
    if (ignored) fs::remove(making, ignored);
    return kept.string();
}

void CopyBaseDisk(const DiskRecipe& recipe, const std::string& path) {
    const std::string kept = BaseDiskPath(recipe);
    ASSERT_FALSE(kept.empty());
    ToolResult copied = RunTool({"cp", "--sparse=always", kept, path});
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
}

uint64_t PartitionOffset(const DiskRecipe& recipe, size_t index) {
    return LayOut(recipe).parts.at(index).start * 512;
}

std::string PartitionOf(const std::string& path, const DiskRecipe& recipe, size_t index) {
    return path + "@@" + std::to_string(PartitionOffset(recipe, index));
}

void WriteBaseImage(const ImageRecipe& recipe, const std::string& path) {
    WriteBytes(path, BaseImage(recipe));
}

ImageRecipe Formatted(const std::string& options, unsigned kilobytes,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    ImageRecipe r;
    std::istringstream words(options);
    for (std::string word; words >> word;) r.mkfs.push_back(word);
    r.kilobytes = kilobytes;
    r.files = files;
    return r;
}

}  // namespace qbtest
