// INT 13h diskette services over diskette images: what the format probes,
// the whole-diskette copy and the formatter see.
#include <gtest/gtest.h>

#include "DriveTestKit.h"
#include "machine/drives/VolumeLayout.h"

namespace {

using namespace drivetest;
using machine::Config;
using machine::Machine;
using machine::Model;

constexpr uint8_t kRead = 0x02, kWrite = 0x03, kVerify = 0x04, kFormat = 0x05;

Config WithDrive(char letter, const std::vector<std::string>& paths) {
    Config c;
    c.drives.push_back({letter, paths});
    return c;
}

std::string MakeDiskette(const TempDir& dir, const std::string& name, size_t bytes,
                         uint8_t tag = 0) {
    std::string path = dir.Path(name);
    WriteFile(path, NumberedSectors(bytes, tag));
    return path;
}

struct ProbeCase {
    size_t bytes;
    uint8_t sector15, sector9, head1;  // statuses of the three format probes
};

class FormatProbes : public ::testing::TestWithParam<ProbeCase> {};

// One-sector verifies on track 1 tell the formats apart by their status:
// 04h where the track has fewer sectors, 02h on the missing second side.
TEST_P(FormatProbes, StatusesTellTheFormat) {
    TempDir dir;
    const ProbeCase& p = GetParam();
    Machine pc(WithDrive('A', {MakeDiskette(dir, "a.img", p.bytes)}));
    EXPECT_EQ(Int13(pc, kVerify, 0, 1, 0, 15, 1).status, p.sector15);
    EXPECT_EQ(Int13(pc, kVerify, 0, 1, 0, 9, 1).status, p.sector9);
    EXPECT_EQ(Int13(pc, kVerify, 0, 1, 1, 1, 1).status, p.head1);
}

INSTANTIATE_TEST_SUITE_P(
    Diskettes, FormatProbes,
    ::testing::Values(ProbeCase{163840, 0x04, 0x04, 0x02}, ProbeCase{184320, 0x04, 0x00, 0x02},
                      ProbeCase{327680, 0x04, 0x04, 0x00}, ProbeCase{368640, 0x04, 0x00, 0x00},
                      ProbeCase{737280, 0x04, 0x00, 0x00}, ProbeCase{1228800, 0x00, 0x00, 0x00},
                      ProbeCase{1474560, 0x00, 0x00, 0x00}));

TEST(DisketteBios, ReadsTracksAsDosNumbersSectors) {
    TempDir dir;
    Machine pc(WithDrive('A', {MakeDiskette(dir, "a.img", 368640)}));
    // Cylinder 1, head 1, sectors 3 and 4 are logical sectors 29 and 30.
    BiosResult r = Int13(pc, kRead, 0, 1, 1, 3, 2);
    ASSERT_FALSE(r.carry);
    EXPECT_EQ(r.done, 2);
    EXPECT_EQ(SectorNumber(Memory(pc)), 29u);
    EXPECT_EQ(SectorNumber(Memory(pc) + 512), 30u);
    // DOS's view of the same sector goes through the same mapping.
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(pc.drives().Logical(0)->Read(30, 1, sector.data()));
    EXPECT_EQ(SectorNumber(sector.data()), 30u);
    // A read that runs off the end of the track stops there.
    r = Int13(pc, kRead, 0, 1, 1, 8, 3);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.status, 0x04);
    EXPECT_EQ(r.done, 2);
}

TEST(DisketteBios, StatusCodes) {
    TempDir dir;
    std::string a = MakeDiskette(dir, "a.img", 368640);
    std::string b = MakeDiskette(dir, "b.img", 368640);
    Config c = WithDrive('A', {a});
    c.drives.push_back({'B', {b}});
    c.readOnly.insert('B');
    c.badSectors['A'] = {29};
    Machine pc(c);

    // A defect reads and verifies with a CRC error after the good sectors.
    BiosResult r = Int13(pc, kRead, 0, 1, 1, 1, 4);
    EXPECT_EQ(r.status, 0x10);
    EXPECT_EQ(r.done, 2);
    EXPECT_EQ(Int13(pc, kVerify, 0, 1, 1, 3, 1).status, 0x10);
    // Writing fails the same way, and the sector stays unreadable.
    r = Int13(pc, kWrite, 0, 1, 1, 2, 2);
    EXPECT_EQ(r.status, 0x10);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(Int13(pc, kRead, 0, 1, 1, 3, 1).status, 0x10);

    // Write protection: writes and formats.
    EXPECT_EQ(Int13(pc, kWrite, 1, 0, 0, 1, 1).status, 0x03);
    EXPECT_EQ(FormatTrack(pc, 1, 0, 0, 9, 0), 0x03);
    EXPECT_EQ(Int13(pc, kRead, 1, 0, 0, 1, 1).status, 0x00);

    // A transfer across a 64 KB boundary is refused before anything moves.
    r = Int13(pc, kRead, 0, 0, 0, 1, 2, FarPtr{0x1000, 0xFE00});
    EXPECT_EQ(r.status, 0x09);
    EXPECT_EQ(r.done, 0);

    // No such function; no such drive.
    EXPECT_EQ(Int13(pc, 0x20, 0, 0, 0, 1, 1).status, 0x01);
    EXPECT_EQ(Int13(pc, kRead, 2, 0, 0, 1, 1).status, 0x80);

    // The AT's drives are high capacity with a change line.
    Registers t;
    t.set_ah(0x15);
    t.set_dl(0);
    pc.Interrupt(0x13, t);
    EXPECT_FALSE(t.carry());
    EXPECT_EQ(t.ah(), 2);
}

TEST(DisketteBios, EmptyDriveIsNotReady) {
    TempDir dir;
    Config c = WithDrive('A', {MakeDiskette(dir, "a.img", 368640)});
    c.empty.insert('A');
    c.disketteDrives = 1;
    Machine pc(c);
    EXPECT_EQ(Int13(pc, kVerify, 0, 1, 0, 15, 1).status, 0x80);
    EXPECT_EQ(Int13(pc, kRead, 1, 0, 0, 1, 1).status, 0x80);  // one drive only
    EXPECT_FALSE(pc.drives().Logical(0)->present());
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(pc.drives().Logical(0)->Read(0, 1, sector.data()).error,
              machine::DeviceError::NotReady);
    // The swap key puts the first diskette of the list in.
    pc.drives().SwapNext('A');
    EXPECT_EQ(Int13(pc, kRead, 0, 0, 0, 1, 1).status, 0x06);
    EXPECT_EQ(Int13(pc, kRead, 0, 0, 0, 1, 1).status, 0x00);
}

TEST(DisketteBios, SwapReportsDiskChangedOnce) {
    TempDir dir;
    std::string first = MakeDiskette(dir, "1.img", 368640, 0x11);
    std::string second = MakeDiskette(dir, "2.img", 163840, 0x22);
    for (Model model : {Model::At, Model::Xt}) {
        Config c = WithDrive('A', {first, second});
        c.model = model;
        Machine pc(c);
        machine::LogicalDrive* a = pc.drives().Logical(0);
        uint32_t generation = a->mediaGeneration();
        EXPECT_EQ(Int13(pc, kRead, 0, 0, 0, 1, 1).status, 0x00);
        EXPECT_EQ(Memory(pc)[4], 0x11);

        pc.drives().SwapNext('A');
        EXPECT_NE(a->mediaGeneration(), generation);
        // Only the AT's high-capacity drive has a change line.
        if (model == Model::At) {
            EXPECT_EQ(Int13(pc, kRead, 0, 0, 0, 1, 1).status, 0x06);
        }
        EXPECT_EQ(Int13(pc, kRead, 0, 0, 0, 1, 1).status, 0x00);
        EXPECT_EQ(Memory(pc)[4], 0x22);
        EXPECT_EQ(Int13(pc, kVerify, 0, 1, 1, 1, 1).status, 0x02);  // 160K: one side

        // The list goes round.
        pc.drives().SwapNext('A');
        EXPECT_EQ(a->sectorCount(), 720u);
    }
}

// Formatting 9-sector tracks over a 15-sector diskette: the tracks take the
// new layout, the probes see a 360K diskette, a defect stays where it was,
// and the image file is written back as a 360K image.
TEST(DisketteBios, FormatNineSectorTracksOnHighCapacityDiskette) {
    TempDir dir;
    std::string path = MakeDiskette(dir, "hc.img", 1228800);
    {
        Config c = WithDrive('A', {path});
        // Logical sector 20 of the 1.2M layout: cylinder 0, head 1, sector 6.
        c.badSectors['A'] = {20};
        Machine pc(c);
        for (uint8_t cyl = 0; cyl < 40; ++cyl)
            for (uint8_t head = 0; head < 2; ++head)
                ASSERT_EQ(FormatTrack(pc, 0, cyl, head, 9, cyl), 0x00) << int(cyl);

        EXPECT_EQ(Int13(pc, kVerify, 0, 1, 0, 15, 1).status, 0x04);
        EXPECT_EQ(Int13(pc, kVerify, 0, 1, 0, 9, 1).status, 0x00);
        EXPECT_EQ(Int13(pc, kVerify, 0, 0, 1, 6, 1).status, 0x10);
        // Freshly formatted sectors hold the table's fill byte.
        ASSERT_EQ(Int13(pc, kRead, 0, 5, 1, 9, 1).status, 0x00);
        EXPECT_EQ(Memory(pc)[100], 0xF6);

        uint32_t generation = pc.drives().Logical(0)->mediaGeneration();
        // Write a boot sector and a sector of the last cylinder.
        std::vector<uint8_t> boot =
            machine::MakeBootSector(machine::DisketteBpb(*machine::DisketteFormatByName("360K")));
        std::copy(boot.begin(), boot.end(), Memory(pc));
        ASSERT_EQ(Int13(pc, kWrite, 0, 0, 0, 1, 1).status, 0x00);
        std::fill_n(Memory(pc), 512, 0x5A);
        ASSERT_EQ(Int13(pc, kWrite, 0, 39, 1, 9, 1).status, 0x00);
        // DOS now counts the diskette as 360K, and knows to look again.
        EXPECT_EQ(pc.drives().Logical(0)->sectorCount(), 720u);
        EXPECT_NE(pc.drives().Logical(0)->mediaGeneration(), generation);
    }
    std::vector<uint8_t> image = ReadFile(path);
    ASSERT_EQ(image.size(), 368640u);
    EXPECT_EQ(image[510], 0x55);
    EXPECT_EQ(image[719 * 512 + 7], 0x5A);
    EXPECT_EQ(image[300 * 512 + 7], 0xF6);
}

TEST(DisketteBios, AddressFieldsMustNameTheTrack) {
    TempDir dir;
    Machine pc(WithDrive('A', {MakeDiskette(dir, "a.img", 368640)}));
    // Track 2 formatted with address fields that say cylinder 0.
    ASSERT_EQ(FormatTrack(pc, 0, 2, 0, 9, 0), 0x00);
    EXPECT_EQ(Int13(pc, kRead, 0, 2, 0, 1, 1).status, 0x04);
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(pc.drives().Logical(0)->Read(36, 1, sector.data()).error,
              machine::DeviceError::SectorNotFound);
    // Other tracks are untouched.
    ASSERT_EQ(Int13(pc, kRead, 0, 3, 0, 1, 1).status, 0x00);
    EXPECT_EQ(SectorNumber(Memory(pc)), 54u);
}

TEST(DisketteBios, ReadOnlyImageStaysByteIdentical) {
    TempDir dir;
    std::string path = MakeDiskette(dir, "ro.img", 368640);
    std::vector<uint8_t> before = ReadFile(path);
    {
        Config c = WithDrive('A', {path});
        c.readOnly.insert('A');
        Machine pc(c);
        EXPECT_EQ(Int13(pc, kWrite, 0, 0, 0, 1, 1).status, 0x03);
        EXPECT_EQ(FormatTrack(pc, 0, 0, 0, 9, 0), 0x03);
        DosResult r = Absolute(pc, true, 0, 5, 1);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.error, 0);  // write-protected
        pc.drives().Flush();
    }
    EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
