// Diskette containers through LibDsk, used as a user uses them: ImageDisk
// files made by dsktrans and written here with a sector recorded as bad
// list as mdir lists the raw image; Verify and Disk Copy meet the bad
// sector; FORMAT, a file copied on and an undelete leave a container that
// dsktrans turns back into a raw image fsck.fat passes; TeleDisk and CopyQM
// take files too; a damaged container gives one line and exit status 2.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>

#include "ContainerKit.h"
#include "DriveTestKit.h"
#include "machine/drives/Diskette.h"
#include "machine/drives/Drives.h"
#include "support/FsckNotes.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

namespace fs = std::filesystem;
using namespace containerkit;
using qbtest::Session;

// Main menu: VERIFY, DISK, drive A, start.
constexpr char kVerifyA[] = R"(Down Down Down Down Down Down Enter Down Enter "a" Enter Enter )";
// COPY, Disk, drives A and B, start.
constexpr char kDiskCopy[] = R"(Down Enter Down Enter Enter "b" Enter Enter )";
// DIRECTORY of A:, the tree's root chosen: the file list.
constexpr char kListA[] = R"(Enter "a" Enter Enter )";

// A 360K diskette made by mkfs.fat with three files; H.TXT's one cluster
// is logical sectors 12 and 13.
std::string RawDiskette(const Session& s, const std::string& name) {
    const std::string raw = s.Path(name);
    EXPECT_EQ(qbtest::MkfsFat(raw, 360).exitCode, 0);
    s.WriteFile("h.txt", "Hello from a container\r\n");
    s.WriteFile("big.bin", std::string(40000, 'b'));
    s.WriteFile("gone.txt", std::string(1500, 'g'));
    EXPECT_EQ(qbtest::Mcopy(raw, s.Path("h.txt"), "::/H.TXT").exitCode, 0);
    EXPECT_EQ(qbtest::Mcopy(raw, s.Path("big.bin"), "::/BIG.BIN").exitCode, 0);
    EXPECT_EQ(qbtest::Mcopy(raw, s.Path("gone.txt"), "::/GONE.TXT").exitCode, 0);
    return raw;
}

// An ImageDisk file of the raw diskette, with `records` for some sectors.
std::string HandMadeImd(const Session& s, const std::string& raw, const std::string& name,
                        const std::map<uint32_t, uint8_t>& records) {
    const std::string imd = s.Path(name);
    qbtest::WriteBytes(imd, WriteImd(TracksOf(qbtest::ReadBytes(raw), 40, 2, 9, records)));
    return imd;
}

TEST(Imd, AContainerListsAsMdirListsItsRawImage) {
    Session s;
    const std::string raw = RawDiskette(s, "a.img");
    const std::string byDsktrans = s.Path("dsktrans.imd");
    ASSERT_TRUE(FromRaw(raw, "imd", byDsktrans));
    // The bad sector lies in the second FAT copy, which DIRECTORY does not read.
    const std::string handMade = HandMadeImd(s, raw, "hand.imd", {{4, kImdDataError}});
    const std::string mdir = qbtest::Mdir(raw).output;
    for (const std::string& imd : {byDsktrans, handMade}) {
        SCOPED_TRACE(imd);
        // Named alone, a container is a diskette: A:.
        qbtest::Result run = s.Run({imd}, std::string(kListA) + "Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        for (const char* name : {"H        TXT", "BIG      BIN", "GONE     TXT"}) {
            EXPECT_NE(mdir.find(name), std::string::npos) << mdir;
            EXPECT_NE(run.screens.at(0).FindRow(name), -1) << run.screens.at(0).ToString();
        }
    }
    // In a list of diskettes of mixed kinds, the next one comes with Swap:A.
    ASSERT_EQ(qbtest::MkfsFat(s.Path("empty.img"), 360).exitCode, 0);
    qbtest::Result swapped = s.Run({"--drive", "A=" + s.Path("empty.img") + "," + handMade},
                                   std::string("Swap:A ") + kListA + "Snap");
    EXPECT_NE(swapped.screens.at(0).FindRow("GONE     TXT"), -1) << swapped.errors;
}

TEST(Imd, VerifyAndDiskCopyMeetTheSectorRecordedAsBad) {
    Session s;
    const std::string raw = RawDiskette(s, "a.img");
    // Logical sector 12: the first sector of H.TXT's cluster.
    const std::string imd = HandMadeImd(s, raw, "bad.imd", {{12, kImdDataError}});
    qbtest::Result verify = s.Run({"--drive", "A=" + imd}, std::string(kVerifyA) + "Snap Esc");
    ASSERT_EQ(verify.exitCode, 0) << verify.errors;
    EXPECT_EQ(verify.screens.at(0).Trimmed(9),
              "          Logical sector 0000012 (Drive A) has an error.")
        << verify.screens.at(0).ToString();
    EXPECT_EQ(verify.screens.at(0).Trimmed(10), "          The sector is allocated to a file.");

    // Disk copy onto a raw diskette: everything but the bad sector, which
    // it skips.
    const std::string target = s.Path("b.img");
    qbtest::WriteBytes(target, qbtest::Pattern(368640, 3));
    qbtest::Result copy = s.Run({imd, target}, std::string(kDiskCopy) + "Snap");
    ASSERT_EQ(copy.exitCode, 0) << copy.errors;
    std::vector<uint8_t> from = qbtest::ReadBytes(raw), to = qbtest::ReadBytes(target);
    ASSERT_EQ(to.size(), from.size());
    EXPECT_FALSE(
        std::equal(from.begin() + 12 * 512, from.begin() + 13 * 512, to.begin() + 12 * 512));
    std::fill_n(from.begin() + 12 * 512, 512, 0);
    std::fill_n(to.begin() + 12 * 512, 512, 0);
    EXPECT_TRUE(from == to);
    // The container still records it.
    EXPECT_TRUE(qbtest::ReadBytes(imd) ==
                WriteImd(TracksOf(qbtest::ReadBytes(raw), 40, 2, 9, {{12, kImdDataError}})));
}

// FORMAT, a file copied on, an undelete: each leaves a container that
// dsktrans reads back into a raw image fsck.fat passes, holding what it
// should.
TEST(Imd, FormatCopyAndUndeleteLeaveAContainerThatConvertsBackClean) {
    Session s;
    const std::string raw = RawDiskette(s, "a.img");
    ASSERT_EQ(qbtest::RunTool({"mdel", "-i", raw, "::/GONE.TXT"}).exitCode, 0);
    struct Case {
        const char* what;
        std::string keys;  // "" for a --put
        std::function<void(const std::string& back)> check;
    };
    const Case cases[] = {
        {"undelete",
         R"(Down Down Down Down Down Down Down Down Enter Enter Enter )"
         R"(Enter "G" "g" Enter F1 Enter Esc)",
         [&](const std::string& back) {
             EXPECT_EQ(qbtest::Mtype(back, "::/GONE.TXT").output, std::string(1500, 'g'));
         }},
        {"a file copied on", "",
         [&](const std::string& back) {
             EXPECT_EQ(qbtest::Mtype(back, "::/NEW.TXT").output, std::string(3000, 'n'));
             EXPECT_EQ(qbtest::Mtype(back, "::/H.TXT").output, "Hello from a container\r\n");
         }},
        {"FORMAT", R"(Up Up Enter Enter Enter Space "formatted" Enter "n")",
         [&](const std::string& back) {
             std::string listing = qbtest::Mdir(back).output;
             EXPECT_NE(listing.find("is FORMATTED"), std::string::npos) << listing;
             EXPECT_EQ(listing.find("H        TXT"), std::string::npos) << listing;
         }},
    };
    s.WriteFile("new.txt", std::string(3000, 'n'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool handMade : {false, true}) {
            SCOPED_TRACE(handMade ? "written here" : "made by dsktrans");
            const std::string imd = s.Path("disk.imd");
            fs::remove(imd);
            if (handMade) HandMadeImd(s, raw, "disk.imd", {});
            else ASSERT_TRUE(FromRaw(raw, "imd", imd));
            qbtest::Result run = c.keys.empty()
                                     ? s.Command({"--put", s.Path("new.txt"), "A:\\NEW.TXT", imd})
                                     : s.Run({imd}, c.keys);
            ASSERT_EQ(run.exitCode, 0) << run.errors;
            const std::string back = s.Path("back.img");
            ASSERT_TRUE(ToRaw(imd, "imd", back));
            qbtest::ExpectClean(back);
            c.check(back);
        }
    }
}

// Tracks a raw image cannot hold reach the BIOS as the container records
// them: sector numbers from 41h, one sector of 1,024 bytes among 512-byte
// ones. A sector written there is in the container after a save.
TEST(Imd, TracksOfOtherNumberingAndSizesReachTheBiosUnchanged) {
    using namespace drivetest;
    TempDir dir;
    const std::string raw = dir.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(raw, 360).exitCode, 0);
    std::vector<ImdTrack> tracks = TracksOf(qbtest::ReadBytes(raw), 40, 2, 9);
    ImdTrack odd{5, 40, 0, {}};
    for (uint8_t n = 0; n < 4; ++n) {
        const uint8_t code = n == 2 ? 3 : 2;
        odd.sectors.push_back({40, 0, uint8_t(0x41 + n), code, kImdNormal,
                               std::vector<uint8_t>(size_t(128) << code, uint8_t(0xA0 + n))});
    }
    odd.sectors[3].record = kImdUnavailable;
    tracks.push_back(odd);
    const std::string imd = dir.Path("odd.imd");
    qbtest::WriteBytes(imd, WriteImd(tracks));

    machine::Config config;
    config.drives = {{'A', {imd}}};
    auto setSize = [](machine::Machine& pc, uint8_t code) {
        pc.raw()[pc.Vector(0x1E).Linear() + 3] = code;
    };
    {
        machine::Machine pc(config);
        setSize(pc, 2);
        EXPECT_EQ(Int13(pc, 0x02, 0, 40, 0, 0x41, 2).status, 0);
        EXPECT_EQ(Memory(pc)[0], 0xA0);
        EXPECT_EQ(Memory(pc)[512], 0xA1);
        EXPECT_EQ(Int13(pc, 0x02, 0, 40, 0, 1, 1).status, machine::BiosStatus::kSectorNotFound);
        EXPECT_EQ(Int13(pc, 0x02, 0, 40, 0, 0x44, 1).status, machine::BiosStatus::kSectorNotFound)
            << "an address field without data";
        setSize(pc, 3);
        EXPECT_EQ(Int13(pc, 0x02, 0, 40, 0, 0x43, 1).status, 0);
        EXPECT_EQ(Memory(pc)[1023], 0xA2);
        std::fill_n(Memory(pc), 1024, 0x5C);
        EXPECT_EQ(Int13(pc, 0x03, 0, 40, 0, 0x43, 1).status, 0);
        EXPECT_TRUE(pc.drives().Flush().empty());
    }
    machine::Machine again(config);
    setSize(again, 3);
    EXPECT_EQ(Int13(again, 0x02, 0, 40, 0, 0x43, 1).status, 0);
    EXPECT_EQ(std::vector<uint8_t>(Memory(again), Memory(again) + 1024),
              std::vector<uint8_t>(1024, 0x5C));
    setSize(again, 2);
    EXPECT_EQ(Int13(again, 0x02, 0, 40, 0, 0x44, 1).status, machine::BiosStatus::kSectorNotFound);
    // The FAT volume on the other tracks is as it was.
    ASSERT_TRUE(ToRaw(imd, "imd", dir.Path("back.img")));
    EXPECT_EQ(qbtest::FsckFat(dir.Path("back.img")).exitCode, 0);
}

TEST(Containers, TeleDiskAndCopyQmOpenListAndTakeAFile) {
    Session s;
    const std::string raw = RawDiskette(s, "a.img");
    s.WriteFile("new.txt", std::string(3000, 'n'));
    for (const char* type : {"tele", "copyqm"}) {
        SCOPED_TRACE(type);
        const std::string image = s.Path(std::string("disk.") + (type[0] == 't' ? "td0" : "cqm"));
        ASSERT_TRUE(FromRaw(raw, type, image));
        qbtest::Result list = s.Run({image}, std::string(kListA) + "Snap");
        ASSERT_EQ(list.exitCode, 0) << list.errors;
        EXPECT_NE(list.screens.at(0).FindRow("BIG      BIN"), -1) << list.screens.at(0).ToString();
        qbtest::Result put = s.Command({"--put", s.Path("new.txt"), "A:\\NEW.TXT", image});
        ASSERT_EQ(put.exitCode, 0) << put.errors;
        ASSERT_TRUE(ToRaw(image, type, s.Path("back.img")));
        EXPECT_EQ(qbtest::FsckFat(s.Path("back.img")).exitCode, 0);
        EXPECT_EQ(qbtest::Mtype(s.Path("back.img"), "::/NEW.TXT").output, std::string(3000, 'n'));
    }
}

// A container LibDsk does not write (ApriDisk: its writer crashes) is
// attached read-only and says so; it lists, and a write to it is refused as
// to a write-protected diskette.
TEST(Containers, AnApriDiskImageOpensReadOnlyAndLists) {
    Session s;
    const std::string raw = RawDiskette(s, "a.img");
    const std::string image = s.Path("disk.dsk");
    const std::vector<uint8_t> bytes = WriteApriDisk(qbtest::ReadBytes(raw), 40, 2, 9);
    qbtest::WriteBytes(image, bytes);
    qbtest::Result list = s.Run({image}, std::string(kListA) + "Snap");
    ASSERT_EQ(list.exitCode, 0) << list.errors;
    EXPECT_EQ(list.errors, "quenbrix: " + image +
                               ": LibDsk cannot write an ApriDisk image: attached read-only\n");
    EXPECT_NE(list.screens.at(0).FindRow("BIG      BIN"), -1) << list.screens.at(0).ToString();
    s.WriteFile("n.txt", "n");
    qbtest::Result put = s.Command({"--put", s.Path("n.txt"), "A:\\N.TXT", image});
    EXPECT_EQ(put.exitCode, 1);
    EXPECT_NE(put.errors.find("A: is write-protected"), std::string::npos) << put.errors;
    EXPECT_TRUE(qbtest::ReadBytes(image) == bytes);
}

// --new-image makes a container by the name's extension.
TEST(Containers, NewImageMakesAContainerByItsName) {
    Session s;
    s.WriteFile("f.txt", "in a new container\r\n");
    for (const auto& [name, type] : {std::pair{"new.imd", "imd"}, std::pair{"new.td0", "tele"},
                                     std::pair{"new.cqm", "copyqm"}}) {
        SCOPED_TRACE(name);
        const std::string image = s.Path(name);
        ASSERT_EQ(s.Command({"--new-image", image, "1.44M"}).exitCode, 0);
        ASSERT_EQ(s.Command({"--mkdir", "A:\\SUB", image}).exitCode, 0);
        ASSERT_EQ(s.Command({"--put", s.Path("f.txt"), "A:\\SUB\\F.TXT", image}).exitCode, 0);
        qbtest::Result get = s.Command({"--get", "A:\\SUB\\F.TXT", "-", image});
        EXPECT_EQ(get.output, "in a new container\r\n");
        ASSERT_TRUE(ToRaw(image, type, s.Path("back.img")));
        EXPECT_EQ(fs::file_size(s.Path("back.img")), 1474560u);
        EXPECT_EQ(qbtest::FsckFat(s.Path("back.img")).exitCode, 0);
        EXPECT_EQ(qbtest::Mtype(s.Path("back.img"), "::/SUB/F.TXT").output,
                  "in a new container\r\n");
    }
    qbtest::Result hard = s.Command({"--new-image", s.Path("hard.imd"), "20M"});
    EXPECT_EQ(hard.exitCode, 2);
    EXPECT_FALSE(fs::exists(s.Path("hard.imd")));
}

// A damaged container: one line, exit 2, the file as it was; LibDsk may
// crash on it, which ends its helper, not the run.
TEST(Containers, ADamagedContainerGivesOneLineAndExitStatusTwo) {
    Session s;
    const std::string raw = RawDiskette(s, "a.img");
    ASSERT_TRUE(FromRaw(raw, "imd", s.Path("base.imd")));
    ASSERT_TRUE(FromRaw(raw, "copyqm", s.Path("base.cqm")));
    const std::vector<uint8_t> imd = qbtest::ReadBytes(s.Path("base.imd"));
    const std::vector<uint8_t> cqm = qbtest::ReadBytes(s.Path("base.cqm"));
    // Where the tracks of cylinder 20 start in the IMD: cut there, the file
    // is a sound IMD of 20 cylinders.
    const std::vector<uint8_t> twenty = WriteImd(TracksOf(qbtest::ReadBytes(raw), 20, 2, 9));
    struct Case {
        const char* what;
        const char* name;
        std::vector<uint8_t> bytes;
        std::string line;  // after "quenbrix: PATH: "
    };
    auto half = [](const std::vector<uint8_t>& bytes) {
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    };
    // `line` begins the one line; LibDsk says of a cut CopyQM file that it
    // cannot read it, or crashes on it (signal 11), as the cut falls.
    const Case cases[] = {
        {"IMD cut in a track", "cut.imd", half(imd),
         "a damaged ImageDisk image: the data of a track is cut short at byte "},
        {"IMD cut between tracks", "short.imd", twenty,
         "a damaged ImageDisk image: it holds 20 of the 40 cylinders its boot sector gives (a "
         "truncated file?)"},
        {"CopyQM cut", "cut.cqm", half(cqm), "a damaged CopyQM image: LibDsk "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = s.Path(c.name);
        qbtest::WriteBytes(image, c.bytes);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--get", "A:\\H.TXT", "-", image},
              std::vector<std::string>{"--headless", "--keys", "-", "--screen-out", "-", image}}) {
            qbtest::Result run = s.Command(args);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.errors.rfind("quenbrix: " + image + ": " + c.line, 0), 0u) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        }
        EXPECT_TRUE(qbtest::ReadBytes(image) == c.bytes);
    }
}

// The rules of raw images hold for containers: locked while attached (the
// file that a save puts in place too), read-only without write permission,
// never an output, and of the right kind for the drive.
TEST(Containers, LocksReadOnlyAndOutputRulesHoldAsForRawImages) {
    using namespace drivetest;
    Session s;
    const std::string raw = RawDiskette(s, "a.img");
    const std::string imd = s.Path("a.imd");
    ASSERT_TRUE(FromRaw(raw, "imd", imd));
    auto lockedElsewhere = [&] {
        const int fd = ::open(imd.c_str(), O_RDONLY);
        const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        ::close(fd);
        return !free;
    };
    machine::Config config;
    config.drives = {{'A', {imd}}};
    {
        machine::Machine pc(config);
        EXPECT_TRUE(lockedElsewhere());
        std::fill_n(Memory(pc), 512, 0x11);
        EXPECT_FALSE(Absolute(pc, true, 0, 300, 1).carry);
        EXPECT_TRUE(pc.drives().Flush().empty());
        EXPECT_TRUE(lockedElsewhere()) << "the saved container is locked as the old one was";
    }
    EXPECT_FALSE(lockedElsewhere());

    qbtest::Result output = s.Command({"--headless", "--keys", "-", "--screen-out", imd, imd});
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.errors, "quenbrix: --screen-out " + imd +
                                 ": is an attached image; it would be "
                                 "overwritten\n");
    qbtest::Result asHardDisk = s.Command({"--get", "C:\\H.TXT", "-", "--drive", "C=" + imd});
    EXPECT_EQ(
        asHardDisk.errors,
        "quenbrix: " + imd + ": an ImageDisk image holds a diskette; attach it to A: or B:\n");

    const std::vector<uint8_t> before = qbtest::ReadBytes(imd);
    ::chmod(imd.c_str(), 0444);
    s.WriteFile("n.txt", "n");
    qbtest::Result put = s.Command({"--put", s.Path("n.txt"), "A:\\N.TXT", imd});
    EXPECT_EQ(put.exitCode, 1);
    EXPECT_TRUE(qbtest::ReadBytes(imd) == before);
    ::chmod(imd.c_str(), 0644);
}

// --put into an ImageDisk file, cut after every sector write: each stopped
// container is one dsktrans reads, and its volume is sound with the file
// whole or absent.
TEST(Containers, APowerCutAtAnyWriteLeavesAContainerThatConvertsBackSound) {
    Session s;
    const std::string raw = RawDiskette(s, "a.img");
    const std::string imd = s.Path("base.imd");
    ASSERT_TRUE(FromRaw(raw, "imd", imd));
    std::vector<uint8_t> data = qbtest::Pattern(5000, 9);
    qbtest::WriteBytes(s.Path("f.bin"), data);
    qbtest::PowerCutPlan plan;
    plan.images = {imd};
    plan.args = {"--put", s.Path("f.bin"), "A:\\F.BIN", "{0}"};
    plan.toRaw = [](const std::string& image, const std::string& out) {
        return ToRaw(image, "imd", out);
    };
    uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
        qbtest::ToolResult read = qbtest::Mtype(run.raw[0], "::/F.BIN");
        if (read.exitCode == 0 || run.completed) {
            EXPECT_TRUE(read.output == std::string(data.begin(), data.end()))
                << "cut " << run.cut << ": " << read.output.size() << " bytes under F.BIN";
        }
    });
    EXPECT_GT(writes, 10u) << "the data alone is 10 sectors";
}

}  // namespace

namespace {

// A diskette drive of the host goes through LibDsk's floppy driver a sector
// and a track at a time, through the helper; an ImageDisk file stands in
// for the drive here (LibDsk's ImageDisk driver behind the same session).
TEST(DisketteDrive, SectorsAndTracksGoThroughLibDskAsTheBiosAsks) {
    namespace BiosStatus = machine::BiosStatus;
    using machine::SectorId;
    Session s;
    const std::string raw = RawDiskette(s, "a.img");
    const std::string imd = s.Path("drive.imd");
    ASSERT_TRUE(FromRaw(raw, "imd", imd));
    const std::vector<uint8_t> before = qbtest::ReadBytes(raw);
    {
        std::string error;
        auto image = machine::Image::Open(imd, false, error);
        ASSERT_TRUE(image) << error;
        auto drive = machine::Diskette::OpenDrive(std::move(image), "imd", error);
        ASSERT_TRUE(drive) << error;
        std::vector<uint8_t> sector(512);
        EXPECT_EQ(drive->Read(0, 0, SectorId{0, 0, 1, 2}, sector), BiosStatus::kOk);
        EXPECT_TRUE(std::equal(sector.begin(), sector.end(), before.begin()));
        const machine::Diskette::Geometry g = drive->LogicalGeometry();
        EXPECT_EQ(g.total, 720u);
        EXPECT_EQ(g.sectors, 9);
        EXPECT_EQ(drive->Read(0, 0, SectorId{0, 0, 0x41, 2}, sector), BiosStatus::kSectorNotFound);
        // Cylinder 1, head 0, sector 3: logical sector 20.
        std::fill(sector.begin(), sector.end(), 0x7E);
        EXPECT_EQ(drive->Write(1, 0, SectorId{1, 0, 3, 2}, sector), BiosStatus::kOk);
        std::vector<machine::SectorId> ids;
        for (uint8_t n = 1; n <= 9; ++n) ids.push_back({39, 1, n, 2});
        EXPECT_EQ(drive->Format(39, 1, ids, 0xF6), BiosStatus::kOk);
        EXPECT_EQ(drive->Read(39, 1, SectorId{39, 1, 5, 2}, sector), BiosStatus::kOk);
        EXPECT_EQ(sector, std::vector<uint8_t>(512, 0xF6));
    }
    // The session ended with the drive; LibDsk wrote the stand-in back.
    ASSERT_TRUE(ToRaw(imd, "imd", s.Path("back.img")));
    std::vector<uint8_t> expected = before;
    std::fill_n(expected.begin() + 20 * 512, 512, 0x7E);
    std::fill_n(expected.begin() + (39 * 18 + 9) * 512, 9 * 512, 0xF6);
    EXPECT_TRUE(qbtest::ReadBytes(s.Path("back.img")) == expected);
}

// The host's own diskette drive, where it has one: attached as A:, it
// answers the BIOS (with the boot sector, or "not ready" without a
// diskette).
TEST(DisketteDrive, TheHostsDriveAnswersTheBios) {
    using namespace drivetest;
    if (!fs::exists("/dev/fd0")) GTEST_SKIP() << "this host has no diskette drive (/dev/fd0)";
    machine::Config config;
    config.drives = {{'A', {"/dev/fd0"}}};
    config.readOnly = {'A'};
    machine::Machine pc(config);
    const uint8_t status = Int13(pc, 0x02, 0, 0, 0, 1, 1).status;
    EXPECT_TRUE(status == 0 || status == machine::BiosStatus::kNotReady ||
                status == machine::BiosStatus::kAddressMark)
        << int(status);
}

}  // namespace
