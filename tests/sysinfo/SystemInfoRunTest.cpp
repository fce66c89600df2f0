// SYSTEM INFO. as a user meets it, headless on machines set up through the
// command line: DOS version, drives, memory, the ROM's maker and option
// ROMs, every value at column 46.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

struct InfoCase {
    const char* name;
    std::vector<std::string> options;
    std::string computer;  // the computer line from column 35, "" when it is left out
    const char* dos;
    const char* drives;
    const char* lastDrive;
    const char* available;
    const char* kilobytes;
    const char* rom;  // the first additional ROM, "" for none
};

TEST(SystemInfoRun, ReportsTheMachineItRunsOn) {
    qbtest::Session session;
    const std::string a = session.Path("a.img"), c = session.Path("c.img");
    qbtest::WriteBaseImage(qbtest::Formatted("", 360), a);
    qbtest::WriteBaseImage(qbtest::Formatted("", 2048), c);
    const InfoCase cases[] = {
        // Our own ROM names no maker; the colour adapter's ROM is at C000.
        {"default", {a, c}, "", "3.30", "3", "C", "622592 bytes", "640K", "C000"},
        {"256K, DOS 2.0, monochrome, a maker's text",
         {a, "--memory", "256", "--dos", "2.0", "--display", "mono", "--rom-text",
          "(C) COMPAQ Computer Corp."},
         "Computer - Compaq",
         "2.00",
         "2",
         "B",
         "229376 bytes",
         "256K",
         ""},
        {"IBM PCjr, DOS 3.1",
         {a, "--machine", "pcjr", "--dos", "3.1", "--rom-text", "IBM"},
         "Computer - IBM/PCjr",
         "3.10",
         "2",
         "B",
         "622592 bytes",
         "640K",
         "C000"},
    };
    for (const InfoCase& k : cases) {
        SCOPED_TRACE(k.name);
        auto run = session.Run(k.options, "Up Up Up Up Up Enter Snap Enter Snap");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ASSERT_EQ(run.screens.size(), 3u);  // the last one when the keys run out
        const qbtest::Screen& s = run.screens[0];
        SCOPED_TRACE(s.ToString());
        EXPECT_EQ(s.Trimmed(0), "Quenbrix - System Information Service");
        EXPECT_EQ(s.Trimmed(4), k.computer.empty() ? "" : std::string(35, ' ') + k.computer);
        EXPECT_EQ(s.Trimmed(5), "                The BIOS programs are dated - 11/15/87");
        EXPECT_EQ(s.Trimmed(6),
                  std::string("                           Operating system - DOS ") + k.dos);
        EXPECT_EQ(s.Trimmed(7),
                  std::string("              Number of logical disk drives - ") + k.drives);
        EXPECT_EQ(
            s.Trimmed(8),
            std::string("                 Logical drive letter range - A thru ") + k.lastDrive);
        EXPECT_EQ(s.Trimmed(9), "                               Serial Ports - 2");
        EXPECT_EQ(s.Trimmed(10), "                             Parallel Ports - 1");
        EXPECT_EQ(s.Trimmed(11), "  User programs are loaded at HEX paragraph - 0800");
        EXPECT_EQ(s.Trimmed(12), "   Memory used by DOS and resident programs - 32768 bytes");
        EXPECT_EQ(s.Trimmed(13),
                  std::string("         Memory available for user programs - ") + k.available);
        EXPECT_EQ(s.Trimmed(14),
                  std::string("               Total memory reported by DOS - ") + k.kilobytes);
        EXPECT_EQ(s.Trimmed(15),
                  std::string("  Quenbrix has found the total memory to be - ") + k.kilobytes);
        const std::string rom = k.rom;
        EXPECT_EQ(s.Trimmed(16),
                  rom.empty() ? "" : "Additional ROM BIOS found at HEX paragraph -  " + rom);
        EXPECT_EQ(s.Trimmed(17), "");
        EXPECT_EQ(s.Trimmed(24), "Press any key to return");
        // One key goes back to the main menu.
        EXPECT_EQ(run.screens[1].Text(1, 32, 15), "Quenbrix  R1.10");
    }
}

TEST(SystemInfoRun, RomTextOptionIsChecked) {
    qbtest::Session session;
    for (const char* text :
         {"", "caf\xC3\xA9",
          "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
        auto run = session.Command({"--rom-text", text, "--headless"});
        EXPECT_EQ(run.exitCode, 2) << text;
        EXPECT_NE(run.errors.find("--rom-text"), std::string::npos) << run.errors;
    }
}

}  // namespace
