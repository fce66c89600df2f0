// View/Edit and the sector editor as a user meets them: the real binary run
// headless on images made by mkfs.fat and mtools. Every dump is checked cell
// by cell against xxd of the same bytes, every image the editor wrote is
// judged by fsck.fat and mtools, and a sector write is cut by the power
// switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/BaseImages.h"
#include "support/DamagedImages.h"
#include "support/PowerCut.h"
#include "support/Session.h"

namespace {

using qbtest::Glyph;
using qbtest::Screen;

// Main menu: VIEW/EDIT, then FILE or DISK, then drive A (the default).
const std::string kViewDisk = "Down Down Down Down Down Down Down Enter Down Enter Enter ";
const std::string kViewFile = "Down Down Down Down Down Down Down Enter Enter Enter ";

// The 256 bytes at `offset` of `image` as xxd reads them.
std::vector<uint8_t> Xxd(const std::string& image, uint64_t offset) {
    qbtest::ToolResult r = qbtest::RunTool(
        {"xxd", "-s", std::to_string(offset), "-l", "256", "-c", "16", "-g", "1", image});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<uint8_t> bytes;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line.substr(line.find(':') + 1));
        for (int i = 0; i < 16; ++i) {
            std::string pair;
            fields >> pair;
            bytes.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
        }
    }
    EXPECT_EQ(bytes.size(), 256u);
    return bytes;
}

// The 16 dump lines of `screen` show the half of the sector at image offset
// `sectorOffset` that begins at `half` (0 or 256), as xxd reads it: the
// displacement in decimal and hex, each byte's hex pair and its glyph.
void ExpectDump(const Screen& screen, const std::string& image, uint64_t sectorOffset,
                unsigned half) {
    const std::vector<uint8_t> bytes = Xxd(image, sectorOffset + half);
    for (int line = 0; line < 16; ++line) {
        const unsigned at = half + 16u * unsigned(line);
        char head[16];
        std::snprintf(head, sizeof head, "%04u(%04X)", at, at);
        ASSERT_EQ(screen.Text(6 + line, 1, 10), head) << screen.ToString();
        for (int i = 0; i < 16; ++i) {
            const uint8_t b = bytes[size_t(line * 16 + i)];
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", b);
            ASSERT_EQ(screen.Text(6 + line, 13 + 3 * i, 2), pair) << "line " << at << " byte " << i;
            ASSERT_EQ(screen.Text(6 + line, 63 + i, 1), Glyph(b)) << "line " << at << " byte " << i;
        }
    }
}

std::string RelativeSector(const Screen& screen) { return screen.Text(3, 56, 7); }

class ViewEditTest : public ::testing::Test {
protected:
    qbtest::Session s;
    std::string image = s.Path("a.img");

    qbtest::Result Run(const std::string& keys) {
        qbtest::Result r = s.Run({"--drive", "A=" + image}, keys);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return r;
    }
    std::vector<uint8_t> Bytes() const { return qbtest::ReadBytes(image); }
};

TEST_F(ViewEditTest, DiskDumpMatchesXxdAndMovesByHalvesAndSectorNumbers) {
    qbtest::WriteBaseImage(qbtest::TreeDiskette(), image);
    const qbtest::Result r = Run(kViewDisk +
                                 "Snap PgDn Snap "                // sector 0, both halves
                                 "F2 \"5\" Enter PgUp Snap "      // the second half of 4
                                 "End Snap PgDn Snap PgDn Snap "  // the last sector stays
                                 "Home PgUp Snap "                // so does the first
                                 "F2 \"0000012\" Enter Snap "     // leading zeros
                                 "F2 \"70000\" Enter Snap "       // beyond the last sector
                                 "F2 \"123\" Left Enter Snap "    // read up to the cursor
                                 "F2 Esc Snap F1 Snap");          // nothing typed; no F1
    ASSERT_GE(r.screens.size(), 12u);
    const Screen& first = r.screens[0];
    EXPECT_EQ(first.Trimmed(0), "Quenbrix - Disk View/Edit Service");
    EXPECT_EQ(first.Trimmed(2), "Path=A:\\");
    EXPECT_EQ(first.Trimmed(24), " ESC=Exit  PgDn=forward  PgUp=back  F2=chg sector num  F3=edit");
    ExpectDump(r.screens[0], image, 0, 0);
    ExpectDump(r.screens[1], image, 0, 256);
    ExpectDump(r.screens[2], image, 4 * 512, 256);
    EXPECT_EQ(RelativeSector(r.screens[2]), "0000004");
    EXPECT_EQ(RelativeSector(r.screens[3]), "0000719");  // 360 KB: sectors 0 to 719
    ExpectDump(r.screens[3], image, 719 * 512, 0);
    ExpectDump(r.screens[4], image, 719 * 512, 256);
    EXPECT_EQ(r.screens[5].rows, r.screens[4].rows);
    EXPECT_EQ(r.screens[6].rows, r.screens[0].rows);
    EXPECT_EQ(RelativeSector(r.screens[7]), "0000012");
    ExpectDump(r.screens[7], image, 12 * 512, 0);
    EXPECT_EQ(RelativeSector(r.screens[8]), "0000719");
    EXPECT_EQ(RelativeSector(r.screens[9]), "0000012");
    EXPECT_EQ(RelativeSector(r.screens[10]), "0000000");
    EXPECT_EQ(r.screens[11].rows, r.screens[10].rows);

    // A sector that reads back with a CRC error: the error line, and the
    // half as the buffer holds it; the next good read clears the line.
    const qbtest::Result bad =
        s.Run({"--drive", "A=" + image, "--bad-sector", "A:3"},
              kViewDisk + "F2 \"3\" Enter Snap PgDn Snap F2 \"4\" Enter Snap");
    ASSERT_GE(bad.screens.size(), 3u);
    for (int i : {0, 1})
        EXPECT_EQ(bad.screens[size_t(i)].Trimmed(4),
                  "                    *** I/O ERROR on read ***");
    EXPECT_EQ(bad.screens[1].Text(6, 1, 10), "0256(0100)");
    EXPECT_EQ(bad.screens[2].Trimmed(4), "");
    ExpectDump(bad.screens[2], image, 4 * 512, 0);
}

// A 360 KB diskette (two sectors a cluster) whose first entry, C.BIN of
// 3,000 bytes, has the chain 2, 4, 5: relative sector 2 is the first
// sector of cluster 4, not the sector after sector 1.
class FragmentedFile : public ViewEditTest {
protected:
    std::vector<uint8_t> content = [] {
        std::vector<uint8_t> c(3000);
        for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i * 7 + i / 512);
        return c;
    }();
    std::string host = s.Path("c.bin");

    void SetUp() override {
        ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
        s.WriteFile("x.txt", std::string(900, 'x'));
        s.WriteFile("y.txt", std::string(900, 'y'));
        qbtest::WriteBytes(host, content);
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("x.txt"), "::X.TXT").exitCode, 0);
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("y.txt"), "::Y.TXT").exitCode, 0);
        ASSERT_EQ(qbtest::RunTool({"mdel", "-i", image, "::X.TXT"}).exitCode, 0);
        ASSERT_EQ(qbtest::Mcopy(image, host, "::C.BIN").exitCode, 0);
        ASSERT_EQ(qbtest::Mdir(image).output.find("C        BIN      3000"),
                  qbtest::Mdir(image).output.find("C        BIN"));
    }
    // Image offset of cluster n (12 sectors before the data area).
    static uint64_t Cluster(unsigned n) { return (12 + (n - 2) * 2) * 512ull; }
};

TEST_F(FragmentedFile, FileDumpFollowsTheChainAndMatchesXxdOfTheFile) {
    const qbtest::Result r = Run(kViewFile +
                                 "Enter \"G\" Snap PgDn Snap F2 \"2\" Enter Snap "
                                 "PgUp Snap End Snap Esc Snap");
    ASSERT_GE(r.screens.size(), 6u);
    const Screen& first = r.screens[0];
    EXPECT_EQ(first.Text(0, 0, 33), "Quenbrix - File View/Edit Service");
    EXPECT_EQ(first.Trimmed(3).substr(0, 10), "File=C.BIN");
    EXPECT_EQ(first.Trimmed(24),
              " ESC=Exit  PgDn=forward  PgUp=back  F1=toggle mode  F2=chg sector num  F3=edit");
    ExpectDump(r.screens[0], host, 0, 0);
    ExpectDump(r.screens[1], host, 0, 256);
    EXPECT_EQ(RelativeSector(r.screens[2]), "0000002");
    ExpectDump(r.screens[2], host, 2 * 512, 0);
    ExpectDump(r.screens[2], image, Cluster(4), 0);
    ExpectDump(r.screens[3], host, 1 * 512, 256);
    EXPECT_EQ(RelativeSector(r.screens[4]), "0000005");   // 3,000 bytes: sectors 0 to 5
    EXPECT_NE(r.screens[5].FindRow("C        BIN"), -1);  // back at the file list
}

TEST_F(FragmentedFile, EditorWritesExactlyTheBytesTypedIntoTheFilesSector) {
    const std::vector<uint8_t> before = Bytes();
    // Relative sector 2; "41" on byte 0, then "Hi" in the character area on
    // bytes 1 and 2.
    const qbtest::Result r = Run(kViewFile +
                                 "Enter \"G\" F2 \"2\" Enter F3 \"41\" Snap SnapAttr "
                                 "F1 \"Hi\" F5 Snap Enter Snap");
    ASSERT_GE(r.screens.size(), 4u);
    const Screen& typed = r.screens[0];
    EXPECT_EQ(typed.Text(0, 0, 40), "Quenbrix - Sector Edit Service          ");
    EXPECT_EQ(typed.Text(6, 13, 2), "41");
    EXPECT_EQ(typed.Text(6, 63, 1), "A");
    const uint8_t bright = typed.Attr(23, 0);
    EXPECT_NE(bright, typed.Attr(6, 16));
    for (int column : {13, 14, 63}) EXPECT_EQ(typed.Attr(6, column), bright) << column;
    EXPECT_EQ(r.screens[1].Trimmed(22), "Sector updated - Press any key to continue");
    EXPECT_EQ(r.screens[2].Text(6, 13, 8), "41 48 69");
    EXPECT_EQ(r.screens[2].Trimmed(0),
              "Quenbrix - File View/Edit Service  "
              "                     Volume Label=None");

    std::vector<uint8_t> expected = before;
    const uint8_t typedBytes[] = {0x41, 0x48, 0x69};
    std::copy(std::begin(typedBytes), std::end(typedBytes), expected.begin() + long(Cluster(4)));
    EXPECT_TRUE(Bytes() == expected) << "bytes other than the three typed changed";
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0) << qbtest::FsckFat(image).output;
    std::vector<uint8_t> file = content;
    std::copy(std::begin(typedBytes), std::end(typedBytes), file.begin() + 1024);
    ASSERT_EQ(qbtest::McopyOut(image, "::C.BIN", s.Path("out.bin")).exitCode, 0);
    EXPECT_TRUE(qbtest::ReadBytes(s.Path("out.bin")) == file);
}

TEST_F(ViewEditTest, EditorCancelsRefusesToLeaveWithChangesAndScrollsByLines) {
    qbtest::WriteBaseImage(qbtest::TreeDiskette(), image);
    const std::vector<uint8_t> before = Bytes();
    const std::string editSector5 = kViewDisk + "F2 \"5\" Enter F3 ";
    const qbtest::Result r = Run(editSector5 +
                                 "F5 Snap "              // nothing changed yet
                                 "\"FF\" Esc Snap Esc "  // cannot leave with changes
                                 "F6 Snap Enter Snap "   // cancelled: the disk's bytes
                                 "F3 Down \"41\" Up "    // byte 16 changed, cursor on 1
                                 "Down Down Down Down Down Down Down Down Down Down Down Down "
                                 "Down Down Down Down Snap SnapAttr "  // scrolled by one line
                                 "End Left \"771\" Snap "              // the last digit stays
                                 "F6 Enter");
    ASSERT_GE(r.screens.size(), 6u);
    EXPECT_EQ(r.screens[0].Trimmed(22), "You have NOT CHANGED the data - UPDATE request IGNORED");
    EXPECT_EQ(r.screens[1].Trimmed(22),
              "You have CHANGED the data - please choose \"F5\" or \"F6\"");
    EXPECT_EQ(r.screens[2].Trimmed(22), "update will be CANCELED - Press any key to continue");
    ExpectDump(r.screens[3], image, 5 * 512, 0);
    EXPECT_EQ(r.screens[3].Trimmed(0), "Quenbrix - Disk View/Edit Service");
    const Screen& scrolled = r.screens[4];
    EXPECT_EQ(scrolled.Text(6, 1, 10), "0016(0010)");
    EXPECT_EQ(scrolled.Text(21, 1, 10), "0256(0100)");
    EXPECT_EQ(scrolled.Text(6, 13, 2), "41");
    EXPECT_EQ(scrolled.Attr(6, 13), scrolled.Attr(23, 0));  // still highlighted
    EXPECT_EQ(r.screens[5].Text(21, 1, 10), "0496(01F0)");
    EXPECT_EQ(r.screens[5].Text(21, 58, 2), "71");  // the cursor stayed on the last digit
    EXPECT_TRUE(Bytes() == before) << "a cancelled edit wrote to the disk";
}

TEST_F(ViewEditTest, PowerCutDuringASectorWriteLeavesTheOldOrTheNewSector) {
    qbtest::WriteBaseImage(qbtest::TreeDiskette(), image);
    const std::vector<uint8_t> before = Bytes();
    const qbtest::TreeLayout layout = qbtest::LayoutOf(before);
    const uint32_t sector = layout.ClusterOffset(layout.rootTxt) / 512;  // ROOT.TXT's first
    qbtest::PowerCutPlan plan;
    plan.images = {image};
    plan.args = {"--drive", "A={0}"};
    plan.keys = kViewDisk + "F2 \"" + std::to_string(sector) + "\" Enter F3 \"4142\" F5 Enter";
    const uint64_t writes = qbtest::SweepPowerCuts(s, plan, [&](const qbtest::StoppedRun& run) {
        const std::vector<uint8_t> after = qbtest::ReadBytes(run.images[0]);
        std::vector<uint8_t> updated = before;
        updated[sector * 512] = 0x41;
        updated[sector * 512 + 1] = 0x42;
        EXPECT_TRUE(after == before || after == updated) << "cut " << run.cut;
        if (run.completed) {
            EXPECT_TRUE(after == updated);
            qbtest::ToolResult text = qbtest::Mtype(run.images[0], "::ROOT.TXT");
            EXPECT_EQ(text.output.substr(0, 4), "ABxx");
        }
    });
    EXPECT_EQ(writes, 1u);
}

TEST_F(ViewEditTest, EmptyFilesAndChainsThatStopEarlyShowWhatExistsAndNoMore) {
    // The tree diskette's root holds A, B and ROOT.TXT: the chooser comes
    // first (ENTER keeps the root), then the list with ROOT.TXT alone. It has
    // 1,500 bytes, relative sectors 0 to 2, of which a chain cut after its
    // first cluster reaches 0 and 1.
    const std::string viewRootTxt = kViewFile + "Enter Enter \"G\" ";
    for (qbtest::Damage damage :
         {qbtest::Damage::FileChainEndsEarly, qbtest::Damage::FileChainMeetsBadCluster}) {
        const qbtest::DamagedImage d = qbtest::Damaged(damage);
        SCOPED_TRACE(d.name);
        qbtest::WriteBytes(image, d.bytes);
        const qbtest::Result r = Run(viewRootTxt +
                                     "Snap End Snap F2 \"2\" Enter Snap "
                                     "PgDn PgDn Snap F1 End Snap");
        ASSERT_GE(r.screens.size(), 5u);
        EXPECT_EQ(r.screens[0].Trimmed(3).substr(0, 13), "File=ROOT.TXT");
        const std::string stop = damage == qbtest::Damage::FileChainEndsEarly
                                     ? "*** The file's cluster chain ends at this sector ***"
                                     : "*** A bad cluster follows this sector in the chain ***";
        for (int i : {1, 2, 3}) {
            EXPECT_EQ(RelativeSector(r.screens[size_t(i)]), "0000001") << i;
            EXPECT_EQ(r.screens[size_t(i)].Text(4, 20, int(stop.size())), stop) << i;
        }
        ExpectDump(r.screens[1], image, d.layout.ClusterOffset(d.layout.rootTxt) + 512, 0);
        // The text display ends with the chain: 1,024 of the 1,500 "x".
        std::string shown;
        for (int row = 6; row <= 21; ++row) shown += r.screens[4].Trimmed(row);
        EXPECT_EQ(shown, std::string(1024, 'x')) << r.screens[4].ToString();
        EXPECT_TRUE(Bytes() == d.bytes);
    }

    // An empty file: one line says so, and the file list comes back.
    std::filesystem::remove(image);
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    s.WriteFile("empty.txt", "");
    ASSERT_EQ(qbtest::Mcopy(image, s.Path("empty.txt"), "::EMPTY.TXT").exitCode, 0);
    const qbtest::Result r = Run(kViewFile + "Enter \"G\" Snap Enter Snap");
    ASSERT_GE(r.screens.size(), 2u);
    EXPECT_EQ(r.screens[0].Trimmed(5), "The file is empty: it has no sector to show.");
    EXPECT_EQ(r.screens[0].FindRow("Displacement"), -1);
    EXPECT_NE(r.screens[1].FindRow("EMPTY    TXT"), -1);
}

TEST_F(ViewEditTest, TextDisplayLaysOutLinesTabsAndTheEndOfFileMark) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "Line " + std::to_string(10 + i) + "\tend\r\n";
    text +=
        "before\x1A"
        "after\r\n";
    WriteBaseImage(qbtest::Formatted("", 360, {{"TEXT.TXT", text}}), image);
    const qbtest::Result r = Run(kViewFile +
                                 "Enter \"G\" F1 Snap PgDn Snap PgUp Snap End Snap PgDn Snap "
                                 "F1 Snap");
    ASSERT_GE(r.screens.size(), 6u);
    const Screen& page = r.screens[0];
    EXPECT_EQ(page.Trimmed(24), " ESC=Exit  PgDn=forward  PgUp=back  F1=toggle mode");
    EXPECT_EQ(page.Trimmed(3), "File=TEXT.TXT");
    EXPECT_EQ(page.Trimmed(5), "");
    for (int row = 6; row <= 21; ++row)  // 16 lines, the tab to column 8
        EXPECT_EQ(page.Trimmed(row), "Line " + std::to_string(4 + row) + " end") << row;
    EXPECT_EQ(r.screens[1].Trimmed(6), "Line 18 end");  // on by 8 lines
    EXPECT_EQ(r.screens[2].rows, page.rows);            // and back by 8
    // End: back 17 line ends from the last byte; the Ctrl-Z after "before"
    // on row 21 has no row left, so the mark waits for the next page.
    EXPECT_EQ(r.screens[3].Trimmed(6), "Line 25 end");
    EXPECT_EQ(r.screens[3].Trimmed(21), "before");
    EXPECT_EQ(r.screens[3].FindRow("<EOF>"), -1);
    const Screen& last = r.screens[4];
    const int mark = last.FindRow("<EOF>");
    ASSERT_NE(mark, -1) << last.ToString();
    EXPECT_EQ(last.Trimmed(mark - 1), "before");
    EXPECT_EQ(last.Trimmed(mark), "<EOF>");
    EXPECT_EQ(last.Trimmed(mark + 1), "after");
    EXPECT_EQ(r.screens[5].Text(6, 1, 10), "0000(0000)");  // back to the hex dump
}

}  // namespace
