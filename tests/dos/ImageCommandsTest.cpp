// --put, --get, --mkdir and the demo disks, judged by fsck.fat and mtools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "dos/DosTestSupport.h"
#include "machine/ImageCommands.h"

namespace {

using namespace dostest;

// Where the volume starts in an image: after the first partition's hidden
// sectors when the image has a partition table, else at 0.
uint64_t VolumeOffset(const std::vector<uint8_t>& image) {
    // Anything under 512 bytes or without the 55h AAh signature in its last two boot bytes is
    // taken as a bare volume that starts at offset 0.
    if (image.size() < 512 || image[510] != 0x55 || image[511] != 0xAA) return 0;
    // A jump instruction (EBh or E9h) in byte 0 marks the boot sector of a volume rather than a
    // partition table, so such an image also starts at 0 even though it carries the signature.
    if (image[0] == 0xEB || image[0] == 0xE9) return 0;
    // Otherwise the first partition entry's starting sector, times 512, is the offset. For
    // example, a firstSector of 63 gives 32256.
    const auto& first = platform::RecordAt<platform::PartitionEntry>(
        image.data() + platform::kPartitionTableOffset);
    return uint64_t(first.firstSector) * 512;
}

// Only the first sector of the file is read, which is all the other overload looks at.
uint64_t VolumeOffset(const std::string& path) { return VolumeOffset(ReadBytes(path, 0, 512)); }

// fsck.fat -n on the volume of an image file.
std::string FsckImage(const TempDir& dir, const std::string& path, bool* clean) {
    // fsck.fat is given the volume alone. For a partitioned image, dd copies everything from
    // offset/512 sectors onward into volume.img inside the temporary directory.
    uint64_t offset = VolumeOffset(path);
    std::string volume = path;
    if (offset != 0) {
        volume = dir / "volume.img";
        Shell("dd if='" + path + "' of='" + volume +
              "' bs=512 skip=" + std::to_string(offset / 512));
    }
    int status = 0;
    // With -n, fsck.fat changes nothing. Only exit status 0 counts as clean, and the report is
    // returned so a failing check can print it.
    std::string out = Shell("fsck.fat -n '" + volume + "'", &status);
    *clean = status == 0;
    return out;
}

std::string Mtools(const std::string& tool, const std::string& path, const std::string& dosPath) {
    // The "@@offset" suffix tells mtools where the volume starts inside the image file.
    // MTOOLS_SKIP_CHECK=1 keeps mtools from refusing the image over its own sanity checks.
    std::string at = path + "@@" + std::to_string(VolumeOffset(path));
    return Shell("MTOOLS_SKIP_CHECK=1 " + tool + " -i '" + at + "' " + dosPath);
}

// Each command opens its image through a Config, so each call sees only what earlier calls left in
// the file.
machine::Config ConfigFor(const std::string& image) {
    machine::Config config;
    config.images = {image};
    return config;
}

TEST(ImageCommands, FilesPutIntoEveryFormatReadBackThroughMtoolsAndGet) {
    TempDir dir;
    struct Case {
        // Only the first letter of the drive depends on this. Diskette sizes and "mkfs12" are
        // reached as A:, while the "M" hard disk sizes and "mkfs16" are reached as C:.
        const char* size;  // --new-image size, or "mkfs" for an image mkfs.fat made
        // This is the biggest file written to the format, kept small enough that all eight files
        // and their directories fit. On 160K the largest is 60000 and a third of it is 20000.
        size_t largest;
    };
    const Case cases[] = {{"160K", 60000},  {"180K", 70000},    {"320K", 150000},  {"360K", 150000},
                          {"720K", 300000}, {"1.2M", 300000},   {"1.44M", 300000}, {"1M", 300000},
                          {"32M", 300000},  {"mkfs12", 300000}, {"mkfs16", 300000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string image = dir / (std::string("new-") + c.size + ".img");
        std::string error;
        char letter = 'A';
        if (std::string(c.size) == "mkfs12") {
            // This is a 1440 KB FAT12 image with no partition table, which VolumeOffset then
            // reports at offset 0.
            Shell("mkfs.fat -C " + image + " 1440");
        } else if (std::string(c.size) == "mkfs16") {
            Shell("mkfs.fat -C -F 16 " + image + " 20480");
            letter = 'C';
        } else {
            ASSERT_EQ(machine::NewImage(image, c.size, false, error), 0) << error;
            // "1M" and "32M" are hard disk images and are addressed as C:. "1.2M" and "1.44M" also
            // end in M but stay diskettes on A:.
            if (std::string(c.size).back() == 'M' && std::string(c.size) != "1.2M" &&
                std::string(c.size) != "1.44M")
                letter = 'C';
        }
        machine::Config config = ConfigFor(image);
        std::string drive = std::string(1, letter) + ":";

        // The sizes test an empty file with no cluster, the sector boundary on either side (511,
        // 512, 513), and one byte past 4096.
        const size_t sizes[] = {0, 1, 511, 512, 513, 4097, c.largest / 3, c.largest};
        // Files go through these by n % 3, so PutFile has to create DEEP, DEEP\ER and DEEP\ER\EST
        // on its own the first time each one is named.
        const char* folders[] = {"", "\\DEEP", "\\DEEP\\ER\\EST"};
        int n = 0;
        for (size_t size : sizes) {
            std::string host = dir / ("f" + std::to_string(n) + ".bin");
            WriteBytes(host, Pattern(size, uint32_t(n)));
            // Both access and modification times are set to day n after the base time. The same
            // value is expected back on the file that GetFile writes.
            struct timeval times[2] = {{536457600 + n * 86400, 0}, {536457600 + n * 86400, 0}};
            utimes(host.c_str(), times);  // 1987
            std::string target = drive + folders[n % 3] + "\\FILE" + std::to_string(n) + ".BIN";
            ASSERT_EQ(machine::PutFile(config, host, target, error), 0) << error;
            ++n;
        }
        ASSERT_EQ(machine::MakeDirectory(config, drive + "\\EMPTY\\DIR", error), 0) << error;
        // A second MakeDirectory on a path that now exists must fail, and its error text must say
        // so.
        EXPECT_NE(machine::MakeDirectory(config, drive + "\\EMPTY", error), 0);
        EXPECT_NE(error.find("already exists"), std::string::npos) << error;

        bool clean = false;
        std::string report = FsckImage(dir, image, &clean);
        EXPECT_TRUE(clean) << report;
        // mtools copies every file out in one go; --get brings each back too.
        std::string out = dir / "out";
        std::filesystem::create_directory(out);
        std::string sources;
        // The mcopy arguments are built as "::" paths with forward slashes, in the same folder
        // order used when the files were put.
        for (int i = 0; i < n; ++i) {
            std::string folder = folders[i % 3];
            for (char& ch : folder)
                if (ch == '\\') ch = '/';
            sources += " '::" + folder + "/FILE" + std::to_string(i) + ".BIN'";
        }
        // One mcopy run copies every file into out. The -n flag stops mcopy from asking before it
        // overwrites host files.
        Mtools("mcopy -n", image, sources + " " + out);
        n = 0;
        for (size_t size : sizes) {
            std::string name = "FILE" + std::to_string(n) + ".BIN";
            EXPECT_EQ(ReadBytes(out + "/" + name), Pattern(size, uint32_t(n))) << name;
            std::string back = dir / "back.bin";
            // Every file is fetched into the same back.bin, so each GetFile has to replace the one
            // before it.
            ASSERT_EQ(machine::GetFile(config, drive + folders[n % 3] + "\\" + name, back, error),
                      0)
                << error;
            EXPECT_EQ(ReadBytes(back), Pattern(size, uint32_t(n))) << name;
            struct stat st {};
            stat(back.c_str(), &st);
            // The date and time stored in the directory entry must come back as the host file's
            // modification time.
            EXPECT_EQ(st.st_mtime, 536457600 + n * 86400) << name;
            ++n;
        }
        std::filesystem::remove_all(out);
        // The recursive listing must reach EST, the deepest folder, which was created implicitly.
        std::string listing = Mtools("mdir -/ -a", image, "::");
        EXPECT_NE(listing.find("EST"), std::string::npos) << listing;
        std::remove(image.c_str());
    }
}

TEST(ImageCommands, FailuresSayOneThingAndLeaveTheImageAsItWas) {
    TempDir dir;
    std::string image = dir / "small.img";
    std::string error;
    ASSERT_EQ(machine::NewImage(image, "160K", false, error), 0);
    machine::Config config = ConfigFor(image);
    std::string host = dir / "host.bin";
    WriteBytes(host, Pattern(1000, 1));
    ASSERT_EQ(machine::PutFile(config, host, "A:\\KEEP\\OLD.BIN", error), 0) << error;
    // This snapshot of the whole image is compared byte for byte after the failing calls below.
    std::vector<uint8_t> before = ReadBytes(image);

    // Too large: nothing of it, not even the directories it needed.
    std::string big = dir / "big.bin";
    WriteBytes(big, Pattern(200000, 2));
    // 200000 bytes cannot fit on a 160K volume. The call must fail with "full", and NEW and DIR
    // must not be left behind, as the checks at 185 and 189 confirm.
    EXPECT_NE(machine::PutFile(config, big, "A:\\NEW\\DIR\\BIG.BIN", error), 0);
    EXPECT_NE(error.find("full"), std::string::npos) << error;
    // Replacing a file with one too large keeps the old one.
    EXPECT_NE(machine::PutFile(config, big, "A:\\KEEP\\OLD.BIN", error), 0);
    EXPECT_EQ(ReadBytes(image), before);
    bool clean = false;
    // The comma operator runs FsckImage first, so clean is filled before it is tested.
    EXPECT_TRUE((FsckImage(dir, image, &clean), clean));
    // mtype prints 1000 bytes only if the old file survived the failed replacement.
    EXPECT_EQ(Mtools("mtype", image, "::KEEP/OLD.BIN").size(), 1000u);
    EXPECT_EQ(Mtools("mdir -b", image, "::").find("NEW"), std::string::npos);

    struct Refusal {
        int code;
        const char* says;
    };
    // Every call runs while the array is built, one after another, and only the return codes are
    // kept. The says text is printed only when a code is 0; the error string is never compared
    // with it.
    const Refusal refusals[] = {
        {machine::PutFile(config, dir / "missing.bin", "A:\\X.BIN", error), "missing.bin"},
        {machine::PutFile(config, host, "A:\\KEEP", error), "directory"},
        {machine::PutFile(config, host, "A:\\KEEP\\OLD.BIN\\X", error), "in the way"},
        {machine::PutFile(config, host, "\\NO\\DRIVE.BIN", error), "drive"},
        {machine::PutFile(config, host, "A:\\BAD|NAME.BIN", error), "not a DOS file name"},
        {machine::PutFile(config, host, "D:\\X.BIN", error), "no such drive"},
        {machine::GetFile(config, "A:\\NONE.BIN", dir / "none.bin", error), "not found"},
        {machine::GetFile(config, "A:\\KEEP\\OLD.BIN", dir / "no/such/dir/x", error), "no/such"},
    };
    for (const Refusal& r : refusals) EXPECT_NE(r.code, 0) << r.says;
    // A GetFile that fails must not leave an output file on the host.
    EXPECT_FALSE(std::filesystem::exists(dir / "none.bin"));

    // A read-only image reports write protection and is never modified.
    std::vector<uint8_t> current = ReadBytes(image);
    // With A: listed as read-only, PutFile and MakeDirectory are refused and GetFile still works.
    // The image must stay byte-identical to the copy taken before.
    config.readOnly = {'A'};
    EXPECT_NE(machine::PutFile(config, host, "A:\\RO.BIN", error), 0);
    EXPECT_NE(error.find("write-protected"), std::string::npos) << error;
    EXPECT_NE(machine::MakeDirectory(config, "A:\\RODIR", error), 0);
    EXPECT_EQ(machine::GetFile(config, "A:\\KEEP\\OLD.BIN", dir / "ro.bin", error), 0) << error;
    EXPECT_EQ(ReadBytes(image), current);
    config.readOnly.clear();
    // With A: listed as empty, the drive has no medium, so a put reports "not ready".
    config.empty = {'A'};
    EXPECT_NE(machine::PutFile(config, host, "A:\\X.BIN", error), 0);
    EXPECT_NE(error.find("not ready"), std::string::npos) << error;
}

TEST(ImageCommands, DemoDisksAreMadeOnFirstRunWithWhatTheyPromise) {
    TempDir dir;
    // XDG_DATA_HOME is pointed at the temporary directory so the demo disks are made there.
    // Afterwards the old value is put back, and a variable that was unset or empty is unset.
    std::string saved = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    std::string error;
    // The two paths are the diskette image for A: and the hard disk image for C:.
    std::vector<std::string> paths = machine::EnsureDemoDisks(error);
    ASSERT_EQ(paths.size(), 2u) << error;
    // The second call must return the same paths without rewriting the file, so its modification
    // time does not change.
    auto stamp = std::filesystem::last_write_time(paths[0]);
    EXPECT_EQ(machine::EnsureDemoDisks(error), paths);  // made once only
    EXPECT_EQ(std::filesystem::last_write_time(paths[0]), stamp);
    if (saved.empty()) unsetenv("XDG_DATA_HOME");
    else setenv("XDG_DATA_HOME", saved.c_str(), 1);

    // 368640 bytes is 360 × 1024, a 360K diskette.
    EXPECT_EQ(std::filesystem::file_size(paths[0]), 368640u);
    for (const std::string& path : paths) {
        bool clean = false;
        std::string report = FsckImage(dir, path, &clean);
        EXPECT_TRUE(clean) << report;
    }
    std::string a = Mtools("mdir -/ -a", paths[0], "::");
    for (const char* shown :
         {"FLOPPY DEMO", "LETTERS", "OLD", "1985", "SECRET", "READ     ME", "DRIVER", "LOADER"})
        EXPECT_NE(a.find(shown), std::string::npos) << shown << "\n" << a;
    std::string c = Mtools("mdir -/ -a", paths[1], "::");
    for (const char* shown : {"HARD DISK", "REPORTS", "1987", "Q1", "BIG", "HIDDEN", "BOOT"})
        EXPECT_NE(c.find(shown), std::string::npos) << shown << "\n" << c;
    // mattrib puts each flag letter in a fixed column. That is why the number of spaces before
    // "::" differs between H, R, S and SHR.
    std::string attributes = Mtools("mattrib", paths[0], "'::/*'");
    EXPECT_NE(attributes.find("H      ::/SECRET.TXT"), std::string::npos) << attributes;
    EXPECT_NE(attributes.find("R     ::/READ.ME"), std::string::npos) << attributes;
    EXPECT_NE(attributes.find("S       ::/DRIVER.SYS"), std::string::npos) << attributes;
    EXPECT_NE(attributes.find("SHR     ::/LOADER.SYS"), std::string::npos) << attributes;

    // Deleted entries keep everything but their first byte, their chains are
    // free, and their data is still in place: the root of A: and the
    // directory that was removed from C:.
    machine::Config config = ConfigFor(paths[0]);
    config.images.push_back(paths[1]);
    // In this machine, drive 0 is A: and drive 2 is C:, matching the loop below.
    machine::Machine pc(config);
    auto& fs = pc.dos().fileSystem();
    int found = 0;
    for (int drive : {0, 2}) {
        machine::Bpb g = fs.Layout(drive);
        machine::LogicalDrive& ld = *pc.drives().Logical(drive);
        std::vector<uint8_t> sector(512), data(512), fat(512);
        // The root directory fills the sectors from rootDirSector up to firstDataSector. Each
        // 512-byte sector holds 16 entries of 32 bytes.
        for (uint32_t s = g.rootDirSector(); s < g.firstDataSector(); ++s) {
            ASSERT_TRUE(ld.Read(s, 1, sector.data()));
            for (int e = 0; e < 16; ++e) {
                const uint8_t* entry = sector.data() + 32 * e;
                // A first byte of E5h marks a deleted entry.
                if (entry[0] != 0xE5) continue;
                // Only bytes 1 to 10 of the 11-byte name are compared, because byte 0 now holds
                // E5h.
                std::string name(reinterpret_cast<const char*>(entry + 1), 10);
                // The starting cluster is the little-endian word at bytes 26 and 27 of the entry.
                uint16_t cluster = uint16_t(entry[26] | entry[27] << 8);
                // Cluster n begins at firstDataSector + (n − 2) × sectorsPerCluster. For example,
                // cluster 5 with 2 sectors per cluster is 6 sectors into the data area.
                ASSERT_TRUE(ld.Read(g.firstDataSector() + (cluster - 2u) * g.sectorsPerCluster, 1,
                                    data.data()));
                if (name == "LDNOTESTXT") {
                    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data()), 9), "Old notes");
                    ++found;
                }
                if (name == "LDPROJ    ") {
                    // Attribute 10h marks the deleted entry as a directory.
                    EXPECT_EQ(entry[11], 0x10);
                    // The removed directory's own entries: ".", "..", then its deleted files.
                    EXPECT_EQ(data[0], '.');
                    EXPECT_EQ(data[64], 0xE5);
                    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data() + 65), 10),
                              "LAN    TXT");
                    ++found;
                }
                // The cluster is free in the FAT.
                uint32_t offset = g.fat16() ? cluster * 2u : cluster * 3u / 2;
                // Only the first FAT copy is read. It starts right after the reserved sectors.
                ASSERT_TRUE(ld.Read(g.reservedSectors + offset / 512, 1, fat.data()));
                // The high byte is taken with a wrap to byte 0 of the same buffer. When the entry
                // straddles two sectors (offset % 512 == 511) that byte is wrong, so the check
                // below is skipped.
                uint16_t value = uint16_t(fat[offset % 512] | fat[(offset + 1) % 512] << 8);
                if (!g.fat16())
                    value = (cluster & 1) ? uint16_t(value >> 4) : uint16_t(value & 0xFFF);
                if (offset % 512 != 511) {
                    EXPECT_EQ(value, 0) << name;
                }
            }
        }
    }
    // Both named entries have to be found, across the two drives together.
    EXPECT_EQ(found, 2);
}

}  // namespace
