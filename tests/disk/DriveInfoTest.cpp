// The drive's layout: the boot sector checked against DOS, the fall-back
// to DOS's drive parameter block, and the derived values.
#include <gtest/gtest.h>

#include <cstring>

#include "DiskFixture.h"
#include "core/ProgramState.h"
#include "disk/DriveLayout.h"
#include "disk/SectorIo.h"

namespace {

using namespace quenbrix;

// A boot sector of a 160 KB diskette (media 0xFE, 2 sectors per cluster, as
// the reference block has it) under the given OEM name.
std::vector<uint8_t> Boot160K() {
    std::vector<uint8_t> boot(512, 0);
    std::memcpy(&boot[3], "TESTOEM ", 8);
    boot[0x0B] = 0x00;
    boot[0x0C] = 0x02;
    boot[0x0D] = 2;
    std::memcpy(&boot[0x0E], kReference160K.data(), kReference160K.size());
    return boot;
}

TEST(BootSectorCheck, AgreesWithDosOrIsRefused) {
    const DosDriveFacts dos160{512, 2, 0xFE};
    std::vector<uint8_t> boot = Boot160K();
    EXPECT_TRUE(BootSectorAcceptable(boot.data(), dos160));

    struct Case {
        size_t offset;
        uint8_t value;
        const char* what;
    } spoilers[] = {
        {0x15, 0xFD, "media byte differs from DOS's"}, {0x0C, 0x04, "bytes per sector differ"},
        {0x0D, 1, "sectors per cluster differ"},       {0x13, 0x80, "160 KB block: total sectors"},
        {0x1C, 1, "160 KB block: hidden sectors"},     {0x18, 9, "160 KB block: sectors per track"},
    };
    for (const Case& c : spoilers) {
        std::vector<uint8_t> b = boot;
        b[c.offset] = c.value;
        EXPECT_FALSE(BootSectorAcceptable(b.data(), dos160)) << c.what;
    }

    // The reference block is asked for only with media 0xFE and 2 sectors
    // per cluster: a 360 KB boot sector with any other values is accepted.
    std::vector<uint8_t> b = boot;
    b[0x15] = 0xFD;
    b[0x1C] = 7;
    EXPECT_TRUE(BootSectorAcceptable(b.data(), DosDriveFacts{512, 2, 0xFD}));
    b = boot;
    b[0x0D] = 1;
    b[0x1C] = 7;
    EXPECT_TRUE(BootSectorAcceptable(b.data(), DosDriveFacts{512, 1, 0xFE}));
}

TEST(DerivedValues, RootSectorsAndDataArea) {
    struct Case {
        uint16_t rootEntries;
        uint16_t rootSectors;
    } cases[] = {{112, 7}, {512, 32}, {100, 6}, {64, 4}};
    for (const Case& c : cases) {
        DriveInfo info;
        info.boot.bytesPerSector = 512;
        info.boot.sectorsPerCluster = 2;
        info.boot.reservedSectors = 1;
        info.boot.fatCount = 2;
        info.boot.sectorsPerFat = 2;
        info.boot.rootEntries = c.rootEntries;
        info.boot.totalSectors = 720;
        ASSERT_TRUE(ComputeDerivedValues(info));
        EXPECT_EQ(info.rootDirSector, 5);
        EXPECT_EQ(info.rootSectors, c.rootSectors);
        EXPECT_EQ(info.firstDataSector, 5 + c.rootSectors);
        EXPECT_EQ(info.clusterLimit, (720 - 5 - c.rootSectors) / 2 + 2);
        EXPECT_EQ(info.dataAreaBytes, (720u - 5 - c.rootSectors) * 512);
    }

    // Layouts nobody can address: refused rather than computed wrapped.
    DriveInfo info;
    info.boot.bytesPerSector = 512;
    info.boot.sectorsPerCluster = 4;
    info.boot.reservedSectors = 1;
    info.boot.fatCount = 2;
    info.boot.sectorsPerFat = 200;
    info.boot.rootEntries = 512;
    info.boot.totalSectors = 0;  // counted in the 32-bit field instead
    EXPECT_FALSE(ComputeDerivedValues(info));
    info.boot.totalSectors = 40000;
    info.boot.sectorsPerCluster = 0;
    EXPECT_FALSE(ComputeDerivedValues(info));
}

class DeriveTest : public disktest::DiskTest {};

TEST_F(DeriveTest, AcceptsTheBootSectorOfAFormattedDiskette) {
    disktest::Volume& v = Insert(1, disktest::MakeFatImage("-F 12", 360));
    State().selectedDrive = 1;
    State().driveInfo.loadedDrive = 0;
    ASSERT_TRUE(DeriveDriveInfo());
    const DriveInfo& info = State().driveInfo;
    EXPECT_EQ(std::memcmp(info.boot.oemName, "mkfs.fat", 8), 0);
    EXPECT_EQ(+info.boot.totalSectors, 720);
    EXPECT_EQ(+info.boot.sectorsPerCluster, 2);
    EXPECT_EQ(+info.boot.rootEntries, 112);
    EXPECT_EQ(+info.boot.heads, 2);
    EXPECT_EQ(info.dosMediaByte, 0xFD);
    EXPECT_EQ(info.loadedDrive, 1);
    EXPECT_EQ(info.rootDirSector, 5);
    EXPECT_EQ(info.firstDataSector, 12);
    EXPECT_EQ(info.clusterLimit, 356);
    EXPECT_EQ(info.dataAreaBytes, 708u * 512);
    // One read: the boot sector, into the start of the work area.
    ASSERT_EQ(v.reads.size(), 1u);
    EXPECT_EQ(v.reads[0].first, 0u);
    EXPECT_EQ(platform::Memory::Byte(WorkAt(0x15)), 0xFD);
}

TEST_F(DeriveTest, FallsBackToTheDriveParameterBlock) {
    std::vector<uint8_t> bytes = disktest::MakeFatImage("-F 16 -f 3", 20480);
    disktest::Volume& v = Insert(2, bytes);
    v.bytes[0x0D] = 7;  // the boot sector no longer agrees with DOS
    currentDrive = 0;
    State().selectedDrive = 2;
    ASSERT_TRUE(DeriveDriveInfo());
    const DriveInfo& info = State().driveInfo;
    EXPECT_EQ(std::memcmp(info.boot.oemName, "        ", 8), 0);
    EXPECT_EQ(+info.boot.hiddenSectors, 1);
    EXPECT_EQ(+info.boot.sectorsPerCluster, bytes[0x0D]);
    EXPECT_EQ(+info.boot.fatCount, 3);
    EXPECT_EQ(+info.boot.mediaDescriptor, 0xF8);
    EXPECT_EQ(+info.boot.sectorsPerTrack, 9);  // media 0xF8: bit 1 clear
    EXPECT_EQ(+info.boot.heads, 1);            // bit 0 clear
    // Reserved sectors and the total come back from DOS's arithmetic.
    EXPECT_EQ(+info.boot.reservedSectors, bytes[0x0E] | bytes[0x0F] << 8);
    EXPECT_EQ(info.firstDataSector, v.dos.firstDataSector);
    EXPECT_EQ(info.clusterLimit, v.dos.clusters + 2);
    // The selected drive became (and stays) DOS's default drive.
    EXPECT_EQ(currentDrive, 2);
}

TEST_F(DeriveTest, RefusesWhenNeitherAgrees) {
    struct Spoil {
        const char* what;
        uint8_t offset;
        uint8_t value;
    } spoilers[] = {
        {"another drive's block", 0x00, 3},
        {"other bytes per sector", 0x03, 0x04},
        {"other sectors per cluster", 0x04, 3},
    };
    for (const Spoil& spoil : spoilers) {
        disktest::Volume& v = Insert(0, disktest::MakeFatImage("-F 12", 360));
        v.bytes[0x15] = 0xF0;  // the boot sector's media byte disagrees
        State().selectedDrive = 0;
        v.patchDpb = [&](platform::FarPtr dpb) {
            platform::Memory::SetByte(dpb + spoil.offset, spoil.value);
        };
        EXPECT_FALSE(DeriveDriveInfo()) << spoil.what;
    }
    // Unspoilt, the same block is taken.
    disktest::Volume& v = Insert(0, disktest::MakeFatImage("-F 12", 360));
    v.bytes[0x15] = 0xF0;
    ASSERT_TRUE(DeriveDriveInfo());
    EXPECT_EQ(+State().driveInfo.boot.totalSectors, 720);
    EXPECT_EQ(+State().driveInfo.boot.reservedSectors, 1);
    EXPECT_EQ(State().driveInfo.clusterLimit, 356);
}

}  // namespace

namespace {

using namespace quenbrix;

// The counts of a boot sector: 16-bit in the DOS 2/3 block, 32-bit in the
// extended block when the 16-bit total is 0 or the block's signature is
// there (a DOS 3.3 boot sector keeps start-up code at 1Eh-1Fh).
TEST(BootSectorCounts, TakeTheExtendedBlockWhenItIsThere) {
    struct Case {
        const char* what;
        uint16_t total16;
        uint32_t total32;
        uint8_t signature;
        uint32_t expectedTotal, expectedHidden;
    } cases[] = {
        {"DOS 3.3: 16-bit counts", 40000, 0, 0x00, 40000, 0x0011},
        {"small volume with the extended block", 40000, 0, 0x29, 40000, 0xC3D20011},
        {"large volume", 0, 2097152, 0x29, 2097152, 0xC3D20011},
        {"large volume without signature", 0, 204800, 0x00, 204800, 0xC3D20011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> boot(512, 0);
        BootSector& b = RecordAt<BootSector>(boot.data());
        b.parameters.bytesPerSector = 512;
        b.parameters.totalSectors = c.total16;
        b.parameters.hiddenSectors = 0x0011;
        b.hiddenSectorsHigh = 0xC3D2;
        b.largeTotalSectors = c.total32;
        b.extendedSignature = c.signature;
        const DriveParameters p = ParametersOfBootSector(boot.data());
        EXPECT_EQ(p.totalSectors, c.expectedTotal);
        EXPECT_EQ(p.hiddenSectors, c.expectedHidden);
    }
}

// A FAT16 volume of 1 GB: 2,097,152 sectors, clusters of 32 sectors, a FAT
// of 256 sectors.
TEST(DerivedValues, ReachTwoGigabytesAndStopAtSixteenBitClusters) {
    DriveInfo info;
    info.boot.bytesPerSector = 512;
    info.boot.sectorsPerCluster = 32;
    info.boot.reservedSectors = 4;
    info.boot.fatCount = 2;
    info.boot.sectorsPerFat = 256;
    info.boot.rootEntries = 512;
    info.boot.totalSectors = 2097152;
    ASSERT_TRUE(ComputeDerivedValues(info));
    EXPECT_EQ(info.rootDirSector, 516u);
    EXPECT_EQ(info.firstDataSector, 548u);
    EXPECT_EQ(info.clusterLimit, (2097152 - 548) / 32 + 2);
    EXPECT_EQ(info.dataAreaBytes, (2097152u - 548) * 512);

    // Clusters numbered into the reserved values of 16-bit entries (a
    // FAT32 layout read as FAT16): refused.
    info.boot.sectorsPerCluster = 1;
    info.boot.totalSectors = 548 + 65525;
    EXPECT_FALSE(ComputeDerivedValues(info));
    info.boot.totalSectors = 548 + 65524;
    EXPECT_TRUE(ComputeDerivedValues(info));
}

// DOS 2 and 3 keep the FAT's size in one byte of the parameter block: a
// FAT of 256 sectors or more shows there as FFh, and a layout built from it
// would put the root directory in the middle of the second FAT.
TEST(ParametersFromDpb, RefusesAFatTooShortForItsClusters) {
    platform::DriveParameterBlock dpb{};
    dpb.drive = 2;
    dpb.bytesPerSector = 512;
    dpb.clusterMask = 31;
    dpb.fatCount = 2;
    dpb.rootEntries = 512;
    dpb.maxCluster = 65497;
    dpb.sectorsPerFat = 0xFF;  // really 256
    dpb.rootDirSector = 4 + 2 * 256;
    dpb.firstDataSector = 4 + 2 * 256 + 32;
    const DosDriveFacts dos{512, 32, 0xF8};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&dpb);
    EXPECT_FALSE(ParametersFromDpb(bytes, 2, dos).has_value());

    // A FAT that holds every cluster: the total comes out beyond 16 bits.
    dpb.maxCluster = 30000;
    dpb.sectorsPerFat = 118;
    dpb.rootDirSector = 4 + 2 * 118;
    dpb.firstDataSector = 4 + 2 * 118 + 32;
    std::optional<DriveParameters> p = ParametersFromDpb(bytes, 2, dos);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->reservedSectors, 4);
    EXPECT_EQ(p->totalSectors, 29999u * 32 + 4 + 2 * 118 + 32);
}

}  // namespace
