// The FAT on volumes made by mkfs.fat: loading, walking files, the reuse
// check, and writing every copy back (judged by fsck.fat and mtools).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DiskFixture.h"
#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "disk/DriveLayout.h"
#include "disk/FatTable.h"
#include "disk/SectorIo.h"

namespace {

using namespace quenbrix;

std::string Content(size_t length, char seed) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += char('A' + (i * 7 + size_t(seed)) % 26);
    return text;
}

class FatImageTest : public disktest::DiskTest {
protected:
    // Loads drive A as a drive load does: layout, then FAT copy 1.
    void Load() {
        State().selectedDrive = 0;
        ASSERT_TRUE(DeriveDriveInfo());
        ASSERT_EQ(LoadFat(), FatLoad::Ok);
    }
    // The root directory entry whose name is `name` (11 bytes, directory
    // form; a deleted entry matches from its second byte). Reads the root
    // into the WorkBuffer after the FAT.
    DirEntry* FindEntry(const char* name, bool deleted = false) {
        const DriveInfo& info = State().driveInfo;
        rootAt = WorkAt(State().treeStart);
        EXPECT_TRUE(ReadSectors(0, info.rootDirSector, info.rootSectors, rootAt));
        auto root = platform::Memory::Span(rootAt, info.rootSectors * 512u);
        for (size_t at = 0; at + 32 <= root.size(); at += 32) {
            auto* e = reinterpret_cast<DirEntry*>(root.data() + at);
            bool gone = e->name[0] == kEntryDeleted;
            if (gone == deleted && std::memcmp(e->name + 1, name + 1, 10) == 0 &&
                (deleted || e->name[0] == uint8_t(name[0])))
                return e;
        }
        return nullptr;
    }
    // A file's bytes, read sector by sector along its chain.
    std::string ReadThroughChain(const DirEntry& e) {
        std::string text;
        for (uint32_t n = 0; text.size() < e.size; ++n) {
            uint32_t sector = ChainSector(e.startCluster, n);
            if (sector == ChainEnd || sector == ChainBad) break;
            EXPECT_TRUE(ReadSectors(0, sector, 1, WorkAt(0x70000 - 0x1000)));
            auto bytes = platform::Memory::Span(WorkAt(0x70000 - 0x1000), 512);
            text.append(reinterpret_cast<const char*>(bytes.data()), 512);
        }
        return text.substr(0, e.size);
    }
    platform::FarPtr rootAt;
};

TEST_F(FatImageTest, UndeleteThroughTheFatKeepsTheVolumeClean) {
    struct Case {
        const char* what;
        std::string options;
        unsigned kilobytes;
        bool fat16;
    } cases[] = {
        {"FAT12, 360 KB, 2 copies", "-F 12", 360, false},
        {"FAT12, 1.2 MB, 3 copies", "-F 12 -f 3", 1200, false},
        // 4,096 sectors of one-sector clusters but 4,039 data clusters.
        {"FAT12, 4,096 one-sector clusters", "-F 12 -s 1", 2060, false},
        {"FAT16, 20 MB, 2 copies", "-F 16", 20480, true},
        {"FAT16, 20 MB, 3 copies", "-F 16 -f 3", 20480, true},
    };
    const std::string keep = Content(3000, 1), gone = Content(5000, 2), last = Content(700, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        disktest::Volume& v = Insert(
            0,
            disktest::MakeFatImage(c.options, c.kilobytes,
                                   {{"KEEP.TXT", keep}, {"GONE.TXT", gone}, {"LAST.TXT", last}}));
        State().runFlags = 0;
        Load();
        const DriveInfo& info = State().driveInfo;
        EXPECT_EQ(bool(State().fatFlags & kFat16), c.fat16);

        DirEntry* e = FindEntry("KEEP    TXT");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(ReadThroughChain(*e), keep);
        EXPECT_TRUE(FatUnchanged());

        // DOS deletes a file: the FAT on the disk differs from memory.
        ASSERT_EQ(qbtest::MtoolsOn(v.bytes, "mdel", "::GONE.TXT").exitCode, 0);
        EXPECT_FALSE(FatUnchanged());
        Load();

        // Rebuild the chain from its start cluster over the following free
        // clusters, write every FAT copy, then the directory sector.
        e = FindEntry("GONE    TXT", true);
        ASSERT_NE(e, nullptr);
        const uint32_t clusterBytes = info.boot.sectorsPerCluster * 512u;
        uint32_t clusters = (e->size + clusterBytes - 1) / clusterBytes;
        ASSERT_GT(clusters, 1u);
        uint16_t cluster = e->startCluster;
        ASSERT_EQ(FatEntry(cluster), 0);
        for (uint32_t i = 1; i < clusters; ++i) {
            uint16_t next = NextFreeCluster(uint16_t(cluster + 1));
            ASSERT_NE(next, 0);
            SetFatEntry(cluster, next);
            cluster = next;
        }
        SetFatEntry(cluster, EndOfChainValue());
        v.writes.clear();
        WriteFat();
        e->name[0] = 'G';
        uint32_t entrySector =
            info.rootDirSector +
            uint32_t(reinterpret_cast<uint8_t*>(e) - platform::Memory::Span(rootAt, 1).data()) /
                512;
        WriteSectors(0, entrySector, 1,
                     WorkAt(State().treeStart + (entrySector - info.rootDirSector) * 512));

        // Every copy, in order, one sector at a time, before the directory.
        const uint32_t spf = info.boot.sectorsPerFat;
        ASSERT_EQ(v.writes.size(), info.boot.fatCount * spf + 1);
        for (uint32_t i = 0; i < info.boot.fatCount * spf; ++i)
            EXPECT_EQ(v.writes[i].first, info.boot.reservedSectors + i);
        EXPECT_EQ(v.writes.back().first, entrySector);
        for (uint32_t k = 1; k < info.boot.fatCount; ++k)
            EXPECT_EQ(std::memcmp(&v.bytes[(info.boot.reservedSectors + k * spf) * 512],
                                  &v.bytes[info.boot.reservedSectors * 512], spf * 512),
                      0)
                << "copy " << k;

        const qbtest::ToolResult judged = qbtest::FsckBytes(v.bytes);
        EXPECT_EQ(judged.exitCode, 0) << judged.output;
        const qbtest::ToolResult typed = qbtest::MtoolsOn(v.bytes, "mtype", "::GONE.TXT");
        ASSERT_EQ(typed.exitCode, 0);
        EXPECT_EQ(typed.output, gone);
        EXPECT_TRUE(FatUnchanged());
    }
}

TEST_F(FatImageTest, DamagedFatAndTheReuseCheck) {
    disktest::Volume& v = Insert(0, disktest::MakeFatImage("-F 12", 360));
    State().runFlags = 0;
    Load();
    EXPECT_TRUE(FatUnchanged());
    // Another drive selected, or treeStale: no reuse, no reading.
    v.reads.clear();
    State().selectedDrive = 1;
    EXPECT_FALSE(FatUnchanged());
    State().selectedDrive = 0;
    State().runFlags |= kTreeStale;
    EXPECT_FALSE(FatUnchanged());
    EXPECT_TRUE(v.reads.empty());

    State().runFlags = 0;
    v.bytes[512] = 0xF0;  // FAT copy 1 no longer starts with the media byte
    EXPECT_FALSE(FatUnchanged());
    ASSERT_TRUE(DeriveDriveInfo());
    EXPECT_EQ(LoadFat(), FatLoad::Damaged);
    EXPECT_TRUE(State().runFlags & kTreeStale);
}

TEST_F(FatImageTest, LargestSixteenBitVolumeLoadsWhole) {
    // 65,534 sectors of one sector per cluster: a 127 KB FAT, and clusters
    // whose sector numbers reach the values of the walk's markers.
    disktest::Volume& v = Insert(0, disktest::MakeFatImage("-a -F 16 -s 1", 32767));
    Load();
    const DriveInfo& info = State().driveInfo;
    const uint32_t fatBytes = info.boot.sectorsPerFat * 512u;
    ASSERT_GT(fatBytes, 0x10000u);
    EXPECT_EQ(State().treeStart, fatBytes);
    for (const auto& read : v.reads) EXPECT_LE(read.second * 512u, 0x10000u);  // within one segment
    auto fat = platform::Memory::Span(WorkAt(0), fatBytes);
    EXPECT_EQ(std::memcmp(fat.data(), &v.bytes[info.boot.reservedSectors * 512], fatBytes), 0);

    const uint16_t lastCluster = uint16_t(info.clusterLimit - 1);
    const uint32_t lastSector = ChainSector(lastCluster, 0);
    EXPECT_EQ(lastSector, info.boot.totalSectors - 1u);
    EXPECT_GE(lastSector, 0xFFF7u);
    v.bytes[lastSector * 512] = 0x5A;
    ASSERT_TRUE(ReadSectors(0, lastSector, 1, WorkAt(fatBytes)));
    EXPECT_EQ(platform::Memory::Byte(WorkAt(fatBytes)), 0x5A);

    // Marking the last cluster bad reaches both copies and fsck agrees.
    SetFatEntry(lastCluster, kFat16Bad);
    EXPECT_EQ(ChainSector(lastCluster, 0), lastSector);  // its own sector needs no entry
    EXPECT_EQ(ChainSector(lastCluster, 1), ChainBad);
    WriteFat();
    const qbtest::ToolResult judged = qbtest::FsckBytes(v.bytes);
    EXPECT_EQ(judged.exitCode, 0) << judged.output;
    EXPECT_TRUE(FatUnchanged());
}

TEST_F(FatImageTest, FatTooLargeForTheWorkBufferIsRefused) {
    disktest::Volume& v = Insert(0, disktest::MakeFatImage("-F 16", 20480));
    State().selectedDrive = 0;
    ASSERT_TRUE(DeriveDriveInfo());
    State().workTop = uint16_t(State().workSegment + 0x100);  // 4 KB for a 20 KB FAT
    v.reads.clear();
    PressKeys(" ");
    EXPECT_THROW(LoadFat(), ReturnToMenuSignal);
    EXPECT_TRUE(v.reads.empty());
}

}  // namespace
