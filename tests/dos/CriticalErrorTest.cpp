// Device errors inside DOS calls (INT 24h and its answers), media changes,
// diskettes without a parameter block, and disks changed behind DOS's back.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/DosTestSupport.h"

namespace {

using namespace dostest;
namespace Dos = platform::Dos;

// Records what INT 24h is given and answers from a list (the last answer
// repeats).
struct Handler24 {
    std::vector<platform::Registers> calls;
    std::vector<uint8_t> answers{3};
    void Install(Rig& rig) {
        rig.pc().InstallVector(0x24, {0x2100, 0x40}, [this](platform::Registers& r) {
            calls.push_back(r);
            r.set_al(answers[std::min(calls.size(), answers.size()) - 1]);
        });
    }
};

class CriticalErrors : public ::testing::Test {
protected:
    CriticalErrors() : a(std::make_shared<MemoryDrive>(MakeImage(dir, "", 360), true)), rig({a}) {
        rig.WriteAll("A:\\DATA.BIN", Pattern(5000, 9));
        handler.Install(rig);
    }
    // The first data sector of DATA.BIN.
    uint32_t DataSector() {
        const uint8_t* e = a->Sector(5);
        uint16_t cluster = uint16_t(e[26] | e[27] << 8);
        return 12 + (cluster - 2u) * 2;
    }

    TempDir dir;
    std::shared_ptr<MemoryDrive> a;
    Rig rig;
    Handler24 handler;
};

TEST_F(CriticalErrors, BadSectorAnswersFailIgnoreAndRetry) {
    a->bad.insert(DataSector() + 1);
    auto h = Dos::Open("A:\\DATA.BIN", 0);
    ASSERT_TRUE(h.ok);
    auto failed = Dos::Read(h.value, Rig::kBuffer, 5000);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, 83);
    ASSERT_EQ(handler.calls.size(), 1u);
    const platform::Registers& r = handler.calls[0];
    EXPECT_EQ(r.ah() & 0x07, 0x06);  // reading the data area
    EXPECT_EQ(r.ah() & 0x38, 0x38);  // fail, retry and ignore all allowed (DOS 3.3)
    EXPECT_EQ(r.al(), 0);            // drive A:
    EXPECT_EQ(r.di & 0xFF, 4);       // CRC error

    // Retry twice, then ignore: the read completes, the bad sector as zeros.
    handler.answers = {1, 1, 0};
    handler.calls.clear();
    Dos::Seek(h.value, 0, 0);
    auto read = Dos::Read(h.value, Rig::kBuffer, 5000);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.value, 5000);
    EXPECT_EQ(handler.calls.size(), 3u);
    auto got = platform::Memory::Span(Rig::kBuffer, 5000);
    auto want = Pattern(5000, 9);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 512, got.begin()));
    EXPECT_EQ(got[600], 0);
    EXPECT_TRUE(std::equal(want.begin() + 1024, want.end(), got.begin() + 1024));
    Dos::Close(h.value);
}

TEST_F(CriticalErrors, WriteProtectedAndNotReady) {
    a->readOnly = true;
    std::vector<uint8_t> before = a->image();
    auto made = Dos::Create("A:\\NEW.TXT", 0);
    EXPECT_FALSE(made.ok);
    EXPECT_EQ(made.error, 83);
    ASSERT_FALSE(handler.calls.empty());
    EXPECT_EQ(handler.calls[0].ah() & 0x01, 0x01);  // writing
    EXPECT_EQ(handler.calls[0].di & 0xFF, 0);       // write-protected
    EXPECT_EQ(a->image(), before);
    EXPECT_EQ(rig.ReadAll("A:\\DATA.BIN"), Pattern(5000, 9));  // reading is fine

    a->Eject();
    handler.calls.clear();
    EXPECT_EQ(Dos::GetAllocationInfo(1).sectorsPerCluster, 0xFF);
    EXPECT_EQ(Dos::GetFreeSpace(1).sectorsPerCluster, 0xFFFF);
    EXPECT_EQ(Dos::Open("A:\\DATA.BIN", 0).error, 83);
    ASSERT_FALSE(handler.calls.empty());
    EXPECT_EQ(handler.calls[0].di & 0xFF, 2);  // not ready
    EXPECT_EQ(handler.calls[0].ah() & 0x80, 0);
}

TEST_F(CriticalErrors, NothingStaleAndMediaChanges) {
    // What is written to the disk directly (as INT 26h does) is what the
    // next DOS call sees.
    a->Sector(DataSector())[0] = 'X';
    EXPECT_EQ(rig.ReadAll("A:\\DATA.BIN")[0], 'X');
    std::memcpy(a->Sector(5), "RENAMED BIN", 11);
    EXPECT_EQ(rig.List("A:*.*"), (std::vector<std::string>{"RENAMED.BIN"}));
    std::memcpy(a->Sector(5), "DATA    BIN", 11);

    ASSERT_TRUE(Dos::MakeDirectory("A:\\SUB").ok);
    ASSERT_TRUE(Dos::ChangeDirectory("A:\\SUB").ok);
    auto h = Dos::Open("A:\\DATA.BIN", 2);
    ASSERT_TRUE(h.ok);
    std::vector<uint8_t> first = a->image();

    // Another diskette: the current directory is the root again, and the
    // open handle neither reads it nor writes its entry onto it.
    std::vector<uint8_t> other = MakeImage(dir, "-n OTHER", 360, "other.img");
    a->Change(other);
    char cwd[64];
    Dos::GetCurrentDirectory(1, cwd);
    EXPECT_STREQ(cwd, "");
    EXPECT_EQ(Dos::Read(h.value, Rig::kBuffer, 10).error, 5);
    Dos::SetFileDateTime(h.value, 0x1234, 0x5678);
    std::vector<uint8_t> untouched = a->image();
    EXPECT_TRUE(Dos::Close(h.value).ok);
    EXPECT_EQ(a->image(), untouched);

    // The first diskette back: a handle opened on it works again.
    a->Change(first);
    h = Dos::Open("A:\\DATA.BIN", 0);
    ASSERT_TRUE(h.ok);
    a->Change(other);
    a->Change(first);
    EXPECT_EQ(Dos::Read(h.value, Rig::kBuffer, 10).value, 10);
    Dos::Close(h.value);
}

TEST(DiskettesWithoutParameterBlock, AreUnderstoodFromTheirMediaByte) {
    TempDir dir;
    struct Case {
        const char* options;
        int kb;
        uint8_t media, sectorsPerCluster, rootEntries;
        uint16_t clusters, firstData;
    };
    const Case cases[] = {
        {"-a -f 2 -r 64 -s 1 -R 1 -M 0xFE -F 12", 160, 0xFE, 1, 64, 313, 7},
        {"-a -f 2 -r 112 -s 2 -R 1 -M 0xFF -F 12", 320, 0xFF, 2, 112, 315, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kb);
        std::vector<uint8_t> image = MakeImage(dir, c.options, c.kb);
        std::string path = dir / "made.img";
        WriteBytes(dir / "hello.txt", Pattern(3000, 1));
        Shell("mcopy -i " + path + " " + (dir / "hello.txt") + " ::HELLO.TXT");
        image = ReadBytes(path);
        // A DOS 1 boot sector: no parameter block at all.
        std::memset(image.data() + 3, 0xF6, 0x1E - 3);
        auto drive = std::make_shared<MemoryDrive>(image, true);
        Rig rig({drive});
        auto info = Dos::GetAllocationInfo(1);
        EXPECT_EQ(info.mediaByte, c.media);
        EXPECT_EQ(info.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(info.clusters, c.clusters);
        platform::FarPtr dpb;
        Dos::SelectDrive(0);
        ASSERT_TRUE(Dos::GetDriveParameterBlock(&dpb).ok);
        EXPECT_EQ(platform::Memory::Word(dpb + 0x09), c.rootEntries);
        EXPECT_EQ(platform::Memory::Word(dpb + 0x0B), c.firstData);
        EXPECT_EQ(platform::Memory::Word(dpb + 0x0D), c.clusters + 1);
        EXPECT_EQ(platform::Memory::Word(dpb + 0x10), 3);
        EXPECT_EQ(rig.ReadAll("A:\\HELLO.TXT"), Pattern(3000, 1));
        rig.WriteAll("A:\\NEW.TXT", Pattern(700, 2));
        EXPECT_EQ(rig.ReadAll("A:\\NEW.TXT"), Pattern(700, 2));
    }
}

TEST(DamagedDisks, ChainsThatLoopOrLeaveTheFatEndSafely) {
    TempDir dir;
    auto a = std::make_shared<MemoryDrive>(MakeImage(dir, "", 360), true);
    Rig rig({a});
    rig.WriteAll("A:\\LOOP.BIN", Pattern(5000, 3));
    ASSERT_TRUE(Dos::MakeDirectory("A:\\DIR").ok);
    // Make every FAT entry point back to cluster 2, and the file claim 4 GB.
    uint8_t* fat = a->Sector(1);
    for (int i = 3; i < 1024; i += 3) {
        fat[i] = 0x02;
        fat[i + 1] = 0x20;
        fat[i + 2] = 0x00;
    }
    uint8_t* entry = a->Sector(5);
    std::memset(entry + 28, 0xFF, 4);
    auto h = Dos::Open("A:\\LOOP.BIN", 2);
    ASSERT_TRUE(h.ok);
    uint32_t total = 0;
    for (int i = 0; i < 20; ++i) {
        auto got = Dos::Read(h.value, Rig::kBuffer, 0xF000);
        if (!got.ok || got.value == 0) break;
        total += got.value;
    }
    EXPECT_GT(total, 0u);
    EXPECT_TRUE(Dos::Write(h.value, Rig::kBuffer, 100).ok);
    Dos::Close(h.value);
    rig.List("A:\\DIR\\*.*", 0x16);
    EXPECT_FALSE(Dos::Delete("A:\\NONE").ok);
    Dos::GetFreeSpace(1);
}

}  // namespace
