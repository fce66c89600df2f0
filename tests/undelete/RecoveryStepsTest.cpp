// The steps of the service in process: the first-character prompt, the
// choice of recovery, the manual screen's ways out, and the pieces the
// recoveries are made of (the automatic chain, the clusters offered by
// hand, the size given, which entries may be recovered automatically).
#include <gtest/gtest.h>

#include "UndeleteFixture.h"
#include "directory/DirectoryTree.h"
#include "directory/DriveLoad.h"
#include "disk/FatTable.h"
#include "undelete/FileUndelete.h"
#include "undelete/SubdirectoryUndelete.h"

namespace {

using namespace quenbrix;
using qbtest::Char;
using qbtest::kDown;
using qbtest::kEnter;
using qbtest::kEsc;
using qbtest::kF1;
using qbtest::kF2;
using qbtest::kF3;
using qbtest::kUp;

class RecoveryStepsTest : public undeltest::UndeleteProgram {
protected:
    // A host file of `length` bytes for mcopy.
    std::string HostFile(const std::string& name, size_t length) {
        const std::string file = dir / name;
        const std::string content = undeltest::Tagged(name, length);
        qbtest::WriteBytes(file, std::vector<uint8_t>(content.begin(), content.end()));
        return file;
    }
    // A.TXT in the sub-directory S, deleted; then B.TXT (in the root) takes
    // its cluster, and optionally FULL.BIN every other free cluster.
    std::vector<uint8_t> TakenStartCluster(bool fillTheDisk) {
        qbtest::ImageRecipe recipe = qbtest::Formatted("-F 12", 360);
        recipe.directories = {"S"};
        recipe.files = {{"S/A.TXT", undeltest::Tagged("A", 1000)}};
        std::vector<std::pair<std::string, std::string>> commands = {
            {"mdel", "::/S/A.TXT"}, {"mcopy", HostFile("b", 1000) + " ::/B.TXT"}};
        // 354 data clusters of 1,024 bytes: S and B hold one each.
        if (fillTheDisk)
            commands.push_back({"mcopy", HostFile("full", 352 * 1024) + " ::/FULL.BIN"});
        return undeltest::Made(recipe, commands);
    }
    // LETTER.TXT (deleted) and BETTER.TXT in the root.
    std::vector<uint8_t> LetterAndBetter() {
        return undeltest::Made(
            qbtest::Formatted("-F 12", 360,
                              {{"LETTER.TXT", undeltest::Tagged("LETTER", 2500)},
                               {"BETTER.TXT", undeltest::Tagged("BETTER", 100)}}),
            {{"mdel", "::/LETTER.TXT"}});
    }
    std::string Row(int row) const { return program->Row(row); }
    std::string Trimmed(int row) const {
        std::string text = Row(row);
        return text.erase(text.find_last_not_of(' ') + 1);
    }
};

TEST_F(RecoveryStepsTest, TakenStartClusterLeavesOnlyManualRecovery) {
    Attach(TakenStartCluster(false));
    const std::vector<uint8_t> before = Bytes();
    // The chooser opens first: S.
    EXPECT_FALSE(Run(ServiceMode::File, {kDown, kEnter}));
    EXPECT_EQ(Text(4, 4, 13), "?        TXT ") << "no @: the start cluster is B's";
    EXPECT_EQ(Text(22, 16, 31), "@ = Automatic recovery possible");
    EXPECT_EQ(program->Attr(22, 16), State().attr.bright);

    EXPECT_FALSE(Run(ServiceMode::File, {kDown, kEnter, kEnter, Char('G'), Char('a'), kEnter}));
    EXPECT_EQ(Text(4, 4, 8), "A       ");
    EXPECT_EQ(Trimmed(12), std::string(20, ' ') + "Automatic recovery impossible,");
    EXPECT_EQ(Trimmed(13), std::string(20, ' ') + "you must use manual recovery.");
    EXPECT_EQ(Trimmed(14), std::string(20, ' ') + "Press any key to continue");
    EXPECT_EQ(Trimmed(16), std::string(20, ' ') + "Press ESC to Exit");

    // ESC: back to the list. Any other key: the manual screen, which offers
    // the first free cluster after the start cluster.
    EXPECT_FALSE(
        Run(ServiceMode::File, {kDown, kEnter, kEnter, Char('G'), Char('a'), kEnter, kEsc}));
    EXPECT_EQ(Text(4, 4, 13), "?        TXT ");
    EXPECT_FALSE(
        Run(ServiceMode::File, {kDown, kEnter, kEnter, Char('G'), Char('a'), kEnter, kEnter}));
    EXPECT_EQ(Text(8, 2, 4), "   4");
    EXPECT_EQ(Bytes(), before);
}

TEST_F(RecoveryStepsTest, FirstCharacterIsAskedUntilItMakesANewName) {
    Attach(LetterAndBetter());
    // ENTER on "?", a blank, Up, F1 and ":" beep; "B" makes BETTER.TXT,
    // which exists.
    EXPECT_FALSE(Run(ServiceMode::File, {kEnter, Char('G'), kEnter, Char(' '), kEnter, kUp, kF1,
                                         Char(':'), Char('b'), kEnter}));
    EXPECT_EQ(program->beeps, 5);
    EXPECT_EQ(Text(12, 20, 32), "Enter first character-BETTER.TXT");
    EXPECT_EQ(Text(14, 20, 46), "File already exists, press any key to continue");
    EXPECT_EQ(Text(4, 4, 6), "BETTER");

    // A key: asked again from "?"; "L" is free: the choice of recovery.
    EXPECT_FALSE(Run(ServiceMode::File, {kEnter, Char('G'), Char('b'), kEnter, kEnter}));
    EXPECT_EQ(Text(12, 20, 32), "Enter first character-?ETTER.TXT");
    EXPECT_EQ(Trimmed(14), "");
    EXPECT_FALSE(
        Run(ServiceMode::File, {kEnter, Char('G'), Char('b'), kEnter, kEnter, Char('l'), kEnter}));
    EXPECT_EQ(Text(4, 4, 6), "LETTER");
    EXPECT_EQ(Row(5), std::string(80, '\xC4'));
    EXPECT_EQ(Trimmed(12), std::string(20, ' ') + "Use function keys to make selection");
    EXPECT_EQ(Trimmed(13), std::string(20, ' ') + "F1 - Automatic selection of clusters");
    EXPECT_EQ(Trimmed(14), std::string(20, ' ') + "F2 - Manual selection of clusters");
    EXPECT_EQ(Trimmed(15), std::string(19, ' ') + "ESC - Return");
}

TEST_F(RecoveryStepsTest, TheCharacterTypedBeginsTheNameOnTheDisk) {
    struct Case {
        char typed;
        uint8_t onDisk;
    } cases[] = {
        {'l', 'L'},
        // A name that really begins with 0xE5 is kept as 0x05: with 0xE5
        // the entry would still read as deleted and own a chain.
        {'\xE5', 0x05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.onDisk));
        Attach(LetterAndBetter());
        EXPECT_FALSE(
            Run(ServiceMode::File, {kEnter, Char('G'), Char(c.typed), kEnter, kF1, kEnter}));
        const std::vector<uint8_t> after = Bytes();
        const auto& p = platform::RecordAt<platform::BootSector>(after.data()).parameters;
        const size_t root = (p.reservedSectors + size_t(p.fatCount) * p.sectorsPerFat) * 512;
        EXPECT_EQ(after[root], c.onDisk);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[root + 1]), 10), "ETTER  TXT");
        EXPECT_EQ(undeltest::FsckReport(after), "");
    }
}

TEST_F(RecoveryStepsTest, LeavingTheManualScreenChangesNothing) {
    Attach(LetterAndBetter());
    const std::vector<uint8_t> before = Bytes();
    // F3 with no cluster chosen.
    EXPECT_FALSE(Run(ServiceMode::File, {kEnter, Char('G'), Char('l'), kEnter, kF2, kF3}));
    EXPECT_EQ(program->beeps, 1);
    EXPECT_EQ(Trimmed(21), "     You must have selected at least one cluster");
    EXPECT_EQ(Trimmed(22), "     Press any key to continue");
    EXPECT_FALSE(Run(ServiceMode::File, {kEnter, Char('G'), Char('l'), kEnter, kF2, kF3, kEnter}));
    EXPECT_EQ(Trimmed(21), "        0 out of    3 cluster(s) added to the file");
    EXPECT_EQ(Trimmed(22), "");
    // Clusters chosen, then ESC: back to the list, nothing written.
    EXPECT_FALSE(
        Run(ServiceMode::File, {kEnter, Char('G'), Char('l'), kEnter, kF2, kF1, kF1, kEsc}));
    EXPECT_EQ(Text(4, 4, 13), "?ETTER   TXT@");
    EXPECT_EQ(Bytes(), before);
}

TEST_F(RecoveryStepsTest, ManualScreenOnADiskWithoutAFreeCluster) {
    Attach(TakenStartCluster(true));
    const std::vector<uint8_t> before = Bytes();
    EXPECT_FALSE(Run(ServiceMode::File,
                     {kDown, kEnter, kEnter, Char('G'), Char('a'), kEnter, kEnter, kF1, kF2}));
    EXPECT_EQ(Text(12, 20, 42), "No free cluster is left to add to the file");
    EXPECT_EQ(Trimmed(8), "");
    EXPECT_EQ(program->beeps, 2) << "F1 and F2 have nothing to act on";
    EXPECT_EQ(Trimmed(21), "        0 out of    1 cluster(s) added to the file");
    EXPECT_FALSE(Run(ServiceMode::File,
                     {kDown, kEnter, kEnter, Char('G'), Char('a'), kEnter, kEnter, kEsc}));
    EXPECT_EQ(Text(4, 4, 13), "?        TXT ");
    EXPECT_EQ(Bytes(), before);
}

// The pieces, on an empty 360 KB diskette (clusters of 2 x 512 bytes,
// 354 of them) whose FAT in memory the test sets.
class RecoveryPiecesTest : public RecoveryStepsTest {
protected:
    void SetUp() override {
        Attach(qbtest::BaseImage(qbtest::Formatted("-F 12", 360)));
        LoadDrive();
        ASSERT_EQ(State().driveInfo.clusterLimit, 356);
    }
    // Every cluster from `first` to the end of the volume in use.
    void Fill(uint16_t first) {
        for (uint32_t c = first; c < State().driveInfo.clusterLimit; ++c)
            SetFatEntry(uint16_t(c), EndOfChainValue());
    }
    static std::vector<ListedCluster> List(std::initializer_list<uint16_t> clusters) {
        std::vector<ListedCluster> list;
        for (uint16_t c : clusters) list.push_back(ListedCluster{c});
        return list;
    }
};

TEST_F(RecoveryPiecesTest, ClustersNeededRoundUpToWholeClusters) {
    const uint32_t cases[][2] = {{0, 1}, {1, 1}, {1000, 1}, {1024, 1}, {1025, 2}, {3000, 3}};
    for (const auto& c : cases) EXPECT_EQ(ClustersNeeded(c[0]), c[1]) << c[0] << " bytes";
}

TEST_F(RecoveryPiecesTest, AutomaticRecoveryNeedsAFreeStartClusterOfTheVolume) {
    SetFatEntry(11, EndOfChainValue());
    struct Case {
        uint16_t start;
        bool possible;
    } cases[] = {{10, true},
                 {11, false},
                 {0, false},
                 {1, false},
                 {355, true},
                 // Past the last cluster: the FAT's last sector still holds
                 // entries there, which read 0.
                 {356, false}};
    for (const Case& c : cases) {
        DirEntry e{};
        e.startCluster = c.start;
        EXPECT_EQ(AutomaticRecoveryPossible(e), c.possible) << "start " << c.start;
    }
}

TEST_F(RecoveryPiecesTest, AutomaticChainTakesTheNextFreeClusters) {
    // 10 free, 11 and 12 in use, 13 and 14 free, the rest in use.
    SetFatEntry(11, EndOfChainValue());
    SetFatEntry(12, EndOfChainValue());
    Fill(15);
    EXPECT_TRUE(AutomaticChainFits(10, 3));
    EXPECT_FALSE(AutomaticChainFits(10, 4));
    EXPECT_FALSE(AutomaticChainFits(11, 1));

    const std::vector<ListedCluster> chain = List({10, 13, 14});
    LinkChain(chain);
    EXPECT_EQ(FatEntry(10), 13);
    EXPECT_EQ(FatEntry(13), 14);
    EXPECT_EQ(FatEntry(14), 0xFFF);
    EXPECT_EQ(FatEntry(12), 0xFFF) << "clusters between stay as they were";
}

TEST_F(RecoveryPiecesTest, ManualScreenOffersFreeClustersNotYetChosen) {
    // Free: 10, 13 and 14.
    Fill(2);
    for (uint16_t c : {10, 13, 14}) SetFatEntry(c, 0);
    struct Case {
        uint32_t current;
        std::vector<ListedCluster> chosen;
        uint16_t offered;
    } cases[] = {
        {10, List({}), 10},       {10, List({10}), 13},        {14, List({10, 13}), 14},
        {15, List({10, 13}), 14},  // none up to the end: again from cluster 2
        {356, List({}), 10},      {15, List({10, 13, 14}), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextOfferedCluster(c.current, c.chosen), c.offered) << "from " << c.current;
}

TEST_F(RecoveryPiecesTest, ManualSizeKeepsTheSizeUnlessTheClustersCannotHoldIt) {
    EXPECT_EQ(ManualSize(2500, 3), 2500u);
    EXPECT_EQ(ManualSize(2500, 2), 2048u);
    EXPECT_EQ(ManualSize(2048, 2), 2048u);
}

TEST(SubdirectoryCheck, TheFirstSectorMustBeginTheDirectory) {
    auto sector = [](const char* dot, uint16_t self, const char* dotDot, uint16_t parent) {
        std::vector<uint8_t> bytes(512, 0);
        std::memcpy(&bytes[0], dot, 11);
        std::memcpy(&bytes[32], dotDot, 11);
        platform::RecordAt<DirEntry>(&bytes[0]).startCluster = self;
        platform::RecordAt<DirEntry>(&bytes[32]).startCluster = parent;
        return bytes;
    };
    const char* dot = ".          ";
    const char* dotDot = "..         ";
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        uint16_t parent;
        bool begins;
    } cases[] = {
        {"in the root", sector(dot, 7, dotDot, 0), 0, true},
        {"in a sub-directory", sector(dot, 7, dotDot, 3), 3, true},
        {".. of another directory", sector(dot, 7, dotDot, 3), 0, false},
        {". of another cluster", sector(dot, 8, dotDot, 0), 0, false},
        {"a file's data", sector("SOMEDATAHER", 7, "E AND THERE", 0), 0, false},
        {". and .. swapped", sector(dotDot, 7, dot, 0), 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BeginsDirectory(c.sector.data(), 7, c.parent), c.begins) << c.what;
}

}  // namespace
