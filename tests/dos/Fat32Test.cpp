// FAT32 volumes made by mkfs.fat -F 32 (sparse images of 1, 8 and 32 GB,
// clusters of 512 bytes to 32 KB) and filled by mtools: DOS lists every
// directory as mdir does and reads back the bytes mtools wrote; what DOS
// writes (--put, --mkdir) mtools reads back, and fsck.fat -n finds the
// volume clean, its information sector's free count included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "dos/DosTestSupport.h"
#include "machine/ImageCommands.h"
#include "platform/DosFat32.h"

namespace {

using namespace dostest;

struct Case {
    const char* what;
    unsigned kilobytes;
    const char* clusterSectors;  // mkfs.fat -s
};
const Case kCases[] = {
    {"1 GB, 512-byte clusters", 1024u * 1024, "1"},
    {"1 GB, 2 KB clusters", 1024u * 1024, "4"},
    {"8 GB, 4 KB clusters", 8u * 1024 * 1024, "8"},
    {"32 GB, 32 KB clusters", 32u * 1024 * 1024, "64"},
};

// A sparse FAT32 image filled by mtools: a root of more files than one
// small cluster holds (with long names, which take several slots each), a
// sub-directory tree, and files of several clusters.
struct Filled {
    std::map<std::string, std::vector<uint8_t>> files;  // DOS path (short names) -> bytes
};
Filled MakeFilled(const TempDir& dir, const std::string& image, const Case& c) {
    Filled filled;
    std::filesystem::remove(image);
    EXPECT_EQ(
        qbtest::MkfsFat(image, int(c.kilobytes), {"-F", "32", "-s", c.clusterSectors}).exitCode, 0);
    EXPECT_EQ(qbtest::Mmd(image, "::/SUB").exitCode, 0);
    EXPECT_EQ(qbtest::Mmd(image, "::/SUB/DEEP").exitCode, 0);
    const std::string host = dir / "host.bin";
    for (int i = 0; i < 40; ++i) {
        const std::vector<uint8_t> bytes = Pattern(size_t(100 + i * 37), uint8_t(i));
        WriteBytes(host, bytes);
        const std::string name = "F" + std::to_string(i) + ".TXT";
        EXPECT_EQ(qbtest::Mcopy(image, host, "::/" + name).exitCode, 0);
        filled.files["C:\\" + name] = bytes;
    }
    for (int i = 0; i < 6; ++i) {
        WriteBytes(host, Pattern(10, uint8_t(50 + i)));
        EXPECT_EQ(qbtest::Mcopy(image, host, "::/A long name number " + std::to_string(i) + ".text")
                      .exitCode,
                  0);
    }
    const std::vector<uint8_t> big = Pattern(150000, 3);
    WriteBytes(host, big);
    EXPECT_EQ(qbtest::Mcopy(image, host, "::/SUB/DEEP/BIG.BIN").exitCode, 0);
    filled.files["C:\\SUB\\DEEP\\BIG.BIN"] = big;
    const std::vector<uint8_t> small = Pattern(700, 9);
    WriteBytes(host, small);
    EXPECT_EQ(qbtest::Mcopy(image, host, "::/SUB/Mixed Case.dat").exitCode, 0);
    return filled;
}

// The short names mdir lists in a directory ("NAME.EXT", "." and ".."
// included).
std::set<std::string> MdirNames(const std::string& image, const std::string& dosPath) {
    std::set<std::string> names;
    std::istringstream lines(qbtest::Mdir(image, dosPath).output);
    std::string line;
    bool listing = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Directory for", 0) == 0) {
            listing = true;
            continue;
        }
        if (!listing || line.size() < 12 || line[0] == ' ') continue;
        auto trim = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
        const std::string name = trim(line.substr(0, 8)), extension = trim(line.substr(9, 3));
        names.insert(extension.empty() ? name : name + "." + extension);
    }
    return names;
}

std::set<std::string> DosNames(Rig& rig, const std::string& directory) {
    const std::vector<std::string> found = rig.List((directory + "\\*.*").c_str(), 0x16);
    return {found.begin(), found.end()};
}

machine::Config ImageConfig(const std::string& image) {
    machine::Config config;
    config.images = {image};
    return config;
}

TEST(Fat32, ListingsAndFilesAgreeWithMtools) {
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string image = dir / "fat32.img";
        const Filled filled = MakeFilled(dir, image, c);
        Rig rig({}, ImageConfig(image));
        EXPECT_EQ(rig.pc().dosVersion(), platform::kDosVersion710);
        for (const auto& [dos, mtools] :
             {std::pair{"C:", "::/"}, {"C:\\SUB", "::/SUB"}, {"C:\\SUB\\DEEP", "::/SUB/DEEP"}})
            EXPECT_EQ(DosNames(rig, dos), MdirNames(image, mtools)) << dos;
        for (const auto& [path, bytes] : filled.files)
            EXPECT_EQ(rig.ReadAll(path.c_str()), bytes) << path;
        // A search goes on from the record in the transfer area, the high
        // word of the directory's cluster included.
        EXPECT_EQ(rig.List("C:\\SUB\\DEEP\\*.BIN").size(), 1u);
    }
}

// Reads the information sector's free count and next-free hint.
std::pair<uint32_t, uint32_t> InfoSector(const std::string& image) {
    const std::vector<uint8_t> info = ReadBytes(image, 512, 512);
    const auto& s = platform::RecordAt<platform::FsInfoSector>(info.data());
    return {s.freeClusters, s.nextFree};
}

TEST(Fat32, PutAndMkdirAgreeWithMtoolsAndLeaveFsckClean) {
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string image = dir / "fat32.img";
        const Filled filled = MakeFilled(dir, image, c);
        const std::vector<uint8_t> backup = ReadBytes(image, 6 * 512, 3 * 512);
        const machine::Config config = ImageConfig(image);
        std::string error;
        // New directories, enough new names in the root to grow its chain,
        // a file of many clusters, and a file replaced by a shorter one
        // (its clusters go back to the free count).
        ASSERT_EQ(machine::MakeDirectory(config, "C:\\NEW\\DEEPER", error), 0) << error;
        const std::string host = dir / "put.bin";
        for (int i = 0; i < 20; ++i) {
            WriteBytes(host, Pattern(size_t(1000 + i), uint8_t(100 + i)));
            const std::string name = "PUT" + std::to_string(i) + ".DAT";
            ASSERT_EQ(machine::PutFile(config, host, "C:\\" + name, error), 0) << error;
        }
        const std::vector<uint8_t> big = Pattern(400000, 11);
        WriteBytes(host, big);
        ASSERT_EQ(machine::PutFile(config, host, "C:\\NEW\\DEEPER\\BIG.DAT", error), 0) << error;
        WriteBytes(host, Pattern(5000, 12));
        ASSERT_EQ(machine::PutFile(config, host, "C:\\SUB\\DEEP\\BIG.BIN", error), 0) << error;

        const qbtest::ToolResult judged = qbtest::FsckFat(image);
        EXPECT_EQ(judged.exitCode, 0) << judged.output;
        EXPECT_EQ(judged.output.find("Free cluster summary"), std::string::npos) << judged.output;
        const std::string out = dir / "out.bin";
        ASSERT_EQ(qbtest::McopyOut(image, "::/NEW/DEEPER/BIG.DAT", out).exitCode, 0);
        EXPECT_EQ(ReadBytes(out), big);
        ASSERT_EQ(qbtest::McopyOut(image, "::/PUT19.DAT", out).exitCode, 0);
        EXPECT_EQ(ReadBytes(out), Pattern(1019, 119));
        ASSERT_EQ(qbtest::McopyOut(image, "::/SUB/DEEP/BIG.BIN", out).exitCode, 0);
        EXPECT_EQ(ReadBytes(out), Pattern(5000, 12));
        // What mtools wrote comes back through --get; the listing of the
        // grown root is still mdir's.
        ASSERT_EQ(machine::GetFile(config, "C:\\F39.TXT", out, error), 0) << error;
        EXPECT_EQ(ReadBytes(out), filled.files.at("C:\\F39.TXT"));
        {
            Rig rig({}, config);
            EXPECT_EQ(DosNames(rig, "C:"), MdirNames(image, "::/"));
        }
        // The free count is the FAT's (fsck.fat checked it), the hint a
        // cluster DOS took, and the backup boot sector is as mkfs.fat left it.
        EXPECT_NE(InfoSector(image).first, platform::kFsInfoUnknown);
        EXPECT_GE(InfoSector(image).second, 2u);
        EXPECT_EQ(ReadBytes(image, 6 * 512, 3 * 512), backup);
    }
}

}  // namespace

// The calls of DOS 7.10 give what the boot sector says: 7302h the extended
// parameter block, 7303h the free space (as fsck.fat counts it), 7305h the
// sectors themselves, read and written; the old calls answer as DOS 7.10
// did for a FAT32 drive; and under DOS 3.30 given with --dos there are no
// such calls and no such drive.
TEST(Fat32, CallsOfDos710GiveWhatTheBootSectorSays) {
    TempDir dir;
    const Case c{"8 GB, 4 KB clusters", 8u * 1024 * 1024, "8"};
    const std::string image = dir / "fat32.img";
    MakeFilled(dir, image, c);
    const std::vector<uint8_t> bootBytes = ReadBytes(image, 0, 512);
    const auto& boot = platform::RecordAt<platform::Fat32BootSector>(bootBytes.data());
    const platform::BootParameters& p = boot.parameters;
    const uint32_t firstData = p.reservedSectors + p.fatCount * boot.sectorsPerFat32;
    const uint32_t clusters = (boot.largeTotalSectors - firstData) / p.sectorsPerCluster;
    // fsck.fat's count of clusters in use: "N files, USED/TOTAL clusters".
    const std::string report = qbtest::FsckFat(image).output;
    const size_t slash = report.rfind('/');
    const uint32_t used = uint32_t(std::stoul(report.substr(report.rfind(' ', slash) + 1)));
    ASSERT_EQ(std::stoul(report.substr(slash + 1)), clusters) << report;

    Rig rig({}, ImageConfig(image));
    machine::Machine& pc = rig.pc();
    platform::Registers r;
    r.set_ah(0x30);
    EXPECT_EQ(rig.Int21(r).ax, platform::kDosVersion710);

    // 7302h: the length word, then the block.
    r = {};
    r.ax = 0x7302;
    r.set_dl(3);
    r.es = 0x2000;
    r.di = 0;
    r.cx = sizeof(platform::ExtendedDpbBuffer);
    platform::Registers out = rig.Int21(r);
    ASSERT_FALSE(out.carry()) << out.ax;
    const auto& got = platform::RecordAt<platform::ExtendedDpbBuffer>(pc.raw() + 0x20000);
    const platform::ExtendedDriveParameterBlock& b = got.block;
    EXPECT_EQ(size_t(got.length), sizeof(platform::ExtendedDriveParameterBlock));
    EXPECT_EQ(+b.bytesPerSector, 512);
    EXPECT_EQ(+b.clusterMask, +p.sectorsPerCluster - 1);
    EXPECT_EQ(+b.reservedSectors, +p.reservedSectors);
    EXPECT_EQ(+b.fatCount, +p.fatCount);
    EXPECT_EQ(+b.rootEntries, 0);
    EXPECT_EQ(+b.sectorsPerFat, 0);  // the 16-bit fields cannot hold it
    EXPECT_EQ(+b.sectorsPerFat32, +boot.sectorsPerFat32);
    EXPECT_EQ(+b.firstDataSector32, firstData);
    EXPECT_EQ(+b.maxCluster32, clusters + 1);
    EXPECT_EQ(+b.rootCluster, +boot.rootCluster);
    EXPECT_EQ(+b.infoSector, +boot.infoSector);
    EXPECT_EQ(+b.backupBootSector, +boot.backupBootSector);
    EXPECT_EQ(+b.mirroring, +boot.flags & 0x8F);
    EXPECT_EQ(uint32_t(+b.freeClusters | +b.freeClustersHigh << 16), clusters - used);
    r.cx = sizeof(platform::ExtendedDpbBuffer) - 1;
    out = rig.Int21(r);
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ax, uint16_t(platform::DosError::BadLength));

    // 7303h for "C:\".
    const char root[] = "C:\\";
    std::copy(root, root + sizeof root, pc.raw() + 0x21000);
    r = {};
    r.ax = 0x7303;
    r.ds = 0x2100;
    r.dx = 0;
    r.es = 0x2000;
    r.di = 0;
    r.cx = sizeof(platform::ExtendedFreeSpace);
    out = rig.Int21(r);
    ASSERT_FALSE(out.carry()) << out.ax;
    const auto& space = platform::RecordAt<platform::ExtendedFreeSpace>(pc.raw() + 0x20000);
    EXPECT_EQ(+space.sectorsPerCluster, uint32_t(p.sectorsPerCluster));
    EXPECT_EQ(+space.bytesPerSector, 512u);
    EXPECT_EQ(+space.totalClusters, clusters);
    EXPECT_EQ(+space.freeClusters, clusters - used);
    EXPECT_EQ(+space.freeSectors, (clusters - used) * +p.sectorsPerCluster);

    // 36h: cut down to 16 bits, as DOS 7.10 reported a large volume.
    r = {};
    r.set_ah(0x36);
    r.set_dl(3);
    out = rig.Int21(r);
    EXPECT_EQ(out.ax, 64);
    EXPECT_EQ(out.dx, 65524);
    // 32h has no room for the layout: AL = FFh; 7302h is the call for it.
    r = {};
    r.set_ah(0x32);
    r.set_dl(3);
    EXPECT_EQ(rig.Int21(r).al(), 0xFF);

    // 7305h: the boot sector read at a sector number of 32 bits, the last
    // sector of the volume written and read back; INT 25h refuses the drive.
    auto packet = [&](uint32_t sector, uint16_t count) {
        platform::DiskIoPacket io{sector, count, {0x0000, 0x3000}};
        std::memcpy(pc.raw() + 0x22000, &io, sizeof io);
        platform::Registers call;
        call.ax = 0x7305;
        call.cx = 0xFFFF;
        call.set_dl(3);
        call.ds = 0x2200;
        call.bx = 0;
        return call;
    };
    out = rig.Int21(packet(0, 1));
    ASSERT_FALSE(out.carry()) << out.ax;
    EXPECT_EQ(std::memcmp(pc.raw() + 0x30000, bootBytes.data(), 512), 0);
    const uint32_t last = boot.largeTotalSectors - 1;
    std::fill_n(pc.raw() + 0x30000, 512, uint8_t(0x5A));
    platform::Registers write = packet(last, 1);
    write.si = platform::kDiskIoWrite | uint16_t(platform::DiskWriteKind::FileData);
    ASSERT_FALSE(rig.Int21(write).carry());
    std::fill_n(pc.raw() + 0x30000, 512, uint8_t(0));
    ASSERT_FALSE(rig.Int21(packet(last, 1)).carry());
    EXPECT_EQ(pc.raw()[0x30000 + 511], 0x5A);
    out = rig.Int21(packet(last, 2));  // beyond the end
    EXPECT_TRUE(out.carry());
    EXPECT_EQ(out.ax, 19 + uint16_t(machine::DeviceError::SectorNotFound));
    platform::Registers old;
    old.set_al(2);
    old.cx = 0xFFFF;
    old.ds = 0x2200;
    old.bx = 0;
    pc.Interrupt(0x25, old);
    EXPECT_TRUE(old.carry());
    EXPECT_EQ(old.ax, 0x0207);
    // A sector written through 7305h is what DOS reads next: a directory
    // entry's name changed in the root's first sector.
    std::vector<uint8_t> listing = ReadBytes(image, uint64_t(firstData) * 512, 512);
    ASSERT_FALSE(rig.List("C:\\SUB").empty());
    out = rig.Int21(packet(firstData, 1));
    ASSERT_FALSE(out.carry());
    uint8_t* entries = pc.raw() + 0x30000;
    size_t at = 0;
    while (at < 512 && std::memcmp(entries + at, "SUB        ", 11) != 0) at += 32;
    ASSERT_LT(at, 512u);
    entries[at] = 'T';
    write = packet(firstData, 1);
    write.si = platform::kDiskIoWrite | uint16_t(platform::DiskWriteKind::Directory);
    ASSERT_FALSE(rig.Int21(write).carry());
    EXPECT_TRUE(rig.List("C:\\SUB").empty());
    EXPECT_EQ(rig.List("C:\\TUB").size(), 1u);

    // The program's typed calls give the same.
    platform::ExtendedDriveParameterBlock typed{};
    ASSERT_TRUE(platform::Dos::GetExtendedDpb(3, &typed).ok);
    EXPECT_EQ(+typed.maxCluster32, clusters + 1);
    EXPECT_EQ(+typed.rootCluster, +boot.rootCluster);
    platform::ExtendedFreeSpace typedSpace{};
    ASSERT_TRUE(platform::Dos::GetExtendedFreeSpace("C:\\", &typedSpace).ok);
    EXPECT_EQ(+typedSpace.totalClusters, clusters);
    ASSERT_TRUE(platform::Dos::ExtendedRead(3, 0, 1, {0x3000, 0}).ok);
    EXPECT_EQ(std::memcmp(pc.raw() + 0x30000, bootBytes.data(), 512), 0);
    const platform::Dos::Result refused = platform::Dos::ExtendedRead(0, 0, 1, {0x3000, 0});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, uint16_t(platform::DosError::InvalidDrive));
}

TEST(Fat32, AnEarlierDosGivenWithDosKeepsItForeign) {
    TempDir dir;
    const std::string image = dir / "fat32.img";
    ASSERT_EQ(qbtest::MkfsFat(image, 1024 * 1024, {"-F", "32"}).exitCode, 0);
    machine::Config config = ImageConfig(image);
    config.dosVersionGiven = true;  // --dos 3.3
    {
        Rig rig({}, config);
        EXPECT_EQ(rig.pc().dosVersion(), platform::kDosVersion330);
        EXPECT_EQ(rig.pc().drives().Logical(2)->foreign(), platform::ForeignVolume::Fat32);
        platform::Registers r;
        r.ax = 0x7302;
        r.set_dl(3);
        r.cx = 0x40;
        const platform::Registers out = rig.Int21(r);
        EXPECT_TRUE(out.carry());
        EXPECT_EQ(out.ax, uint16_t(platform::DosError::InvalidFunction));
    }
    // --dos 7.1 given: DOS's drive.
    config.dosVersion = platform::kDosVersion710;
    Rig later({}, config);
    EXPECT_EQ(later.pc().drives().Logical(2)->foreign(), platform::ForeignVolume::None);
}
