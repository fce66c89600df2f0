#pragma once
// What the fuzz targets are seeded with (tests/fuzz/SeedCorpus.cpp writes
// them out): the damaged-image corpus and base images as disks, hard disks
// with partition tables around small volumes, and key scripts.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "machine/drives/VolumeLayout.h"
#include "platform/DosRecords.h"
#include "support/BaseImages.h"
#include "support/DamagedImages.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace fuzzseeds {

struct Disk {
    std::string name;
    std::vector<uint8_t> bytes;
};

// An image without its zero tail, in whole sectors.
inline std::vector<uint8_t> Trimmed(std::vector<uint8_t> bytes) {
    auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](uint8_t b) { return b != 0; });
    size_t used = size_t(bytes.rend() - last);
    bytes.resize(std::max<size_t>((used + 511) / 512 * 512, 512));
    return bytes;
}

// Diskettes and volumes: the tree diskette intact and with each damage of
// the corpus, and images mkfs.fat and mtools make.
inline std::vector<Disk> Disks() {
    std::vector<Disk> disks;
    disks.push_back({"tree-diskette", qbtest::BaseImage(qbtest::TreeDiskette())});
    for (qbtest::Damage damage : qbtest::kAllDamages) {
        qbtest::DamagedImage d = qbtest::Damaged(damage);
        disks.push_back({d.name, d.bytes});
    }
    const std::string text(3000, 't');
    qbtest::ImageRecipe fat16;
    fat16.mkfs = {"-F", "16", "-s", "1", "-n", "FAT16"};
    fat16.kilobytes = 4096;
    fat16.directories = {"DIR", "DIR/SUB"};
    fat16.files = {{"ONE.TXT", text}, {"DIR/TWO.TXT", text}, {"DIR/SUB/THREE.TXT", "three"}};
    fat16.attributes = {{"ONE.TXT", "+r"}, {"DIR/TWO.TXT", "+h"}};
    disks.push_back({"fat16-4m-tree", qbtest::BaseImage(fat16)});
    disks.push_back(
        {"fat12-1440k", qbtest::BaseImage(qbtest::Formatted(
                            "-F 12", 1440, {{"A.TXT", text}, {"B.TXT", "b"}, {"C.BIN", text}}))});
    // FAT32 (a FAT32 volume by its block, whatever its cluster count), laid
    // out by the machine on 2,048 sectors: within the DOS target's largest
    // medium, which mkfs.fat's smallest FAT32 volume is not. Its runs make
    // the files and directories themselves.
    {
        machine::Bpb small = machine::Fat32Bpb(2048, 0, 32, 2);
        small.reservedSectors = 8;
        small.sectorsPerCluster = 1;
        small.sectorsPerFat = 16;
        disks.push_back({"fat32-1m-empty", Trimmed(machine::MakeEmptyVolume(small))});
    }
    // Files deleted by mtools (first name byte E5h, chain freed), for the
    // undelete target.
    {
        qbtest::TempDir dir;
        const std::string path = dir / "deleted.img";
        qbtest::WriteBaseImage(qbtest::TreeDiskette(), path);
        qbtest::RunShell("mdel -i " + path + " ::/ROOT.TXT ::/A/INA.TXT");
        disks.push_back({"tree-diskette-deleted-files", qbtest::ReadBytes(path)});
    }
    // The images the DOS target was first seeded with.
    const std::filesystem::path seeds =
        std::filesystem::path(QUENBRIX_SOURCE_DIR) / "tests/fuzz/corpus";
    for (const auto& entry : std::filesystem::directory_iterator(seeds))
        if (entry.path().extension() == ".img")
            disks.push_back(
                {entry.path().stem().string(), qbtest::ReadBytes(entry.path().string())});
    std::sort(disks.begin() + 1, disks.end(),
              [](const Disk& a, const Disk& b) { return a.name < b.name; });
    return disks;
}

namespace detail {

inline void PutEntry(std::vector<uint8_t>& disk, uint64_t tableSector, int index, uint8_t status,
                     uint8_t type, uint32_t first, uint32_t sectors) {
    const size_t at = size_t(tableSector) * 512 + platform::kPartitionTableOffset +
                      size_t(index) * sizeof(platform::PartitionEntry);
    if (disk.size() < size_t(tableSector + 1) * 512) disk.resize(size_t(tableSector + 1) * 512);
    auto& e = platform::RecordAt<platform::PartitionEntry>(disk.data() + at);
    e.status = status;
    e.type = type;
    e.firstSector = first;
    e.sectors = sectors;
    disk[size_t(tableSector) * 512 + 510] = 0x55;
    disk[size_t(tableSector) * 512 + 511] = 0xAA;
}

// An empty FAT volume of `sectors` sectors put at `first`.
inline void PutVolume(std::vector<uint8_t>& disk, uint32_t first, uint32_t sectors) {
    std::vector<uint8_t> head =
        machine::MakeVolumeHead(machine::HardDiskBpb(sectors, first, 32, 2));
    if (disk.size() < size_t(first) * 512 + head.size())
        disk.resize(size_t(first) * 512 + head.size());
    std::copy(head.begin(), head.end(), disk.begin() + long(first) * 512);
}

}  // namespace detail

// Hard disks laid out tightly (a partition right after its table), so that
// the seeds stay small: each kind of table the drives know, and the ones
// they refuse.
inline std::vector<Disk> HardDisks() {
    using detail::PutEntry;
    using detail::PutVolume;
    std::vector<Disk> disks;
    auto add = [&](std::string name, std::vector<uint8_t> bytes) {
        disks.push_back({std::move(name), std::move(bytes)});
    };
    std::vector<uint8_t> d;

    PutEntry(d, 0, 0, 0x80, platform::kPartitionFat16, 1, 49152);
    PutVolume(d, 1, 49152);
    add("one-fat16-primary", d);

    // Small volumes (128 sectors) keep the seeds small.
    d.clear();
    PutEntry(d, 0, 0, 0x00, platform::kPartitionFat12, 1, 128);
    PutEntry(d, 0, 1, 0x80, platform::kPartitionFat16Small, 129, 128);
    PutVolume(d, 1, 128);
    PutVolume(d, 129, 128);
    add("two-primaries-second-active", d);

    // A primary, then an extended partition with two logical drives.
    d.clear();
    PutEntry(d, 0, 0, 0x80, platform::kPartitionFat12, 1, 128);
    PutEntry(d, 0, 1, 0x00, platform::kPartitionExtended, 129, 256);
    PutEntry(d, 129, 0, 0x00, platform::kPartitionFat12, 1, 127);
    PutEntry(d, 129, 1, 0x00, platform::kPartitionExtended, 128, 128);
    PutEntry(d, 257, 0, 0x00, platform::kPartitionFat16Small, 1, 127);
    PutVolume(d, 1, 128);
    PutVolume(d, 130, 127);
    PutVolume(d, 258, 127);
    add("extended-two-logical", d);

    d.clear();
    PutEntry(d, 0, 0, 0x00, platform::kPartitionExtendedLba, 1, 256);
    PutEntry(d, 1, 0, 0x00, platform::kPartitionFat12, 1, 255);
    PutEntry(d, 1, 1, 0x00, platform::kPartitionExtended, 0, 256);  // the chain comes back
    PutVolume(d, 2, 255);
    add("logical-chain-loops", d);

    d.clear();
    PutEntry(d, 0, 0, 0x00, platform::kPartitionExtended, 1, 128);
    PutEntry(d, 1, 0, 0x00, platform::kPartitionFat12, 1, 256);  // beyond its container
    add("logical-outside-extended", d);

    d.clear();
    PutEntry(d, 0, 0, 0x80, platform::kPartitionFat12, 1, 256);
    PutEntry(d, 0, 1, 0x00, platform::kPartitionFat12, 128, 256);
    PutVolume(d, 1, 256);
    add("overlapping-primaries", d);

    d.clear();
    PutEntry(d, 0, 0, 0x80, 0x83, 1, 128);  // Linux
    PutEntry(d, 0, 1, 0x00, platform::kPartitionFat12, 129, 128);
    PutVolume(d, 129, 128);
    add("foreign-and-fat12", d);

    d.assign(512, 0);
    d[510] = 0x55;
    d[511] = 0xAA;
    add("empty-table", d);

    d.clear();
    PutVolume(d, 0, 40960);
    add("bare-fat16-volume", d);

    add("bare-tree-diskette", qbtest::BaseImage(qbtest::TreeDiskette()));
    return disks;
}

// Key scripts: every kind of token, and the shapes a recording takes.
inline std::vector<std::pair<std::string, std::string>> KeyScripts() {
    return {
        {"named-keys",
         "Enter Esc Tab Backspace Space Up Down Left Right Home End PgUp PgDn Ins Del\n"
         "F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 Ctrl+F1 Ctrl+F10 Shift+F1 Shift+F10 Alt+F1 Alt+F10\n"
         "Ctrl+Esc Ctrl+C Ctrl+Break Shift+Tab Ctrl+Left Ctrl+Right Ctrl+Home Ctrl+End\n"
         "Ctrl+PgUp Ctrl+PgDn Ctrl+A Ctrl+Z Ctrl+@ Ctrl+[ Ctrl+\\ Ctrl+] Ctrl+^ Ctrl+_\n"
         "Alt+A Alt+Z Alt+0 Alt+9 Alt+- Alt+= Alt+[ Alt+] Alt+; Alt+' Alt+` Alt+\\ Alt+, Alt+.\n"
         "Alt+/ Alt+* Alt++ Alt+Enter Alt+Esc Alt+Tab Alt+Backspace Alt+Space\n"},
        {"typed-text",
         "\"plain ASCII ~!@#$%^&*()_+{}|:<>?\" \"a \"\"quoted\"\" word\"\n"
         "\"\xE2\x98\xBA\xE2\x99\xA5\xC3\xA9\xE2\x96\x91\xE2\x95\x90\xCF\x80\xC2\xA0\xE2\x8C\x82\""
         "\n"},
        {"actions",
         "\xEF\xBB\xBF# a comment\r\nEarly Enter Swap:A Swap:B Snap SnapAttr\r\n"
         "Early \"x\" # the rest of the line\nEsc\n"},
        {"recording",
         "# recorded by quenbrix\n\"D\" Enter Down Down \"*.TXT\" Enter F7 \"U\" Esc\n"
         "Early Esc \"Y\"\n"},
    };
}

}  // namespace fuzzseeds
