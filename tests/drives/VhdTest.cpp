// VHD hard disks, judged by QEMU's qemu-img: fixed and dynamic disks made by
// qemu-img take files through Quenbrix and stay images qemu-img reads with
// the same virtual size, whose raw form fsck.fat passes and mtools reads;
// the VHDs Quenbrix makes read the same in qemu-img; a damaged one gives one
// line and exit status 2; other virtual disks are named with the command
// that makes them raw; a power cut at any write leaves a sound disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

namespace fs = std::filesystem;
using qbtest::Session;
using qbtest::ToolResult;

ToolResult QemuImg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"qemu-img"};
    argv.insert(argv.end(), args.begin(), args.end());
    return qbtest::RunTool(argv);
}

// "virtual size: 20 MiB (20994048 bytes)": the bytes.
uint64_t VirtualSize(const std::string& image) {
    ToolResult info = QemuImg({"info", "--output=human", image});
    std::smatch m;
    if (info.exitCode != 0 || !std::regex_search(info.output, m, std::regex(R"(\((\d+) bytes\))")))
        return 0;
    return std::stoull(m[1]);
}

bool ToRaw(const std::string& vhd, const std::string& raw) {
    return QemuImg({"convert", "-f", "vpc", "-O", "raw", vhd, raw}).exitCode == 0;
}

// The FAT volume of a partitioned raw disk made by --new-image: its first
// partition starts on the second track (17 sectors).
std::string Volume(const std::string& raw) { return raw + "@@" + std::to_string(17 * 512); }

// A raw disk with a FAT16 partition (made by Quenbrix) and one file on it.
std::string PartitionedDisk(const Session& s, const std::string& name) {
    std::string raw = s.Path(name);
    EXPECT_EQ(s.Command({"--new-image", raw, "20M"}).exitCode, 0);
    s.WriteFile("old.txt", "an old file\r\n");
    EXPECT_EQ(qbtest::Mcopy(Volume(raw), s.Path("old.txt"), "::/OLD.TXT").exitCode, 0);
    return raw;
}

TEST(Vhd, DisksMadeByQemuImgTakeFilesAndStayWhatQemuImgReads) {
    struct Case {
        const char* what;
        std::vector<std::string> options;  // for qemu-img convert -O vpc
    };
    const Case cases[] = {
        {"dynamic", {}},
        {"fixed", {"-o", "subformat=fixed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        const std::string raw = PartitionedDisk(s, "disk.img");
        const std::string vhd = s.Path("disk.vhd");
        std::vector<std::string> convert{"convert", "-f", "raw", "-O", "vpc"};
        convert.insert(convert.end(), c.options.begin(), c.options.end());
        convert.insert(convert.end(), {raw, vhd});
        ASSERT_EQ(QemuImg(convert).exitCode, 0);
        const uint64_t size = VirtualSize(vhd);
        ASSERT_GT(size, 20u << 20);

        // A file of 5 MB spans three 2 MB blocks of the dynamic disk, most
        // of them still unallocated.
        std::vector<uint8_t> data = qbtest::Pattern(5 << 20, 17);
        qbtest::WriteBytes(s.Path("big.bin"), data);
        qbtest::Result put = s.Command({"--put", s.Path("big.bin"), "C:\\SUB\\BIG.BIN", vhd});
        ASSERT_EQ(put.exitCode, 0) << put.errors;
        qbtest::Result get = s.Command({"--get", "C:\\OLD.TXT", "-", vhd});
        EXPECT_EQ(get.output, "an old file\r\n");

        EXPECT_EQ(VirtualSize(vhd), size);
        ASSERT_TRUE(ToRaw(vhd, s.Path("back.img")));
        qbtest::ToolResult fsck = qbtest::FsckVolumeAt(s.Path("back.img"), 17 * 512);
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
        EXPECT_NE(qbtest::Mdir(Volume(s.Path("back.img")), "::/SUB").output.find("BIG      BIN"),
                  std::string::npos);
        EXPECT_TRUE(qbtest::Mtype(Volume(s.Path("back.img")), "::/SUB/BIG.BIN").output ==
                    std::string(data.begin(), data.end()));
    }
}

TEST(Vhd, NewImageMakesADynamicVhdThatQemuImgReadsAsTheSameDisk) {
    Session s;
    const std::string vhd = s.Path("new.vhd");
    qbtest::Result made = s.Command({"--new-image", vhd, "100M"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    ToolResult info = QemuImg({"info", vhd});
    EXPECT_NE(info.output.find("file format: vpc"), std::string::npos) << info.output;
    // The disk's size is one its geometry describes exactly, a little under
    // 100 MB, so that every program reads the same size.
    const uint64_t size = VirtualSize(vhd);
    EXPECT_LE(size, 100u << 20);
    EXPECT_GT(size, 99u << 20);
    // One 2 MB block holds the partition table, the boot sector, the FATs
    // and the root; the rest of the disk has no place in the file yet.
    EXPECT_EQ(fs::file_size(vhd), 512 + 1024 + 512 + 512 + (2u << 20) + 512);

    s.WriteFile("a.txt", "written into a new VHD\r\n");
    ASSERT_EQ(s.Command({"--mkdir", "C:\\DIR", vhd}).exitCode, 0);
    ASSERT_EQ(s.Command({"--put", s.Path("a.txt"), "C:\\DIR\\A.TXT", vhd}).exitCode, 0);
    ASSERT_TRUE(ToRaw(vhd, s.Path("new.raw")));
    EXPECT_EQ(fs::file_size(s.Path("new.raw")), size);
    ToolResult fsck = qbtest::FsckVolumeAt(s.Path("new.raw"), 63 * 512);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
    EXPECT_EQ(
        qbtest::Mtype(s.Path("new.raw") + "@@" + std::to_string(63 * 512), "::/DIR/A.TXT").output,
        "written into a new VHD\r\n");
    // A VHD holds a hard disk; a diskette size is refused.
    qbtest::Result floppy = s.Command({"--new-image", s.Path("f.vhd"), "1.44M"});
    EXPECT_EQ(floppy.exitCode, 2);
    EXPECT_FALSE(fs::exists(s.Path("f.vhd")));
}

// What a damaged or cut VHD gives: one line naming the damage, exit 2, and
// the file as it was.
TEST(Vhd, ADamagedVhdGivesOneLineAndExitStatusTwo) {
    Session s;
    const std::string raw = PartitionedDisk(s, "disk.img");
    const std::string dynamic = s.Path("base.vhd");
    ASSERT_EQ(QemuImg({"convert", "-f", "raw", "-O", "vpc", raw, dynamic}).exitCode, 0);
    const std::string fixed = s.Path("base-fixed.vhd");
    ASSERT_EQ(QemuImg({"convert", "-f", "raw", "-O", "vpc", "-o", "subformat=fixed", raw, fixed})
                  .exitCode,
              0);
    const uint64_t fixedBytes = fs::file_size(fixed);
    struct Case {
        const char* what;
        std::string base;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string line;  // after "quenbrix: PATH: a damaged VHD: "
    };
    const Case cases[] = {
        {"dynamic, cut in its last block", dynamic,
         [](std::vector<uint8_t>& b) { b.resize(b.size() - 4096); },
         "the footer at its end is missing (a truncated file?)"},
        {"dynamic, footer checksum", dynamic,
         [](std::vector<uint8_t>& b) { b[b.size() - 512 + 30] ^= 1; },
         "the footer's checksum is wrong"},
        {"dynamic, header checksum", dynamic, [](std::vector<uint8_t>& b) { b[512 + 40] ^= 1; },
         "the header's checksum is wrong"},
        {"fixed, cut", fixed,
         [](std::vector<uint8_t>& b) {
             std::vector<uint8_t> footer(b.end() - 512, b.end());
             b.resize(b.size() - 4096);
             std::copy(footer.begin(), footer.end(), b.end() - 512);
         },
         "its footer gives a disk of " + std::to_string(fixedBytes - 512) +
             " bytes, but the file holds " + std::to_string(fixedBytes - 512 - 4096) +
             " (a truncated file?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = qbtest::ReadBytes(c.base);
        c.damage(bytes);
        const std::string image = s.Path("damaged.vhd");
        qbtest::WriteBytes(image, bytes);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--get", "C:\\OLD.TXT", "-", image},
              std::vector<std::string>{"--headless", "--keys", "-", "--screen-out", "-", image}}) {
            qbtest::Result run = s.Command(args);
            EXPECT_EQ(run.exitCode, 2) << run.errors;
            EXPECT_EQ(run.errors, "quenbrix: " + image + ": a damaged VHD: " + c.line + "\n");
        }
        EXPECT_TRUE(qbtest::ReadBytes(image) == bytes);
    }
}

TEST(Vhd, OtherVirtualDisksAreNamedWithTheCommandThatMakesThemRaw) {
    Session s;
    const std::string raw = PartitionedDisk(s, "disk.img");
    struct Case {
        const char* format;
        const char* name;
    };
    for (const Case& c :
         {Case{"qcow2", "QCOW2"}, Case{"vmdk", "VMDK"}, Case{"vdi", "VDI"}, Case{"vhdx", "VHDX"}}) {
        SCOPED_TRACE(c.format);
        const std::string image = s.Path(std::string("disk.") + c.format);
        ASSERT_EQ(QemuImg({"convert", "-f", "raw", "-O", c.format, raw, image}).exitCode, 0);
        qbtest::Result run = s.Command({"--get", "C:\\OLD.TXT", "-", image});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "quenbrix: " + image + ": a " + c.name +
                                  " virtual disk, which Quenbrix does not open; make it a raw "
                                  "image with: qemu-img convert -O raw " +
                                  image + " " + s.Path("disk.img") + "\n");
    }
}

// A --put into a dynamic VHD cut after every sector write: its file starts
// in the last clusters of the first 2 MB block and goes on into the next,
// which the put allocates. Each stopped image is one qemu-img reads and
// converts, with the same virtual size, and its volume is sound.
TEST(Vhd, APowerCutAtAnyWriteOfADynamicVhdLeavesASoundDisk) {
    Session s;
    const std::string raw = PartitionedDisk(s, "disk.img");
    // The volume's data area starts 113 sectors into it (FAT16, 2 KB
    // clusters), OLD.TXT takes its first cluster: a filler of 987 clusters
    // ends 7,008 bytes before the disk's second block.
    s.WriteFile("filler.bin", std::string(987 * 2048, 'f'));
    ASSERT_EQ(qbtest::Mcopy(Volume(raw), s.Path("filler.bin"), "::/FILLER.BIN").exitCode, 0);
    const std::string vhd = s.Path("base.vhd");
    ASSERT_EQ(QemuImg({"convert", "-f", "raw", "-O", "vpc", raw, vhd}).exitCode, 0);
    const uint64_t size = VirtualSize(vhd), before = fs::file_size(vhd);
    std::vector<uint8_t> data = qbtest::Pattern(16 * 1024, 5);
    qbtest::WriteBytes(s.Path("f.bin"), data);
    qbtest::PowerCutPlan plan;
    plan.images = {vhd};
    plan.args = {"--put", s.Path("f.bin"), "C:\\F.BIN", "{0}"};
    plan.toRaw = ToRaw;
    uint64_t grown = 0;
    uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
        EXPECT_EQ(VirtualSize(run.images[0]), size) << "cut " << run.cut;
        ToolResult read = qbtest::Mtype(Volume(run.raw[0]), "::/F.BIN");
        if (read.exitCode == 0 || run.completed) {
            EXPECT_TRUE(read.output == std::string(data.begin(), data.end()))
                << "cut " << run.cut << ": " << read.output.size() << " bytes under F.BIN";
        }
        if (run.completed) grown = fs::file_size(run.images[0]) - before;
    });
    EXPECT_GT(writes, 32u) << "the data alone is 32 sectors";
    EXPECT_EQ(grown, (2u << 20) + 512) << "one block and its bitmap";
}

}  // namespace
