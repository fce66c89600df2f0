// The quenbrix command as a user meets it: options, exit codes, headless
// runs through the test harness.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/Session.h"

namespace {

// Builds an argv as a shell would, with the program name prepended as element zero. The pointers
// point into the strings of the by-value `args`, which outlive the parse because ParseCommandLine
// runs before this function returns.
app::ParseOutcome Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quenbrix");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return app::ParseCommandLine(int(argv.size()), argv.data());
}

TEST(CommandLine, MachineSettingsAndDriveOptionsReachTheConfiguration) {
    // Options come first, then the bare words. Those starting with "/" are DOS options and the
    // rest are image paths, and both are kept in the order given.
    auto o = Parse({"--machine",
                    "xt",
                    "--display",
                    "mono",
                    "--memory",
                    "512",
                    "--diskette-drives",
                    "1",
                    "--drive",
                    "a=one.img,two.img",
                    "--read-only",
                    "A:",
                    "--empty",
                    "b",
                    "--bad-sector",
                    "C:7,19",
                    "--dos",
                    "3.1",
                    "--printer",
                    "p.txt",
                    "--printer-offline",
                    "x.img",
                    "/R128K",
                    "/f10",
                    "y.img",
                    "/BW"});
    ASSERT_TRUE(o.run) << o.error;
    const machine::Config& c = o.options.config;
    EXPECT_EQ(c.model, machine::Model::Xt);
    EXPECT_EQ(c.display, machine::Display::Mono);
    EXPECT_EQ(c.memoryKb, 512);
    EXPECT_EQ(c.disketteDrives, 1);
    ASSERT_EQ(c.drives.size(), 1u);
    EXPECT_EQ(c.drives[0].letter, 'A');
    EXPECT_EQ(c.drives[0].paths, (std::vector<std::string>{"one.img", "two.img"}));
    // Drive letters are accepted with or without a colon and in either case, and are stored upper
    // case: "A:" becomes 'A' and "b" becomes 'B'.
    EXPECT_EQ(c.readOnly, std::set<char>{'A'});
    EXPECT_EQ(c.empty, std::set<char>{'B'});
    EXPECT_EQ(c.badSectors.at('C'), (std::vector<uint32_t>{7, 19}));
    // The version word holds the major number in the low byte and the minor number in the high
    // byte, with "3.1" read as 3.10. So 0x0A03 is minor 0x0A (10) and major 3.
    EXPECT_EQ(c.dosVersion, 0x0A03);
    EXPECT_TRUE(c.dosVersionGiven);
    EXPECT_EQ(c.printerPath, "p.txt");
    EXPECT_TRUE(c.printerOffline);
    EXPECT_EQ(c.images, (std::vector<std::string>{"x.img", "y.img"}));
    EXPECT_EQ(c.commandTail, " /R128K /f10 /BW") << "DOS options pass unchanged, in order";
}

TEST(CommandLine, DefaultsAndImageCommandsInOrder) {
    auto d = Parse({});
    ASSERT_TRUE(d.run);
    EXPECT_EQ(d.options.config.model, machine::Model::At);
    EXPECT_EQ(d.options.config.memoryKb, 640);
    // In the same layout, 0x1E03 is minor 0x1E (30) and major 3, that is 3.30.
    EXPECT_EQ(d.options.config.dosVersion, 0x1E03);
    EXPECT_FALSE(d.options.config.dosVersionGiven);  // 7.10 when a FAT32 volume is attached
    EXPECT_EQ(Parse({"--dos", "7.1"}).options.config.dosVersion, 0x0A07);
    EXPECT_FALSE(d.options.anyDrive());

    // --mkdir takes one value, while --put, --get and --new-image take two each. So d.img and
    // e.img fall outside every option and are images, while n.img is the new image's path.
    auto o = Parse({"--drive", "C=hd.img", "--mkdir", "C:\\A\\B", "--put", "f.txt", "C:\\A\\F.TXT",
                    "--get", "C:\\X.TXT", "/tmp/nonexistent-out", "d.img", "--new-image", "n.img",
                    "360K", "e.img"});
    ASSERT_TRUE(o.run) << o.error;
    ASSERT_EQ(o.options.imageCommands.size(), 3u);
    EXPECT_EQ(o.options.imageCommands[0].kind, app::ImageCommand::Kind::MakeDirectory);
    EXPECT_EQ(o.options.imageCommands[1].second, "C:\\A\\F.TXT");
    EXPECT_EQ(o.options.imageCommands[2].second, "/tmp/nonexistent-out")
        << "an option's value is never taken for a DOS option";
    EXPECT_TRUE(o.options.config.commandTail.empty());
    EXPECT_EQ(o.options.config.images, (std::vector<std::string>{"d.img", "e.img"}))
        << "two-value options take two values only";
    EXPECT_EQ(o.options.newImageSize, "360K");
}

TEST(CommandLine, BadArgumentsGiveOneLineAndExitTwo) {
    // Every case must be refused before anything runs, with exit code 2 and a single line that
    // starts with the program name.
    for (auto args : std::vector<std::vector<std::string>>{
             {"--bogus"},
             {"--machine", "ps2"},
             {"--memory", "100"},
             {"--memory", "1024"},
             {"--diskette-drives", "3"},
             {"--display", "vga"},
             {"--dos", "4.0"},
             {"--dos", ""},
             {"--power-cut", "0"},
             {"--power-cut", "1x"},
             {"--drive", "A"},
             {"--drive", "1=x.img"},
             {"--bad-sector", "A:x"},
             {"--read-only", "AB"},
             {"--put", "only-one"},
             {"--mkdir", "A:\\X"},
             {"--force"},
             {"--keys", "k.txt"},
             {"--headless", "--record", "r.keys"},
             {"--record", "r.keys", "--new-image", "n.img", "360K"},
             {"--version", "extra"},
             {"x.img", "--version"}}) {
        auto o = Parse(args);
        EXPECT_FALSE(o.run) << args[0];
        EXPECT_EQ(o.exitCode, 2) << args[0];
        EXPECT_EQ(o.error.find('\n'), std::string::npos) << o.error;
        // rfind from position 0 can only match at the start, so this checks a prefix.
        EXPECT_EQ(o.error.rfind("quenbrix: ", 0), 0u) << o.error;
    }
}

// Session runs the built binary, so these checks see the real exit codes and streams rather than a
// ParseOutcome.
TEST(Binary, HelpVersionAndErrors) {
    qbtest::Session s;
    auto help = s.Command({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("F12"), std::string::npos) << "the Ctrl+Esc key is documented";
    EXPECT_NE(help.output.find("F11"), std::string::npos) << "the swap key is documented";
    EXPECT_NE(help.output.find("SnapAttr"), std::string::npos);
    EXPECT_NE(help.output.find("--power-cut N"), std::string::npos)
        << "the testing aid is documented";
    auto version = s.Command({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("Quenbrix ", 0), 0u);
    auto bad = s.Command({"--no-such-option"});
    EXPECT_EQ(bad.exitCode, 2);
    // Exactly one newline on standard error means the error is a single line.
    EXPECT_EQ(std::count(bad.errors.begin(), bad.errors.end(), '\n'), 1) << bad.errors;
}

TEST(Binary, MalformedScriptExitsTwoBeforeDoingAnything) {
    qbtest::Session s;
    // The drive's image does not exist, yet the error is about the script. So the key script is
    // parsed before any image is opened, and nothing reaches standard output.
    auto run = s.Run({"--drive", "A=" + s.Path("missing.img")}, "Enter\nBogus");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.errors, "quenbrix: key script line 2: unknown token \"Bogus\"\n");
    EXPECT_TRUE(run.output.empty());
}

}  // namespace
