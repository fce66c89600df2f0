// What the drives do on the host's side: images locked while attached,
// images that must not change kept as they are, defects that fail writes,
// and the power switch that stops the machine after its Nth sector write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DriveTestKit.h"
#include "machine/ImageCommands.h"
#include "machine/drives/Image.h"

namespace {

using namespace drivetest;
using machine::Config;
using machine::Machine;

std::string NewImage(const TempDir& dir, const std::string& name, const std::string& size) {
    std::string path = dir.Path(name), error;
    EXPECT_EQ(machine::NewImage(path, size, false, error), 0) << error;
    return path;
}

// The DriveError text of attaching `config`, or "" when it attaches.
std::string AttachError(const Config& config) {
    try {
        Machine pc(config);
    } catch (const machine::DriveError& e) {
        return e.what();
    }
    return "";
}

Config Images(std::vector<std::string> images) {
    Config c;
    c.images = std::move(images);
    return c;
}

// Holds a lock on a file the way another program would.
class HeldLock {
public:
    HeldLock(const std::string& path, int kind) : fd_(::open(path.c_str(), O_RDONLY)) {
        EXPECT_EQ(::flock(fd_, kind | LOCK_NB), 0);
    }
    ~HeldLock() { ::close(fd_); }

private:
    int fd_;
};

TEST(ImageLocks, AnImageHeldElsewhereIsRefusedOnlyWhenTheTwoUsesClash) {
    TempDir dir;
    std::string floppy = NewImage(dir, "a.img", "360K");
    std::string hard = NewImage(dir, "c.img", "2M");
    struct Case {
        const char* what;
        std::string image;
        int held;       // LOCK_EX or LOCK_SH, held by "another program"
        bool readOnly;  // attached with --read-only
        bool refused;
    };
    const Case cases[] = {
        {"diskette written while another writes", floppy, LOCK_EX, false, true},
        {"diskette written while another reads", floppy, LOCK_SH, false, true},
        {"diskette read while another writes", floppy, LOCK_EX, true, true},
        {"diskette read while another reads", floppy, LOCK_SH, true, false},
        {"hard disk written while another reads", hard, LOCK_SH, false, true},
        {"hard disk read while another reads", hard, LOCK_SH, true, false},
        {"hard disk read while another writes", hard, LOCK_EX, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldLock held(c.image, c.held);
        Config config = Images({c.image});
        if (c.readOnly) config.readOnly.insert(c.image == floppy ? 'A' : 'C');
        std::string error = AttachError(config);
        if (!c.refused) {
            EXPECT_EQ(error, "");
            continue;
        }
        // One line naming the image and the holder (this test program).
        EXPECT_EQ(error.rfind(c.image + " is in use by another program (", 0), 0u) << error;
        EXPECT_NE(error.find("process " + std::to_string(::getpid()) + ")"), std::string::npos)
            << error;
    }
    // The lock goes with the machine.
    { Machine pc(Images({floppy, hard})); }
    HeldLock after(floppy, LOCK_EX);
}

TEST(ImageLocks, TheLockIsExclusiveWhileWritableAndSharedWhileReadOnly) {
    TempDir dir;
    std::string hard = NewImage(dir, "c.img", "2M");
    auto tryLock = [&](int kind) {
        int fd = ::open(hard.c_str(), O_RDONLY);
        bool got = ::flock(fd, kind | LOCK_NB) == 0;
        ::close(fd);
        return got;
    };
    {
        Machine pc(Images({hard}));
        EXPECT_FALSE(tryLock(LOCK_SH));
    }
    {
        Config c = Images({hard});
        c.readOnly.insert('C');
        Machine pc(c);
        EXPECT_TRUE(tryLock(LOCK_SH));
        EXPECT_FALSE(tryLock(LOCK_EX));
    }
}

// A loop device over a file, made with losetup and taken down at the end;
// path() is "" where none can be made (losetup needs root and the loop
// module).
class LoopDevice {
public:
    explicit LoopDevice(const std::string& file) {
        ToolResult made = Tool("losetup -f --show " + Quote(file) + " 2>/dev/null");
        if (made.exitCode == 0 && made.output.rfind("/dev/loop", 0) == 0)
            path_ = made.output.substr(0, made.output.find('\n'));
    }
    ~LoopDevice() {
        if (!path_.empty()) Tool("losetup -d " + path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Two names for the same bytes are one image: a hard link and a loop device
// over the file are refused as a second drive on it, in this program and
// (through the lock) in another one, whichever name that one holds.
TEST(ImageAliases, AHardLinkOrALoopDeviceToAnAttachedImageIsRefused) {
    TempDir dir;
    std::string floppy = NewImage(dir, "a.img", "360K");
    std::string linked = dir.Path("b.img");
    ASSERT_EQ(::link(floppy.c_str(), linked.c_str()), 0);
    Config both;
    both.drives = {{'A', {floppy}}, {'B', {linked}}};
    EXPECT_EQ(AttachError(both), linked + ": the same image is attached twice");

    LoopDevice loop(floppy);
    if (loop.path().empty()) GTEST_SKIP() << "no loop device can be made here";
    struct Case {
        const char* what;
        std::string a, b;
        std::string error;
    };
    const Case cases[] = {
        {"the loop device after the file", floppy, loop.path(),
         loop.path() + ": the same image is attached twice (" + floppy + " is the file behind " +
             loop.path() + ")"},
        {"the file after the loop device", loop.path(), floppy,
         floppy + ": the same image is attached twice (" + loop.path() +
             " is a loop device over it)"},
        {"the hard link after the loop device", loop.path(), linked,
         linked + ": the same image is attached twice (" + loop.path() +
             " is a loop device over it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Config config;
        config.drives = {{'A', {c.a}}, {'B', {c.b}}};
        EXPECT_EQ(AttachError(config), c.error);
    }
    // Another program holds one name; this one is refused on the other, and
    // a --put through the loop device writes nothing.
    std::vector<uint8_t> before = ReadFile(floppy);
    std::string host = dir.Path("f.txt");
    WriteFile(host, std::vector<uint8_t>(100, 'f'));
    for (const auto& [held, attached] :
         {std::pair{floppy, loop.path()}, std::pair{loop.path(), floppy}}) {
        SCOPED_TRACE("held " + held);
        HeldLock lock(held, LOCK_EX);
        std::string error = AttachError(Images({attached}));
        EXPECT_EQ(error.rfind(attached + " is in use by another program (", 0), 0u) << error;
        EXPECT_NE(error.find("through " + held), std::string::npos) << error;
        if (attached == loop.path()) {
            Config put;
            put.drives = {{'A', {attached}}};
            EXPECT_EQ(machine::PutFile(put, host, "A:\\F.TXT", error), 1);
        }
    }
    EXPECT_EQ(ReadFile(floppy), before);
    // Read-only on both names at once is no clash between two programs.
    HeldLock reader(floppy, LOCK_SH);
    Config reading = Images({loop.path()});
    reading.readOnly.insert('A');
    EXPECT_EQ(AttachError(reading), "");
}

TEST(ProtectedImages, AnImageWithoutWritePermissionIsAttachedReadOnlyAndSaysSo) {
    TempDir dir;
    std::string floppy = NewImage(dir, "a.img", "360K");
    std::string hard = NewImage(dir, "c.img", "2M");
    for (const std::string& image : {floppy, hard}) {
        SCOPED_TRACE(image);
        ::chmod(image.c_str(), 0444);
        std::vector<uint8_t> before = ReadFile(image);
        Machine pc(Images({image}));
        uint8_t drive = image == floppy ? 0 : 2;
        DosResult r = Absolute(pc, true, drive, 1, 1);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.error, 0) << "write-protected";
        EXPECT_EQ(ReadFile(image), before);
        // Root opens it for writing all the same; the machine says why it
        // does not write.
        if (::geteuid() == 0) {
            EXPECT_EQ(
                pc.drives().notices(),
                std::vector<std::string>{image + " has no write permission: attached read-only"});
        }
        ::chmod(image.c_str(), 0644);
    }
}

TEST(ProtectedImages, OverlappingPartitionsAreRefusedNamingThem) {
    TempDir dir;
    std::string hard = NewImage(dir, "c.img", "4M");
    std::vector<uint8_t> bytes = ReadFile(hard);
    // The second entry repeats the first: two FAT16 volumes at sector 17.
    std::copy_n(bytes.begin() + 0x1BE, 16, bytes.begin() + 0x1CE);
    WriteFile(hard, bytes);
    Config c = Images({hard});
    c.readOnly.insert('C');  // a write to D: would change what C: reads
    EXPECT_EQ(AttachError(c), hard + ": partitions 1 and 2 overlap (sectors 17-8159 and 17-8159)");
}

TEST(Defects, AHardDiskDefectFailsWritesAsItFailsReads) {
    TempDir dir;
    std::string hard = NewImage(dir, "c.img", "2M");
    Config c = Images({hard});
    c.badSectors['C'] = {102};
    Machine pc(c);
    std::vector<uint8_t> before = ReadFile(hard);
    std::fill_n(Memory(pc), 4 * 512, 0xAB);
    DosResult r = Absolute(pc, true, 2, 100, 4);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.error, uint8_t(machine::DeviceError::Crc));
    std::vector<uint8_t> after = ReadFile(hard);
    uint64_t volume = 17 * 512;
    auto sector = [&](const std::vector<uint8_t>& image, uint32_t n) {
        return std::vector<uint8_t>(image.begin() + long(volume + n * 512),
                                    image.begin() + long(volume + (n + 1) * 512));
    };
    EXPECT_EQ(sector(after, 100), std::vector<uint8_t>(512, 0xAB)) << "written up to the defect";
    EXPECT_EQ(sector(after, 101), std::vector<uint8_t>(512, 0xAB));
    EXPECT_EQ(sector(after, 102), sector(before, 102)) << "the defect and after it are not";
    EXPECT_EQ(sector(after, 103), sector(before, 103));

    // A read over the defect brings the sectors before it; the defect and
    // the sectors after it read as 0, whatever the memory held.
    std::fill_n(Memory(pc), 4 * 512, 0xCD);
    r = Absolute(pc, false, 2, 100, 4);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.error, uint8_t(machine::DeviceError::Crc));
    const uint8_t* read = Memory(pc);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 1024),
              std::vector<uint8_t>(after.begin() + long(volume + 100 * 512),
                                   after.begin() + long(volume + 102 * 512)));
    EXPECT_EQ(std::vector<uint8_t>(read + 1024, read + 2048), std::vector<uint8_t>(1024, 0));
}

// Each way a sector reaches an image, cut after its Nth write: the image
// holds exactly the writes before the cut, and nothing after it.
TEST(PowerSwitch, TheImageKeepsExactlyTheWritesBeforeTheCut) {
    struct Case {
        const char* what;
        const char* size;
        uint64_t cut;
        std::function<void(Machine&)> writes;  // more sector writes than `cut`
        uint64_t firstByte;                    // where the written sectors lie in the image
    };
    const Case cases[] = {
        {"INT 13h write", "360K", 2, [](Machine& pc) { Int13(pc, 0x03, 0, 1, 0, 1, 5); }, 18 * 512},
        {"INT 13h format", "360K", 3, [](Machine& pc) { FormatTrack(pc, 0, 1, 0, 9, 1); },
         18 * 512},
        {"INT 26h", "2M", 1, [](Machine& pc) { Absolute(pc, true, 2, 30, 4); }, (17 + 30) * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string image = NewImage(dir, "x.img", c.size);
        std::vector<uint8_t> before = ReadFile(image);
        Machine pc(Images({image}));
        std::fill_n(Memory(pc), 9 * 512, 0x5A);
        pc.CutPowerAfter(c.cut);
        try {
            c.writes(pc);
            ADD_FAILURE() << "the power stayed on";
        } catch (const machine::PowerCut& cut) {
            EXPECT_EQ(cut.writes, c.cut);
        }
        // Once off, nothing reaches an image any more.
        EXPECT_THROW(c.writes(pc), machine::PowerCut);
        std::vector<uint8_t> after = ReadFile(image);
        ASSERT_EQ(after.size(), before.size());
        size_t changed = 0;
        for (size_t s = 0; s < after.size() / 512; ++s) {
            bool differs =
                !std::equal(after.begin() + long(s * 512), after.begin() + long(s * 512 + 512),
                            before.begin() + long(s * 512));
            if (!differs) continue;
            ++changed;
            EXPECT_GE(s * 512, c.firstByte) << "sector " << s;
            EXPECT_LT(s * 512, c.firstByte + c.cut * 512) << "sector " << s;
        }
        EXPECT_EQ(changed, c.cut);
    }
}

TEST(PowerSwitch, CountsDosWritesAndImageCommandsAndStopsThem) {
    TempDir dir;
    std::string image = NewImage(dir, "a.img", "360K");
    std::string host = dir.Path("f.bin");
    WriteFile(host, std::vector<uint8_t>(3000, 0x33));
    std::string error;
    Config c = Images({image});
    std::vector<uint8_t> before = ReadFile(image);
    c.powerCutAfter = 4;
    EXPECT_THROW(machine::PutFile(c, host, "A:\\F.BIN", error), machine::PowerCut);
    std::vector<uint8_t> after = ReadFile(image);
    size_t changed = 0;
    for (size_t s = 0; s < after.size() / 512; ++s)
        changed += !std::equal(after.begin() + long(s * 512), after.begin() + long(s * 512 + 512),
                               before.begin() + long(s * 512));
    EXPECT_EQ(changed, 4u) << "six data sectors were to be written first; four were";
}

}  // namespace

TEST(ReadAhead, SectorBySectorReadsSeeTheImageAndEveryWriteThroughIt) {
    // A program stepping through the image sector by sector is served from
    // a read-ahead; what it reads must be the image's bytes, also right
    // after a write into the part read ahead and after a resize.
    TempDir dir;
    const std::string path = dir.Path("seq.img");
    std::vector<uint8_t> bytes(256 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 512);
    qbtest::WriteBytes(path, bytes);
    std::string error;
    auto image = machine::Image::Open(path, false, error);
    ASSERT_TRUE(image) << error;
    uint8_t sector[512];
    auto readAt = [&](uint64_t n) {
        EXPECT_TRUE(image->Read(n * 512, sector, 512));
        return std::vector<uint8_t>(sector, sector + 512);
    };
    auto expected = [&](uint64_t n) {
        return std::vector<uint8_t>(bytes.begin() + long(n * 512),
                                    bytes.begin() + long(n * 512 + 512));
    };
    for (uint64_t n = 0; n < 300; ++n) ASSERT_EQ(readAt(n), expected(n)) << "sector " << n;
    // Steps of changing sizes, some larger than the first read-ahead.
    uint64_t at = 0;
    for (size_t step : {512, 8192, 512, 1024, 8192, 4096, 8192, 8192, 512, 2048}) {
        std::vector<uint8_t> got(step);
        ASSERT_TRUE(image->Read(at, got.data(), step));
        ASSERT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + long(at)))
            << step << " bytes at " << at;
        at += step;
    }
    // Sector 301 is inside the part read ahead: a write to it shows at once.
    std::vector<uint8_t> changed(512, 0xA5);
    ASSERT_TRUE(image->Write(301 * 512, changed.data(), changed.size()));
    std::copy(changed.begin(), changed.end(), bytes.begin() + 301 * 512);
    for (uint64_t n = 300; n < 310; ++n) ASSERT_EQ(readAt(n), expected(n)) << "sector " << n;
    // Reads at the end of the image stop there, and a shorter image is read
    // as it now is.
    for (uint64_t n = 500; n < 512; ++n) ASSERT_EQ(readAt(n), expected(n)) << "sector " << n;
    EXPECT_FALSE(image->Read(512 * 512, sector, 512));
    ASSERT_TRUE(image->Resize(400 * 512));
    EXPECT_FALSE(image->Read(450 * 512, sector, 512));
    EXPECT_EQ(readAt(399), expected(399));
}
