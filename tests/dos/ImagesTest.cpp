// Images written by DOS calls, judged by fsck.fat and mtools; images made
// by mkfs.fat and mtools, read back through DOS.
#include <gtest/gtest.h>
#include <sys/time.h>

#include "dos/DosTestSupport.h"

namespace {

using namespace dostest;
namespace Dos = platform::Dos;

// The options and kb are passed to mkfs.fat through MakeImage. The diskette flag goes to
// MemoryDrive.
struct Format {
    const char* name;
    const char* options;
    int kb;
    bool diskette;
};

const Format kFormats[] = {
    {"160K", "-a -f 2 -r 64 -s 1 -R 1 -M 0xFE -F 12", 160, true},
    {"360K", "", 360, true},
    {"1.44M", "", 1440, true},
    {"FAT16", "-F 16", 20480, false},
};

std::string Mcopy(const std::string& image, const std::string& dosPath, const TempDir& dir) {
    std::string out = dir / "out.bin";
    // The old output is removed first, so a failed copy cannot return the bytes from an earlier
    // file.
    std::remove(out.c_str());
    Shell("mcopy -n -i " + image + " '" + dosPath + "' " + out);
    std::vector<uint8_t> bytes = ReadBytes(out);
    return std::string(bytes.begin(), bytes.end());
}

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Images, WrittenByDosCallsPassFsckAndReadBackThroughMtools) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        // The image lives only in memory while DOS works on it. It is written out to a file at 383
        // for the host tools.
        auto drive = std::make_shared<MemoryDrive>(MakeImage(dir, f.options, f.kb), f.diskette);
        Rig rig({drive});
        const char* d = "A:";
        auto path = [&](const std::string& p) { return std::string(d) + p; };

        ASSERT_TRUE(Dos::MakeDirectory(path("\\DOCS").c_str()).ok);
        ASSERT_TRUE(Dos::MakeDirectory(path("\\DOCS\\1987").c_str()).ok);
        ASSERT_TRUE(Dos::MakeDirectory(path("\\DOCS\\MANY").c_str()).ok);
        ASSERT_TRUE(Dos::MakeDirectory(path("\\TMP").c_str()).ok);
        rig.WriteAll(path("\\DOCS\\A.TXT").c_str(), Pattern(1000, 1));
        rig.WriteAll(path("\\DOCS\\1987\\B.BIN").c_str(), Pattern(9000, 2));
        rig.WriteAll(path("\\ROOT.TXT").c_str(), {});
        rig.WriteAll(path("\\TMP\\X").c_str(), Pattern(3000, 3));
        // Seventy entries in MANY make that subdirectory grow past its first cluster. Deleting
        // every seventh file (F0, F7, …, F63) leaves holes, so F63 must be missing and F62
        // present.
        for (int i = 0; i < 70; ++i)
            rig.WriteAll(path("\\DOCS\\MANY\\F" + std::to_string(i)).c_str(),
                         Pattern(40, uint32_t(i)));
        for (int i = 0; i < 70; i += 7)
            ASSERT_TRUE(Dos::Delete(path("\\DOCS\\MANY\\F" + std::to_string(i)).c_str()).ok);

        // This rename moves the file into another directory under a new name.
        ASSERT_TRUE(
            Dos::Rename(path("\\DOCS\\A.TXT").c_str(), path("\\DOCS\\1987\\A2.TXT").c_str()).ok);
        // The directory is renamed, emptied and then removed, so no TEMP may appear in the
        // listing.
        ASSERT_TRUE(Dos::Rename(path("\\TMP").c_str(), path("\\TEMP").c_str()).ok);
        ASSERT_TRUE(Dos::Delete(path("\\TEMP\\X").c_str()).ok);
        ASSERT_TRUE(Dos::RemoveDirectory(path("\\TEMP").c_str()).ok);
        // B.BIN is rewritten with 100 bytes in place of 9000, and mcopy must return only the 100.
        rig.WriteAll(path("\\DOCS\\1987\\B.BIN").c_str(), Pattern(100, 4));  // shorter now
        auto gap = Dos::Create(path("\\GAP.BIN").c_str(), 0);
        // The handle is placed at offset 3000 of the empty file, and one byte is written there.
        // The file becomes 3001 bytes long, and the 3000-byte gap must read back as zeros.
        Dos::Seek(gap.value, 0, 3000);
        Dos::Write(gap.value, Rig::kBuffer, 1);
        Dos::Close(gap.value);
        // 02h is hidden and 01h is read-only; mattrib checks both below.
        ASSERT_TRUE(Dos::SetAttributes(path("\\ROOT.TXT").c_str(), 0x02).ok);
        ASSERT_TRUE(Dos::SetAttributes(path("\\DOCS\\1987\\A2.TXT").c_str(), 0x01).ok);
        // Creating a file with attribute 08h makes a volume label, which may contain a space.
        auto label = Dos::Create(path("\\MY LABEL").c_str(), 0x08);
        ASSERT_TRUE(label.ok);
        Dos::Close(label.value);

        std::string image = dir / "written.img";
        WriteBytes(image, drive->image());
        bool clean = false;
        std::string report = Fsck(dir, drive->image(), &clean);
        EXPECT_TRUE(clean) << report;
        EXPECT_EQ(Mcopy(image, "::DOCS/1987/A2.TXT", dir), AsText(Pattern(1000, 1)));
        EXPECT_EQ(Mcopy(image, "::DOCS/1987/B.BIN", dir), AsText(Pattern(100, 4)));
        EXPECT_EQ(Mcopy(image, "::DOCS/MANY/F69", dir), AsText(Pattern(40, 69)));
        std::string gapBytes = Mcopy(image, "::GAP.BIN", dir);
        EXPECT_EQ(gapBytes.size(), 3001u);
        EXPECT_EQ(gapBytes.substr(0, 3000), std::string(3000, '\0'));
        std::string listing = Shell("mdir -/ -a -i " + image + " ::");
        EXPECT_NE(listing.find("MY LABEL"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("TEMP"), std::string::npos) << listing;
        // The space after the name keeps "F63" from matching a longer name.
        EXPECT_EQ(listing.find("F63 "), std::string::npos) << listing;
        EXPECT_NE(listing.find("F62 "), std::string::npos) << listing;
        std::string attributes = Shell("mattrib -i " + image + " ::/ROOT.TXT ::/DOCS/1987/A2.TXT");
        EXPECT_NE(attributes.find("H      ::/ROOT.TXT"), std::string::npos) << attributes;
        EXPECT_NE(attributes.find("R     ::/DOCS/1987/A2.TXT"), std::string::npos) << attributes;
    }
}

TEST(Images, MadeByMkfsAndMtoolsReadBackThroughDos) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        // MakeImage writes made.img with the label MTOOLSVOL, which is then filled through mtools
        // commands.
        MakeImage(dir, f.options + std::string(" -n MTOOLSVOL"), f.kb);
        std::string image = dir / "made.img";
        std::string i = " -i " + image + " ";
        Shell("mmd" + i + "::SUB ::SUB/DEEPER");
        const size_t sizes[] = {0, 100, 512, 2049, 40000};
        // Files with an odd n go into SUB/DEEPER and files with an even n go into the root. The -m
        // flag keeps the host modification time.
        for (size_t n = 0; n < std::size(sizes); ++n) {
            std::string host = dir / ("h" + std::to_string(n));
            WriteBytes(host, Pattern(sizes[n], uint32_t(n)));
            struct timeval times[2] = {{646833600, 0}, {646833600, 0}};  // mid-1990
            utimes(host.c_str(), times);
            const char* folder = n % 2 ? "::SUB/DEEPER/" : "::";
            Shell("mcopy -m" + i + host + " " + folder + "FILE" + std::to_string(n) + ".DAT");
        }
        Shell("mattrib" + i + "+h ::FILE0.DAT");
        // FILE0 becomes hidden, and FILE2 becomes read-only and system.
        Shell("mattrib" + i + "+r +s ::FILE2.DAT");

        auto drive = std::make_shared<MemoryDrive>(ReadBytes(image), f.diskette);
        Rig rig({drive});
        for (size_t n = 0; n < std::size(sizes); ++n) {
            std::string name = std::string(n % 2 ? "A:\\SUB\\DEEPER\\" : "A:\\") + "FILE" +
                               std::to_string(n) + ".DAT";
            EXPECT_EQ(rig.ReadAll(name.c_str()), Pattern(sizes[n], uint32_t(n))) << name;
        }
        // Attribute 16h (hidden, system, directory) brings in SUB, hidden FILE0 and system FILE2
        // besides plain FILE4. Attribute 0 gives only FILE4.
        EXPECT_EQ(rig.List("A:\\*.*", 0x16),
                  (std::vector<std::string>{"SUB", "FILE0.DAT", "FILE2.DAT", "FILE4.DAT"}));
        EXPECT_EQ(rig.List("A:\\*.*", 0), (std::vector<std::string>{"FILE4.DAT"}));
        // The 11-character label is shown split 8 + 3 with a dot.
        EXPECT_EQ(rig.List("A:\\*.*", 0x08), (std::vector<std::string>{"MTOOLSVO.L"}));
        // DEEPER holds FILE1 and FILE3.
        EXPECT_EQ(rig.List("A:\\SUB\\DEEPER\\*.DAT").size(), 2u);
        uint8_t attributes = 0;
        Dos::GetAttributes("A:\\FILE2.DAT", &attributes);
        // 05h is read-only plus system.
        EXPECT_EQ(attributes & 0x05, 0x05);
        // The date and time as mtools stored them (local time of the host).
        rig.List("A:\\FILE4.DAT");
        // The search result sits at 2800:0000 in the DOS find layout: the date word at 18h and the
        // size as a doubleword at 1Ah.
        uint16_t date = platform::Memory::Word({0x2800, 0x18});
        // The top seven bits of a DOS date count years from 1980, so 10 means 1990.
        EXPECT_EQ(date >> 9, 10);  // 1990
        EXPECT_EQ(platform::Memory::Word({0x2800, 0x1A}) | platform::Memory::Word({0x2800, 0x1C})
                                                               << 16,
                  40000);
    }
}

// DOS keeps what it read of the system area, FAT and directories from one
// call to the next; a sector changed by anyone else (INT 26h, INT 13h) is
// read again, and writes to one drive leave what is kept of another good.
TEST(Images, SectorsWrittenBesideDosAreWhatItSeesNext) {
    TempDir dir;
    MakeImage(dir, "", 360, "a.img");
    MakeImage(dir, "-F 16", 20480, "c.img");
    machine::Config config;
    config.images = {dir / "a.img", dir / "c.img"};
    // The images come from the config: a.img is A: and c.img is C:.
    Rig rig({}, config);
    rig.WriteAll("C:\\FIRST.TXT", Pattern(700, 1));
    rig.WriteAll("A:\\ON.A", Pattern(10, 2));
    ASSERT_EQ(rig.List("C:\\*.*"), (std::vector<std::string>{"FIRST.TXT"}));

    // INT 26h renames the file in C:'s root directory.
    const platform::FarPtr sector{0x4000, 0};
    ASSERT_TRUE(Dos::AbsoluteRead(2, 0, 1, sector).ok);
    auto boot = platform::Memory::Span(sector, 512);
    // The root directory follows the reserved sectors (0Eh) and the FAT copies (count at 10h,
    // sectors per FAT at 16h). For example, 1 reserved sector and 2 FATs of 80 sectors put the
    // root at sector 161.
    const uint32_t root = uint32_t(boot[0x0E] | boot[0x0F] << 8) +
                          uint32_t(boot[0x10]) * uint32_t(boot[0x16] | boot[0x17] << 8);
    ASSERT_TRUE(Dos::AbsoluteRead(2, root, 1, sector).ok);
    auto entries = platform::Memory::Span(sector, 512);
    ASSERT_EQ(std::string(entries.begin(), entries.begin() + 11), "FIRST   TXT");
    // Only the 11 name bytes of the first entry are overwritten. The next listing must show the
    // new name, so DOS cannot have kept its old copy of that sector.
    std::copy_n("SECOND  TXT", 11, entries.begin());
    ASSERT_TRUE(Dos::AbsoluteWrite(2, root, 1, sector).ok);
    EXPECT_EQ(rig.List("C:\\*.*"), (std::vector<std::string>{"SECOND.TXT"}));

    // DOS writes to A:; C: is still seen as it is.
    rig.WriteAll("A:\\TWO.A", Pattern(10, 3));
    EXPECT_EQ(rig.List("C:\\*.*"), (std::vector<std::string>{"SECOND.TXT"}));
    EXPECT_EQ(rig.ReadAll("C:\\SECOND.TXT"), Pattern(700, 1));

    // INT 13h writes A:'s first root directory sector (cylinder 0, head 0,
    // sector 6 of a 360K diskette) with its first entry renamed.
    ASSERT_EQ(rig.List("A:\\*.*"), (std::vector<std::string>{"ON.A", "TWO.A"}));
    // On a 360K diskette, 1 reserved sector and 2 FATs of 2 sectors put the root at logical sector
    // 5. BIOS sectors count from 1, so that is sector 6.
    ASSERT_TRUE(Dos::AbsoluteRead(0, 5, 1, sector).ok);
    std::copy_n("RENAMED A  ", 11, platform::Memory::Span(sector, 512).begin());
    platform::Registers r;
    // AH=03h writes and AL=1 sector. CH and CL give cylinder 0, sector 6. DH=0 is the head, DL=0
    // the first diskette drive, and ES:BX the buffer.
    r.ax = 0x0301;
    r.cx = 0x0006;
    r.dx = 0x0000;
    r.es = sector.segment;
    r.bx = sector.offset;
    rig.pc().Interrupt(0x13, r);
    // A clear carry flag means the BIOS write succeeded.
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(rig.List("A:\\*.*"), (std::vector<std::string>{"RENAMED.A", "TWO.A"}));
}

}  // namespace
