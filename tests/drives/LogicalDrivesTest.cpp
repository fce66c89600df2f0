// Attaching images as drives A:, B:, C: ..., and the DOS absolute disk
// services INT 25h and 26h over them.
#include <gtest/gtest.h>

#include "DriveTestKit.h"
#include "machine/ImageCommands.h"
#include "machine/drives/VolumeLayout.h"

namespace {

using namespace drivetest;
using machine::Config;
using machine::DeviceError;
using machine::Machine;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::string NewImage(const TempDir& dir, const std::string& name, const std::string& size) {
    std::string path = dir.Path(name), error;
    EXPECT_EQ(machine::NewImage(path, size, false, error), 0) << error;
    return path;
}

TEST(Attach, ImagesFindTheirDrivesBySize) {
    TempDir dir;
    std::string hard = NewImage(dir, "hd.img", "5M");
    std::string small = NewImage(dir, "a.img", "360K");
    std::string big = NewImage(dir, "b.img", "1.44M");
    {
        Config c;
        c.images = {hard, small, big};
        Machine pc(c);
        ASSERT_EQ(pc.drives().logicalCount(), 3);
        EXPECT_EQ(pc.drives().Logical(0)->sectorCount(), 720u);
        EXPECT_EQ(pc.drives().Logical(1)->sectorCount(), 2880u);
        machine::LogicalDrive* drive = pc.drives().Logical(2);
        EXPECT_EQ(drive->letter(), 'C');
        EXPECT_FALSE(drive->isDiskette());
        EXPECT_EQ(pc.drives().Logical(3), nullptr);
    }

    // With no diskette named, A: and B: still exist, holding nothing.
    Config only;
    only.images = {hard};
    Machine pc2(only);
    EXPECT_EQ(pc2.drives().logicalCount(), 3);
    EXPECT_FALSE(pc2.drives().Logical(0)->present());
    EXPECT_FALSE(pc2.drives().Logical(1)->present());
    DosResult r = Absolute(pc2, false, 1, 0, 1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.error, 2);  // not ready
}

TEST(Attach, RefusesWhatItCannotAttach) {
    TempDir dir;
    std::string hard = NewImage(dir, "hd.img", "2M");
    std::string floppy = NewImage(dir, "a.img", "360K");
    auto fails = [](const Config& c) {
        try {
            Machine pc(c);
        } catch (const machine::DriveError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    Config missing;
    missing.images = {dir.Path("nothing.img")};
    EXPECT_NE(fails(missing), "");
    Config hardInA;
    hardInA.drives.push_back({'A', {hard}});
    EXPECT_NE(fails(hardInA), "");
    Config gap;
    gap.drives.push_back({'D', {hard}});
    EXPECT_NE(fails(gap), "");
    Config noSuchDrive;
    noSuchDrive.images = {floppy};
    noSuchDrive.badSectors['E'] = {3};
    EXPECT_NE(fails(noSuchDrive), "");
    Config beyond;
    beyond.images = {floppy};
    beyond.badSectors['A'] = {720};
    EXPECT_NE(fails(beyond), "");
    Config twice;
    twice.drives.push_back({'A', {floppy}});
    twice.drives.push_back({'B', {dir.Path("./a.img")}});
    EXPECT_NE(fails(twice), "");
    WriteFile(dir.Path("junk.img"), std::vector<uint8_t>(100000, 0x42));
    Config junk;
    junk.images = {dir.Path("junk.img")};
    EXPECT_NE(fails(junk), "");
}

// One entry of a partition table in `sector` of a numbered disk.
void PutEntry(std::vector<uint8_t>& disk, uint32_t sector, int slot, uint8_t type, uint32_t first,
              uint32_t count, bool active = false) {
    const size_t at = size_t(sector) * 512 + 0x1BE + size_t(slot) * 16;
    disk[at] = active ? 0x80 : 0x00;
    disk[at + 4] = type;
    Put32(disk, at + 8, first);
    Put32(disk, at + 12, count);
    disk[size_t(sector) * 512 + 510] = 0x55;
    disk[size_t(sector) * 512 + 511] = 0xAA;
}

// A disk whose sectors tell their number, with a blank table at `sector`.
void BlankTable(std::vector<uint8_t>& disk, uint32_t sector) {
    std::fill_n(disk.begin() + long(sector) * 512, 512, 0);
}

// Two disks with primary partitions, extended partitions holding logical
// drives, and partitions DOS does not read. Letters go as DOS gives them:
// each disk's boot partition (the active one), then each disk's logical
// drives in the order of their chain of tables, then the other FAT
// partitions; the foreign partitions follow all of DOS's drives.
TEST(Attach, PartitionsTakeLettersInDosOrder) {
    TempDir dir;
    std::vector<uint8_t> first = NumberedSectors(12000 * 512);
    BlankTable(first, 0);
    PutEntry(first, 0, 0, 0x06, 100, 1000);
    PutEntry(first, 0, 1, 0x83, 1100, 500);
    PutEntry(first, 0, 2, 0x05, 2000, 4000);
    PutEntry(first, 0, 3, 0x04, 10000, 1000, true);
    BlankTable(first, 2000);  // logical drives: FAT12, FAT16, then a foreign one
    PutEntry(first, 2000, 0, 0x01, 63, 937);
    PutEntry(first, 2000, 1, 0x05, 1000, 2000);
    BlankTable(first, 3000);
    PutEntry(first, 3000, 0, 0x06, 63, 1937);
    PutEntry(first, 3000, 1, 0x05, 3000, 1000);
    BlankTable(first, 5000);
    PutEntry(first, 5000, 0, 0x07, 63, 100);
    std::vector<uint8_t> second = NumberedSectors(6000 * 512);
    BlankTable(second, 0);
    PutEntry(second, 0, 0, 0x0E, 50, 1000);
    PutEntry(second, 0, 1, 0x0F, 2000, 3000);
    BlankTable(second, 2000);
    PutEntry(second, 2000, 0, 0x06, 32, 500);
    const std::string one = dir.Path("one.img"), two = dir.Path("two.img");
    WriteFile(one, first);
    WriteFile(two, second);

    using platform::ForeignVolume;
    struct Expected {
        char letter;
        uint32_t start, count;
        ForeignVolume foreign;
    } expected[] = {
        {'C', 10000, 1000, ForeignVolume::None},  // the first disk's active partition
        {'D', 50, 1000, ForeignVolume::None},     // the second disk's
        {'E', 2063, 937, ForeignVolume::None},    // logical drives of the first disk
        {'F', 3063, 1937, ForeignVolume::None},
        {'G', 2032, 500, ForeignVolume::None},     // of the second
        {'H', 100, 1000, ForeignVolume::None},     // another FAT partition
        {'I', 1100, 500, ForeignVolume::Unknown},  // type 83h
        {'J', 5063, 100, ForeignVolume::Unknown},  // a logical drive of type 07h
    };
    Config c;
    c.drives.push_back({'C', {one}});
    c.drives.push_back({'D', {two}});
    c.readOnly.insert('E');
    c.badSectors['F'] = {7};
    {
        Machine pc(c);
        ASSERT_EQ(pc.drives().logicalCount(), 10);
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.letter);
            machine::LogicalDrive* drive = pc.drives().Logical(e.letter - 'A');
            EXPECT_EQ(drive->letter(), e.letter);
            EXPECT_EQ(drive->sectorCount(), e.count);
            EXPECT_EQ(drive->foreign(), e.foreign);
            std::vector<uint8_t> sector(512);
            ASSERT_TRUE(drive->Read(3, 1, sector.data()));
            EXPECT_EQ(SectorNumber(sector.data()), e.start + 3);
            // The partition ends where its table says, with the disk going on.
            EXPECT_EQ(drive->Read(e.count, 1, sector.data()).error, DeviceError::SectorNotFound);
        }
        std::vector<uint8_t> sector(4 * 512, 0x77);
        EXPECT_TRUE(pc.drives().Logical(2)->Write(0, 1, sector.data()));
        for (char readOnly : {'E', 'I', 'J'})
            EXPECT_EQ(pc.drives().Logical(readOnly - 'A')->Write(0, 1, sector.data()).error,
                      DeviceError::WriteProtected)
                << readOnly;
        EXPECT_EQ(pc.drives().Logical(5)->Read(5, 4, sector.data()).error, DeviceError::Crc);
    }
    // Foreign partitions were not written.
    EXPECT_EQ(ReadFile(one, 1100 * 512, 500 * 512),
              std::vector<uint8_t>(first.begin() + 1100 * 512, first.begin() + 1600 * 512));

    // A disk named with a letter must begin there: the second disk's first
    // drive is D: whichever order the options come in.
    auto refusal = [](const Config& config) {
        try {
            Machine pc(config);
        } catch (const machine::DriveError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    Config wrong;
    wrong.drives.push_back({'C', {one}});
    wrong.drives.push_back({'E', {two}});
    EXPECT_NE(refusal(wrong).find("the first drive of this disk is D:"), std::string::npos)
        << refusal(wrong);

    // Logical drives that overlap, or lie outside their extended partition.
    std::vector<uint8_t> spoilt = first;
    PutEntry(spoilt, 3000, 0, 0x06, 63, 5000);
    WriteFile(one, spoilt);
    Config alone;
    alone.images = {one};
    EXPECT_NE(refusal(alone).find("outside"), std::string::npos) << refusal(alone);
    spoilt = first;
    PutEntry(spoilt, 2000, 0, 0x01, 63, 1500);  // on into the drive after it
    WriteFile(one, spoilt);
    EXPECT_NE(refusal(alone).find("logical drives 1 and 2 of partition 3 overlap"),
              std::string::npos)
        << refusal(alone);
}

TEST(AbsoluteDisk, ReadsAndWritesLogicalSectors) {
    TempDir dir;
    std::string a = dir.Path("a.img");
    WriteFile(a, NumberedSectors(368640));
    std::string hard = NewImage(dir, "hd.img", "3M");
    Config c;
    c.images = {a, hard};
    c.badSectors['A'] = {29};
    Machine pc(c);

    // A write through INT 26h is what INT 25h and INT 13h read back.
    std::fill_n(Memory(pc), 1024, 0xC3);
    ASSERT_FALSE(Absolute(pc, true, 0, 40, 2).carry);
    std::fill_n(Memory(pc), 1024, 0);
    ASSERT_FALSE(Absolute(pc, false, 0, 41, 1).carry);
    EXPECT_EQ(Memory(pc)[511], 0xC3);
    ASSERT_EQ(Int13(pc, 0x02, 0, 2, 0, 6, 1).status, 0);  // sector 41
    EXPECT_EQ(Memory(pc)[0], 0xC3);

    // The defect: sectors before it arrive, then DOS device error 4.
    DosResult r = Absolute(pc, false, 0, 27, 4);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.error, 4);
    EXPECT_EQ(SectorNumber(Memory(pc) + 512), 28u);
    EXPECT_EQ(Int13(pc, 0x02, 0, 1, 1, 3, 1).status, 0x10);  // the same sector

    r = Absolute(pc, false, 0, 720, 1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.error, 8);  // no such sector
    r = Absolute(pc, false, 3, 0, 1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.error, 1);  // no such drive

    // The hard disk's boot sector, read through DOS.
    ASSERT_FALSE(Absolute(pc, false, 2, 0, 1).carry);
    EXPECT_EQ(Memory(pc)[510], 0x55);
    EXPECT_EQ(Memory(pc)[0x15], 0xF8);
}

// Sector numbers beyond 0xFFFF go in a packet (CX = FFFFh), and on a drive
// of more than 65,535 sectors every transfer does.
TEST(AbsoluteDisk, PacketFormReachesSectorsBeyond16Bits) {
    TempDir dir;
    std::string path = dir.Path("big.img");
    ToolResult made = Tool("mkfs.fat -C " + Quote(path) + " 40000");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Config c;
    c.images = {path};
    Machine pc(c);
    ASSERT_EQ(pc.drives().logicalCount(), 3);
    EXPECT_EQ(pc.drives().Logical(2)->sectorCount(), 80000u);
    // The old form cannot reach the end of such a drive: refused, whatever
    // the sector, with device error 7 (AX = 0207h).
    DosResult old = Absolute(pc, false, 2, 0, 1);
    EXPECT_TRUE(old.carry);
    EXPECT_EQ(old.error, 7);
    std::fill_n(Memory(pc), 512, 0x9D);
    ASSERT_FALSE(Absolute(pc, true, 2, 70000, 1).carry);
    std::fill_n(Memory(pc), 512, 0);
    ASSERT_FALSE(Absolute(pc, false, 2, 70000, 1).carry);
    EXPECT_EQ(Memory(pc)[17], 0x9D);
    EXPECT_EQ(ReadFile(path, 70000ull * 512 + 17, 1), std::vector<uint8_t>{0x9D});
}

// On a one-drive machine B: is the same drive; the DOS single-drive byte
// says whose diskette is in it, and changing owner goes through the prompt.
TEST(Attach, OneDriveMachineSharesTheDriveBetweenAAndB) {
    TempDir dir;
    std::string a = dir.Path("a.img"), b = dir.Path("b.img");
    WriteFile(a, NumberedSectors(368640, 0xAA));
    WriteFile(b, NumberedSectors(368640, 0xBB));
    Config c;
    c.disketteDrives = 1;
    c.images = {a, b};
    Machine pc(c);
    ASSERT_EQ(pc.drives().disketteUnits(), 1);
    std::string prompts;
    pc.drives().SetSingleDrivePrompt([&](char letter) { prompts += letter; });
    const uint32_t singleDriveByte = 0x504;
    pc.WriteByte(singleDriveByte, 0);

    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(pc.drives().Logical(0)->Read(0, 1, sector.data()));
    EXPECT_EQ(prompts, "");
    uint32_t generation = pc.drives().Logical(1)->mediaGeneration();
    ASSERT_TRUE(pc.drives().Logical(1)->Read(0, 1, sector.data()));
    EXPECT_EQ(prompts, "B");
    EXPECT_EQ(pc.ReadByte(singleDriveByte), 1);
    EXPECT_NE(pc.drives().Logical(1)->mediaGeneration(), generation);
    EXPECT_EQ(sector[4], 0xAA);  // still the diskette that is in the drive
    // The user swaps diskettes: B:'s diskette (second in the list) goes in.
    pc.drives().SwapNext('B');
    ASSERT_TRUE(pc.drives().Logical(1)->Read(0, 1, sector.data()));
    EXPECT_EQ(sector[4], 0xBB);
    EXPECT_EQ(prompts, "B");
    // INT 25h for A: changes the owner back.
    EXPECT_FALSE(Absolute(pc, false, 0, 0, 1).carry);
    EXPECT_EQ(prompts, "BA");
    EXPECT_EQ(pc.ReadByte(singleDriveByte), 0);
}

// Diskettes of DOS 1 have no parameter block: the media byte at the start
// of the FAT gives the layout.
TEST(Attach, DiskettesWithoutParameterBlockGoByMediaByte) {
    TempDir dir;
    struct Case {
        size_t bytes;
        uint8_t media;
        uint32_t sectors;
        uint8_t cylinder, head;  // where logical sector 8 lies
    } cases[] = {{163840, 0xFE, 320, 1, 0}, {327680, 0xFF, 640, 0, 1}};
    for (const Case& k : cases) {
        std::vector<uint8_t> image = NumberedSectors(k.bytes);
        std::fill_n(image.begin(), 512, 0);
        image[512] = k.media;
        image[513] = image[514] = 0xFF;
        std::string path = dir.Path("dos1.img");
        WriteFile(path, image);
        Config c;
        c.images = {path};
        Machine pc(c);
        machine::LogicalDrive* a = pc.drives().Logical(0);
        EXPECT_EQ(a->sectorCount(), k.sectors);
        std::vector<uint8_t> sector(512);
        ASSERT_TRUE(a->Read(8, 1, sector.data()));
        EXPECT_EQ(SectorNumber(sector.data()), 8u);
        ASSERT_EQ(Int13(pc, 0x02, 0, k.cylinder, k.head, 1, 1).status, 0);
        EXPECT_EQ(SectorNumber(Memory(pc)), 8u);
    }
}

TEST(Attach, ReadOnlyHardDiskStaysByteIdentical) {
    TempDir dir;
    std::string hard = NewImage(dir, "hd.img", "2M");
    std::vector<uint8_t> before = ReadFile(hard);
    {
        Config c;
        c.images = {hard};
        c.readOnly.insert('C');
        Machine pc(c);
        DosResult r = Absolute(pc, true, 2, 0, 8);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.error, 0);
    }
    EXPECT_EQ(ReadFile(hard), before);
}

}  // namespace
