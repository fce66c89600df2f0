// The DOS file and directory functions: results and error codes.
#include <gtest/gtest.h>

#include "dos/DosTestSupport.h"

namespace {

using namespace dostest;
namespace Dos = platform::Dos;

// Fixture with a 360K FAT12 diskette labelled DISKETTE in slot 0 (A:) and a 20 MB FAT16 volume
// labelled HARDDISK in slot 2 (C:). Slot 1 is null, so B: is a drive letter with no volume behind
// it, and the error cases rely on that.
class FileFunctions : public ::testing::Test {
protected:
    // Members are built in declaration order, not in the order written here. dir therefore exists
    // before MakeImage writes both images into it, and rig is built last from the two drives.
    FileFunctions()
        : a(std::make_shared<MemoryDrive>(MakeImage(dir, "-n DISKETTE", 360), true)),
          c(std::make_shared<MemoryDrive>(MakeImage(dir, "-F 16 -n HARDDISK", 20480, "c.img"),
                                          false)),
          rig({a, nullptr, c}) {}

    // Must stay declared before a and c: MakeImage uses it while they are being built.
    TempDir dir;
    std::shared_ptr<MemoryDrive> a, c;
    Rig rig;
};

TEST_F(FileFunctions, DrivesVersionAndDefaults) {
    // CurrentDrive and SelectDrive number drives from 0, so 2 is C:.
    EXPECT_EQ(Dos::CurrentDrive(), 2);  // a hard-disk volume is attached
    // SelectDrive returns 3, the number of slots the rig was given.
    EXPECT_EQ(Dos::SelectDrive(0), 3);
    EXPECT_EQ(Dos::CurrentDrive(), 0);
    Dos::SelectDrive(1);  // no such drive: unchanged
    EXPECT_EQ(Dos::CurrentDrive(), 0);
    // AL holds the major version and AH the minor, so 0x1E03 is 3.30.
    EXPECT_EQ(Dos::Version(), 0x1E03);

    // GetAllocationInfo, GetFreeSpace and GetCurrentDirectory number drives from 1 (1 = A:), with
    // 0 meaning the current drive.
    auto info = Dos::GetAllocationInfo(1);
    EXPECT_EQ(info.sectorsPerCluster, 2);
    EXPECT_EQ(info.bytesPerSector, 512);
    EXPECT_EQ(info.clusters, 354);
    EXPECT_EQ(info.mediaByte, 0xFD);
    // B: is the empty slot, and a failure is reported as FFh sectors per cluster.
    EXPECT_EQ(Dos::GetAllocationInfo(2).sectorsPerCluster, 0xFF);

    platform::FarPtr dpb;
    // With no drive argument, the block is that of the current drive, which is A: after
    // SelectDrive(0); hence drive byte 0.
    ASSERT_TRUE(Dos::GetDriveParameterBlock(&dpb).ok);
    using platform::Memory::Byte;
    using platform::Memory::Word;
    // Worked layout of a 360K disk. One reserved sector plus 2 FATs of 2 sectors each puts the
    // root at sector 5. 112 entries of 32 bytes fill 7 sectors, so data starts at sector 12. (720
    // − 12) / 2 gives 354 clusters, and the highest cluster number is 355.
    EXPECT_EQ(Byte(dpb), 0);
    EXPECT_EQ(Word(dpb + 2), 512);
    // The byte at offset 4 is one less than the sectors per cluster, so 1 means 2.
    EXPECT_EQ(Byte(dpb + 4), 1);
    EXPECT_EQ(Byte(dpb + 8), 2);
    EXPECT_EQ(Word(dpb + 9), 112);
    EXPECT_EQ(Word(dpb + 0x0B), 12);
    EXPECT_EQ(Word(dpb + 0x0D), 355);
    EXPECT_EQ(Byte(dpb + 0x0F), 2);
    EXPECT_EQ(Word(dpb + 0x10), 5);

    auto space = Dos::GetFreeSpace(3);
    EXPECT_EQ(space.sectorsPerCluster, 4);  // mkfs.fat's choice for 20 MB
    EXPECT_EQ(space.freeClusters, space.totalClusters);
    // On the empty slot the failure shows as FFFFh.
    EXPECT_EQ(Dos::GetFreeSpace(2).sectorsPerCluster, 0xFFFF);
}

TEST_F(FileFunctions, FilesRoundTripThroughHandles) {
    auto data = Pattern(70000, 1);
    rig.WriteAll("C:\\BIG.BIN", data);
    EXPECT_EQ(rig.ReadAll("C:\\BIG.BIN"), data);

    // Seek, partial read, write in the middle, extend past the end.
    auto h = Dos::Open("c:\\big.bin", 2);
    ASSERT_TRUE(h.ok);
    uint32_t position = 0;
    // Method 2 seeks from the end: 70000 − 10 gives 69990.
    ASSERT_TRUE(Dos::Seek(h.value, 2, -10, &position).ok);
    EXPECT_EQ(position, 69990u);
    // Only 10 bytes remain before the end of the file, so the count is cut from 100 to 10.
    auto got = Dos::Read(h.value, Rig::kBuffer, 100);
    EXPECT_EQ(got.value, 10);
    EXPECT_EQ(Dos::Read(h.value, Rig::kBuffer, 100).value, 0);  // end of file: 0, no error
    // Method 0 seeks to an absolute position beyond the end of the file. The one-byte write there
    // makes the length 80001.
    ASSERT_TRUE(Dos::Seek(h.value, 0, 80000, &position).ok);
    platform::Memory::Span(Rig::kBuffer, 4)[0] = 'Z';
    EXPECT_EQ(Dos::Write(h.value, Rig::kBuffer, 1).value, 1);
    ASSERT_TRUE(Dos::Close(h.value).ok);
    auto back = rig.ReadAll("C:\\BIG.BIN");
    ASSERT_EQ(back.size(), 80001u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_EQ(back[75000], 0);  // the gap reads as zeros
    EXPECT_EQ(back[80000], 'Z');

    // A write of 0 bytes sets the length.
    h = Dos::Open("C:\\BIG.BIN", 1);
    // Seeks to 100 in a file of 80001 bytes; the zero-byte write that follows cuts the file to
    // 100.
    Dos::Seek(h.value, 0, 100);
    EXPECT_EQ(Dos::Write(h.value, Rig::kBuffer, 0).value, 0);
    Dos::Close(h.value);
    EXPECT_EQ(rig.ReadAll("C:\\BIG.BIN").size(), 100u);

    // Creating an existing file truncates it.
    rig.WriteAll("C:\\BIG.BIN", {});
    EXPECT_TRUE(rig.ReadAll("C:\\BIG.BIN").empty());
    auto space = Dos::GetFreeSpace(3);
    // BIG.BIN was the only file on C:, so truncating it frees every cluster.
    EXPECT_EQ(space.freeClusters, space.totalClusters);
}

TEST_F(FileFunctions, DirectoriesAndCurrentDirectory) {
    ASSERT_TRUE(Dos::MakeDirectory("C:\\ONE").ok);
    ASSERT_TRUE(Dos::MakeDirectory("C:\\ONE\\TWO").ok);
    ASSERT_TRUE(Dos::ChangeDirectory("C:\\one\\two").ok);
    char cwd[64];
    // The path comes back without the drive letter or a leading backslash.
    ASSERT_TRUE(Dos::GetCurrentDirectory(3, cwd).ok);
    EXPECT_STREQ(cwd, "ONE\\TWO");
    // A relative name resolves against C:'s current directory, because C: is still the current
    // drive in this fixture.
    rig.WriteAll("FILE.TXT", Pattern(10, 2));
    EXPECT_EQ(rig.ReadAll("C:\\ONE\\TWO\\FILE.TXT").size(), 10u);
    EXPECT_EQ(rig.List("*.*", 0x10), (std::vector<std::string>{".", "..", "FILE.TXT"}));
    ASSERT_TRUE(Dos::ChangeDirectory("..").ok);
    Dos::GetCurrentDirectory(0, cwd);
    EXPECT_STREQ(cwd, "ONE");
    EXPECT_EQ(rig.List("*.*", 0x10), (std::vector<std::string>{".", "..", "TWO"}));
    // Mask 0 excludes directories, and ONE holds nothing else yet.
    EXPECT_EQ(rig.List("*.*", 0), (std::vector<std::string>{}));

    // Many entries make a sub-directory grow beyond its first cluster.
    char name[32];
    // Worked count: 100 new entries plus ".", ".." and TWO make 103 entries of 32 bytes, 3296
    // bytes in all. A cluster on C: is 4 sectors, 2048 bytes, 64 entries, so the directory needs a
    // second cluster.
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "C:\\ONE\\F%d", i);
        auto made = Dos::Create(name, 0);
        ASSERT_TRUE(made.ok) << i;
        Dos::Close(made.value);
    }
    EXPECT_EQ(rig.List("C:\\ONE\\F*.*").size(), 100u);
    ASSERT_TRUE(Dos::Delete("C:\\ONE\\F42").ok);
    // F4 plus F40 to F49 without F42 gives 10.
    EXPECT_EQ(rig.List("C:\\ONE\\F4?").size(), 10u);  // "?" also matches the blank of "F4"
}

TEST_F(FileFunctions, ErrorCodes) {
    rig.WriteAll("C:\\RO.TXT", Pattern(5, 3), 0x01);
    rig.WriteAll("C:\\PLAIN.TXT", Pattern(5, 3));
    ASSERT_TRUE(Dos::MakeDirectory("C:\\FULL").ok);
    rig.WriteAll("C:\\FULL\\X", {});
    ASSERT_TRUE(Dos::MakeDirectory("C:\\HERE").ok);
    // C:\HERE stays current for the whole table, which is why removing it fails with 16.
    ASSERT_TRUE(Dos::ChangeDirectory("C:\\HERE").ok);

    struct Case {
        const char* what;
        Dos::Result result;
        uint16_t error;
    };
    // Each call runs as the array is initialised, in the order written, and every call is expected
    // to fail. A call that succeeded instead, such as the wildcard delete, would change the files
    // that the later cases work on.
    const Case cases[] = {
        {"open missing file", Dos::Open("C:\\NONE.TXT", 0), 2},
        {"open in missing directory", Dos::Open("C:\\NODIR\\A.TXT", 0), 3},
        {"create in missing directory", Dos::Create("C:\\NODIR\\A.TXT", 0), 3},
        {"open directory", Dos::Open("C:\\FULL", 0), 5},
        {"open read-only for writing", Dos::Open("C:\\RO.TXT", 1), 5},
        {"create over read-only", Dos::Create("C:\\RO.TXT", 0), 5},
        {"invalid access code", Dos::Open("C:\\PLAIN.TXT", 3), 12},
        {"delete read-only", Dos::Delete("C:\\RO.TXT"), 5},
        {"delete missing", Dos::Delete("C:\\NONE.TXT"), 2},
        {"delete with wildcard", Dos::Delete("C:\\*.TXT"), 2},
        {"mkdir existing", Dos::MakeDirectory("C:\\FULL"), 5},
        {"mkdir over file", Dos::MakeDirectory("C:\\PLAIN.TXT"), 5},
        {"rmdir not empty", Dos::RemoveDirectory("C:\\FULL"), 5},
        {"rmdir current", Dos::RemoveDirectory("C:\\HERE"), 16},
        {"rmdir missing", Dos::RemoveDirectory("C:\\NONE"), 3},
        {"chdir to file", Dos::ChangeDirectory("C:\\PLAIN.TXT"), 3},
        {"chdir above root", Dos::ChangeDirectory("C:\\.."), 3},
        {"close invalid handle", Dos::Close(19), 6},
        {"read invalid handle", Dos::Read(77, Rig::kBuffer, 1), 6},
        {"find nothing", Dos::FindFirst("C:\\*.XYZ", 0), 18},
        {"find in missing directory", Dos::FindFirst("C:\\NODIR\\*.*", 0), 3},
        {"rename across drives", Dos::Rename("C:\\PLAIN.TXT", "A:\\PLAIN.TXT"), 17},
        {"rename onto existing", Dos::Rename("C:\\PLAIN.TXT", "C:\\RO.TXT"), 5},
        {"rename missing", Dos::Rename("C:\\NONE.TXT", "C:\\NEW.TXT"), 2},
        {"attributes of missing", Dos::GetAttributes("C:\\NONE.TXT", nullptr), 2},
        {"set directory attribute", Dos::SetAttributes("C:\\PLAIN.TXT", 0x10), 5},
        {"path on missing drive", Dos::Open("B:\\X", 0), 3},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result.ok) << c.what;
        EXPECT_EQ(c.result.error, c.error) << c.what;
    }
    char cwd[64];
    // Slot 1 holds no volume, so B: gives 15, invalid drive.
    EXPECT_EQ(Dos::GetCurrentDirectory(2, cwd).error, 15);

    auto h = Dos::Open("C:\\PLAIN.TXT", 0);
    // A handle opened with access 0 is read-only, so writing to it gives 5.
    EXPECT_EQ(Dos::Write(h.value, Rig::kBuffer, 1).error, 5);
    Dos::Close(h.value);
    ASSERT_TRUE(platform::Dos::FindFirst("C:\\PLAIN.TXT", 0).ok);
    // The exact name matched one entry, so the next search has nothing left and gives 18.
    EXPECT_EQ(Dos::FindNext().error, 18);

    // Handles run out after the five standard ones and fifteen files.
    std::vector<uint16_t> open;
    Dos::Result r;
    while ((r = Dos::Open("C:\\PLAIN.TXT", 0)).ok) open.push_back(r.value);
    // Error 4 means no handle is left.
    EXPECT_EQ(r.error, 4);
    EXPECT_EQ(open.size(), 15u);
    EXPECT_EQ(Dos::Create("C:\\NEW.TXT", 0).error, 4);
    // The failed Create must not leave an entry behind in the directory.
    EXPECT_EQ(Dos::GetAttributes("C:\\NEW.TXT", nullptr).error, 2);  // nothing made
    // Closes every handle so that later calls in this test can open files again.
    for (uint16_t handle : open) Dos::Close(handle);
}

TEST_F(FileFunctions, AttributesRenameAndSearchMasks) {
    rig.WriteAll("C:\\HID.SYS", {}, 0x02);
    rig.WriteAll("C:\\SYSTEM.SYS", {}, 0x04);
    rig.WriteAll("C:\\NORMAL.TXT", Pattern(3, 4), 0x20);
    ASSERT_TRUE(Dos::MakeDirectory("C:\\SUBDIR").ok);
    // The archive bit 0x20 does not hide a file from mask 0, but hidden, system and directory
    // entries are left out.
    EXPECT_EQ(rig.List("C:\\*.*", 0), (std::vector<std::string>{"NORMAL.TXT"}));
    EXPECT_EQ(rig.List("C:\\*.*", 0x02), (std::vector<std::string>{"HID.SYS", "NORMAL.TXT"}));
    // 0x16 adds hidden, system and directory entries, giving HID.SYS, SYSTEM.SYS, NORMAL.TXT and
    // SUBDIR.
    EXPECT_EQ(rig.List("C:\\*.*", 0x16).size(), 4u);
    // Mask 0x08 finds only the volume label that mkfs.fat's -n option wrote.
    EXPECT_EQ(rig.List("C:\\*.*", 0x08), (std::vector<std::string>{"HARDDISK"}));

    uint8_t attributes = 0;
    ASSERT_TRUE(Dos::GetAttributes("C:\\SUBDIR", &attributes).ok);
    EXPECT_EQ(attributes, 0x10);
    ASSERT_TRUE(Dos::SetAttributes("C:\\HID.SYS", 0x01).ok);
    Dos::GetAttributes("C:\\HID.SYS", &attributes);
    EXPECT_EQ(attributes, 0x01);
    ASSERT_TRUE(Dos::SetAttributes("C:\\SUBDIR", 0x02).ok);
    Dos::GetAttributes("C:\\SUBDIR", &attributes);
    // The directory bit is kept when other attributes are set. On a file, asking for 0x10 is
    // refused with 5 (see the table above).
    EXPECT_EQ(attributes, 0x12);

    // The blank-filled form the program hands to DOS finds the same file.
    ASSERT_TRUE(Dos::FindFirst("C:\\NORMAL  .TXT", 0).ok);
    // Renaming into another directory on the same drive moves the file.
    ASSERT_TRUE(Dos::Rename("C:\\NORMAL  .TXT", "C:\\SUBDIR\\MOVED.TXT").ok);
    EXPECT_EQ(rig.ReadAll("C:\\SUBDIR\\MOVED.TXT"), Pattern(3, 4));
    ASSERT_TRUE(Dos::Rename("C:\\SUBDIR", "C:\\RENAMED").ok);
    EXPECT_EQ(rig.ReadAll("C:\\RENAMED\\MOVED.TXT"), Pattern(3, 4));
}

TEST_F(FileFunctions, TheEntryTakesANewLengthAtCloseAndAShorterOneAtOnce) {
    // The length on the disk, as a search finds it.
    auto listedSize = [&] {
        // List leaves the last entry found in the search record at 2800:0000. Its size is the
        // dword at 1Ah, and its time and date sit at 16h and 18h.
        rig.List("C:\\GROW.BIN");
        return uint32_t(platform::Memory::Word({0x2800, 0x1A})) |
               uint32_t(platform::Memory::Word({0x2800, 0x1C})) << 16;
    };
    // A file that grows shows its length once closed (a stop before that
    // leaves lost clusters, never an entry on clusters not yet linked).
    auto h = Dos::Create("C:\\GROW.BIN", 0);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(Dos::Write(h.value, Rig::kBuffer, 3000).value, 3000);
    // The data is written but the entry still says 0 until Close.
    EXPECT_EQ(listedSize(), 0u);
    ASSERT_TRUE(Dos::Close(h.value).ok);
    EXPECT_EQ(listedSize(), 3000u);
    // A write of nothing that shortens it gives clusters back: the entry
    // has the new length before the handle is closed.
    h = Dos::Open("C:\\GROW.BIN", 1);
    ASSERT_TRUE(Dos::Seek(h.value, 0, 100).ok);
    EXPECT_EQ(Dos::Write(h.value, Rig::kBuffer, 0).value, 0);
    // This value is read while the handle is still open.
    EXPECT_EQ(listedSize(), 100u);
    ASSERT_TRUE(Dos::Close(h.value).ok);
    EXPECT_EQ(rig.ReadAll("C:\\GROW.BIN").size(), 100u);
}

TEST_F(FileFunctions, DateAndTimeWrittenAtClose) {
    // A date packs the year offset from 1980 in bits 9–15, the month in bits 5–8 and the day in
    // bits 0–4. A time packs hours in bits 11–15, minutes in bits 5–10 and seconds halved in bits
    // 0–4.
    const uint16_t date = (1987 - 1980) << 9 | 6 << 5 | 15, time = 13 << 11 | 45 << 5 | 10;
    rig.WriteAll("C:\\A.TXT", Pattern(10, 5));
    // Set on a handle opened for reading: written when the handle closes.
    auto h = Dos::Open("C:\\A.TXT", 0);
    ASSERT_TRUE(Dos::SetFileDateTime(h.value, date, time).ok);
    ASSERT_TRUE(Dos::Close(h.value).ok);
    h = Dos::Open("C:\\A.TXT", 0);
    uint16_t d = 0, t = 0;
    ASSERT_TRUE(Dos::GetFileDateTime(h.value, &d, &t).ok);
    EXPECT_EQ(d, date);
    EXPECT_EQ(t, time);
    Dos::Close(h.value);

    // Set after writing: the set value wins over the time of the write.
    h = Dos::Create("C:\\B.TXT", 0);
    Dos::Write(h.value, Rig::kBuffer, 10);
    // Close must not stamp the time of the earlier write over the value set here.
    Dos::SetFileDateTime(h.value, date, time);
    Dos::Close(h.value);
    rig.List("C:\\B.TXT");
    EXPECT_EQ(platform::Memory::Word({0x2800, 0x18}), date);
    EXPECT_EQ(platform::Memory::Word({0x2800, 0x16}), time);
}

TEST_F(FileFunctions, VolumeLabelMadeWithCreate) {
    // One label per disk: remove the one mkfs.fat made, then make another.
    auto second = Dos::Create("A:\\SECOND", 0x08);
    // The disk already has the label mkfs.fat made, and only one label is allowed, so 5.
    EXPECT_EQ(second.error, 5);
    Dos::SelectDrive(0);
    rig.List("A:*.*", 0x08);
    // Sector 5 is the first root sector, as the parameter block above showed.
    auto* e = a->Sector(5);  // first root directory sector of a 360K diskette
    ASSERT_EQ(std::string(reinterpret_cast<char*>(e), 11), "DISKETTE   ");
    // E5h in the first byte marks the entry deleted. It is written straight into the image, not
    // through DOS.
    e[0] = 0xE5;
    auto made = Dos::Create("A:\\MY DISK", 0x08);
    ASSERT_TRUE(made.ok) << made.error;
    ASSERT_TRUE(Dos::Close(made.value).ok);
    EXPECT_EQ(rig.List("A:*.*", 0x08), (std::vector<std::string>{"MY DISK"}));
    // A label is listed only when the mask asks for 0x08.
    EXPECT_EQ(rig.List("A:*.*", 0x16), (std::vector<std::string>{}));
}

}  // namespace

TEST(FileSystemCalls, WritesWithinOneOuterCallMeetInTheSectorsTheyShare) {
    // Writes of 700 bytes inside one outer call, as the image commands make
    // them: each one ends inside a sector the next one goes on filling.
    TempDir dir;
    auto drive = std::make_shared<MemoryDrive>(MakeImage(dir, "-n DISKETTE", 360), true);
    // The second callback maps only drive 0 to the diskette; the third answers every critical
    // error with Fail.
    machine::dos::FileSystem fs(
        [] { return 1; }, [&](int d) { return d == 0 ? drive.get() : nullptr; },
        [](const machine::dos::CriticalError&) { return machine::dos::Answer::Fail; });
    const std::vector<uint8_t> data = Pattern(5000, 3);
    {
        machine::dos::FileSystem::Call call(fs);
        auto file = fs.Create("A:\\PIECES.BIN", platform::FileAttribute::None);
        // Worked pieces: 5000 bytes in writes of 700 make 7 full pieces and a last one of 100. The
        // first write ends at byte 188 of sector 1, and the second, ending at 1400, stops at byte
        // 376 of sector 2.
        for (size_t at = 0; at < data.size(); at += 700) {
            const auto n = uint32_t(std::min<size_t>(700, data.size() - at));
            ASSERT_EQ(fs.Write(*file, data.data() + at, n), n);
        }
        fs.Close(*file);
        // Commit is called after Close, while the Call is still open.
        call.Commit();
    }
    // The image is taken only after the Call has left scope, then checked by mcopy and fsck.
    const std::string image = dir / "after.img", copy = dir / "PIECES.BIN";
    WriteBytes(image, drive->image());
    int status = 0;
    Shell("mcopy -n -i " + image + " ::PIECES.BIN " + copy, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(copy), data);
    bool clean = false;
    const std::string report = Fsck(dir, drive->image(), &clean);
    EXPECT_TRUE(clean) << report;
}
