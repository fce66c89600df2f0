// The records Format writes, built alone: the boot records of every format
// against the published layouts, the FAT image's bad-cluster packing, and
// the label sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "FormatRecords.h"
#include "diskservices/Format.h"

namespace {

using formatrecords::BootSectorHead;
using formatrecords::kRecords;
using formatrecords::RecordCase;
using quenbrix::BootRecord;
using quenbrix::FormatId;
using quenbrix::LayoutOf;
using quenbrix::MakeBootRecord;

TEST(FormatTables, BootRecordsOfEveryFormat) {
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(int(c.id));
        const BootRecord r = MakeBootRecord(LayoutOf(c.id));
        EXPECT_EQ(std::memcmp(r.params.oemName, "Quenbrix", 8), 0);
        EXPECT_EQ(int(r.params.bytesPerSector), 512);
        EXPECT_EQ(int(r.params.sectorsPerCluster), c.sectorsPerCluster);
        // These fields are the same for every format: 512-byte sectors, 1 reserved sector, 2 FATs
        // and 0 hidden sectors.
        EXPECT_EQ(int(r.params.reservedSectors), 1);
        EXPECT_EQ(int(r.params.fatCount), 2);
        EXPECT_EQ(int(r.params.rootEntries), c.rootEntries);
        EXPECT_EQ(int(r.params.totalSectors), c.totalSectors);
        EXPECT_EQ(int(r.params.mediaDescriptor), c.media);
        EXPECT_EQ(int(r.params.sectorsPerFat), c.sectorsPerFat);
        EXPECT_EQ(int(r.params.sectorsPerTrack), c.sectorsPerTrack);
        EXPECT_EQ(int(r.params.heads), c.heads);
        EXPECT_EQ(int(r.params.hiddenSectors), 0);
        // The first data sector is 1 + 2 × sectorsPerFat + rootEntries × 32 / 512, which for 360K
        // is 1 + 4 + 7 = 12. Sectors count from 1, so root sector 5 is track 0 head 0 sector 6.
        // Data sector 12 is head 1 sector 4, giving {0,0,6} and {0,1,4}.
        EXPECT_EQ((std::array<uint8_t, 3>{r.rootTrack, r.rootHead, r.rootSector}), c.root);
        EXPECT_EQ((std::array<uint8_t, 3>{r.dataTrack, r.dataHead, r.dataSector}), c.data);
        EXPECT_EQ(int(r.firstDataSector), c.firstDataSector);
    }
}

TEST(FormatTables, BootSectorOfEveryFormat) {
    for (const RecordCase& c : kRecords) {
        SCOPED_TRACE(int(c.id));
        std::array<uint8_t, 512> sector;
        // The 0xAA fill exposes any header byte BuildBootSector leaves unwritten, because the
        // expected head has 0 in its unused bytes.
        sector.fill(0xAA);
        quenbrix::BuildBootSector(MakeBootRecord(LayoutOf(c.id)), sector);
        const std::array<uint8_t, 64> head = BootSectorHead(c);
        for (size_t i = 0; i < head.size(); ++i)
            EXPECT_EQ(int(sector[i]), int(head[i])) << "offset " << std::hex << i;
        EXPECT_EQ(sector[510], 0x55);
        EXPECT_EQ(sector[511], 0xAA);
    }
}

// Two bad sectors of one cluster count once; the neighbours' nibbles stay.
TEST(FormatTables, BadSectorsBecomeBadClusters) {
    const auto& l360 = LayoutOf(FormatId::K360);
    struct Case {
        std::vector<uint8_t> list;  // (track, head, sector) entries, then 0xFFFF
        std::vector<uint16_t> badClusters;
        uint16_t counted;
    };
    // Track 5 head 1 sector 3 is logical 101, which is cluster (101 − 12) / 2 + 2 = 46. Sector 4
    // is logical 102, which is cluster 47.
    const Case cases[] = {
        {{5, 1, 3, 0xFF, 0xFF}, {46}, 1},               // logical sector 101
        {{5, 1, 2, 5, 1, 3, 0xFF, 0xFF}, {46}, 1},      // 100 and 101 share cluster 46
        {{5, 1, 3, 5, 1, 4, 0xFF, 0xFF}, {46, 47}, 2},  // an even and an odd cluster
    };
    for (const Case& c : cases) {
        // The 1024 bytes are the 360K FAT's two sectors. The 0xAA fill shows any entry left
        // unwritten.
        std::vector<uint8_t> fat(1024, 0xAA);
        EXPECT_EQ(quenbrix::BuildFatImage(l360, c.list, fat), c.counted);
        // Byte 0 is 360K's media descriptor 0xFD. Bytes 1 and 2 fill the reserved entries 0 and 1.
        EXPECT_EQ(fat[0], 0xFD);
        EXPECT_EQ(fat[1], 0xFF);
        EXPECT_EQ(fat[2], 0xFF);
        for (uint32_t cluster = 2; cluster < 356; ++cluster) {
            // Entries are 12 bits wide, and cluster n starts at byte n × 3 / 2. Even clusters use
            // the low 12 bits and odd ones the high 12. Clusters 46 and 47 share byte 70, so a bad
            // entry must not change the nibble of its free neighbour.
            const size_t at = cluster * 3 / 2;
            const uint16_t word = uint16_t(fat[at] | fat[at + 1] << 8);
            const uint16_t entry = cluster & 1 ? uint16_t(word >> 4) : uint16_t(word & 0xFFF);
            const bool bad = std::find(c.badClusters.begin(), c.badClusters.end(), cluster) !=
                             c.badClusters.end();
            EXPECT_EQ(entry, bad ? 0xFF7 : 0) << "cluster " << cluster;
        }
    }
}

TEST(FormatTables, LabelSectorKeepsThreeSlotsAheadOfTheLabel) {
    std::array<uint8_t, 512> sector{};
    quenbrix::BuildLabelSector(reinterpret_cast<const uint8_t*>("WORK DISK  "), 0x1234, 0x5678,
                               sector);
    // The first three entries are deleted slots marked 0xE5, which puts the label at entry 3,
    // offset 96.
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(sector[e * 32], 0xE5);
        for (int i = 1; i < 32; ++i) EXPECT_EQ(sector[e * 32 + i], 0) << e << " " << i;
    }
    const uint8_t* label = &sector[96];
    EXPECT_EQ(std::memcmp(label, "WORK DISK  ", 11), 0);
    // 0x28 sets the FAT volume-label and archive attribute bits.
    EXPECT_EQ(label[11], 0x28);
    // BuildLabelSector takes the date before the time, but the entry stores the time at offset 22,
    // ahead of the date at 24.
    EXPECT_EQ(label[22] | label[23] << 8, 0x5678);  // time
    EXPECT_EQ(label[24] | label[25] << 8, 0x1234);  // date
    for (int i = 26; i < 32; ++i) EXPECT_EQ(label[i], 0);
    // Entries 4 to 15 each start with 0, the end-of-directory mark, and keep 0xF6 in their other
    // 31 bytes.
    for (int e = 4; e < 16; ++e) {
        EXPECT_EQ(sector[e * 32], 0x00);
        for (int i = 1; i < 32; ++i) EXPECT_EQ(sector[e * 32 + i], 0xF6);
    }
}

}  // namespace
