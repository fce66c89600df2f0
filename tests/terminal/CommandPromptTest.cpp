// The command prompt that the PC runs after Quenbrix has gone resident: its
// commands work through DOS on a real image, judged by fsck.fat and mtools.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/CommandPrompt.h"
#include "machine/Bios.h"
#include "machine/drives/Drives.h"
#include "platform/Machine.h"
#include "support/BaseImages.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "terminal/Headless.h"

namespace {

// Runs the prompt on `config` with the key script and returns everything it
// wrote through the BIOS teletype (DOS console output), scrolled or not,
// without carriage returns.
std::string RunPrompt(machine::Config config, const std::string& keys, int* exitCode) {
    // Keys come from the parsed script. The Headless front end writes its snapshots to `out`,
    // which is dropped, since only the teletype transcript is returned.
    std::ostringstream out;
    terminal::Headless front(terminal::ParseKeyScript(keys), out);
    machine::Machine pc(config);
    pc.AttachFrontEnd(&front);
    // Attach makes `pc` the machine the platform layer works with; it is detached again before
    // `pc` is destroyed at the end of this function.
    platform::Attach(&pc);
    std::string transcript;
    // The previous INT 10h vector is kept so that the hook can chain to it.
    const platform::FarPtr video = pc.Vector(0x10);
    // The hook sits at a fixed far address and records each teletype call (AH 0x0E) except
    // carriage returns. It then passes the same registers on to the old handler, so the screen is
    // still drawn.
    pc.InstallVector(0x10, {0xE000, 0x1000}, [&](platform::Registers& r) {
        if (r.ah() == 0x0E && r.al() != '\r') transcript += char(r.al());
        pc.CallFar(video, r);
    });
    *exitCode = app::RunCommandPrompt(pc);
    // Flushing writes buffered sectors to the image files, so the host tools below read what DOS
    // wrote.
    pc.drives().Flush();
    // The front end and the platform are detached before `front` and `pc` go out of scope, in the
    // reverse order of attaching.
    pc.AttachFrontEnd(nullptr);
    platform::Attach(nullptr);
    return transcript;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CommandPrompt, FileCommandsWorkThroughDos) {
    qbtest::TempDir dir;
    const std::string image = dir.Path("a.img");
    qbtest::WriteBaseImage(
        qbtest::Formatted("-F 12 -n WORKDISK", 360,
                          {{"HELLO.TXT", "Hello, world\r\n"}, {"B.TXT", "bee"}, {"C.TXT", "sea"}}),
        image);
    machine::Config config;
    config.images = {image};
    int code = -1;
    // The script works in SUB until CD .., so DEL B.TXT acts on the root. RD SUB then fails
    // because SUB still holds the three copies. The last three commands before EXIT are errors.
    const std::string out = RunPrompt(config,
                                      "\"MD SUB\" Enter \"CD SUB\" Enter \"COPY \\*.TXT\" Enter "
                                      "\"REN HELLO.TXT HI.TXT\" Enter \"TYPE HI.TXT\" Enter "
                                      "\"CD\" Enter \"DIR\" Enter \"CD ..\" Enter "
                                      "\"DEL B.TXT\" Enter \"RD SUB\" Enter \"VOL\" Enter "
                                      "\"CD NOWHERE\" Enter \"TYPE NOFILE\" Enter \"FROB\" Enter "
                                      "\"EXIT\" Enter",
                                      &code);
    EXPECT_EQ(code, 0);
    // \*.TXT names the three files in the root, which are all copied into SUB.
    EXPECT_TRUE(Contains(out, "A>COPY \\*.TXT\n        3 File(s) copied")) << out;
    EXPECT_TRUE(Contains(out, "A>TYPE HI.TXT\nHello, world\n")) << out;
    EXPECT_TRUE(Contains(out, "A>CD\nA:\\SUB\n")) << out;
    EXPECT_TRUE(Contains(out, " Volume in drive A is WORKDISK\n Directory of  A:\\SUB")) << out;
    // 14 bytes is "Hello, world" (12 bytes) plus CR LF.
    EXPECT_TRUE(Contains(out, "HI       TXT         14  ")) << out;
    EXPECT_TRUE(Contains(out, "A>RD SUB\nInvalid path, not directory, or directory not empty"))
        << out;
    EXPECT_TRUE(Contains(out, "A>CD NOWHERE\nInvalid directory")) << out;
    EXPECT_TRUE(Contains(out, "A>TYPE NOFILE\nFile not found")) << out;
    EXPECT_TRUE(Contains(out, "A>FROB\nBad command or file name")) << out;

    // What DOS wrote, as independent tools see it.
    EXPECT_EQ(qbtest::FsckFat(image).exitCode, 0) << qbtest::FsckFat(image).output;
    EXPECT_EQ(qbtest::Mtype(image, "::/SUB/HI.TXT").output, "Hello, world\r\n");
    // The copy in SUB keeps its content even though the root's B.TXT was deleted.
    EXPECT_EQ(qbtest::Mtype(image, "::/SUB/B.TXT").output, "bee");
    const std::string root = qbtest::Mdir(image).output;
    EXPECT_FALSE(Contains(root, "B        TXT")) << root;
    EXPECT_TRUE(Contains(root, "HELLO    TXT")) << root;
}

TEST(CommandPrompt, CopyKeepsTheDateAndRefusesToCopyAFileOntoItself) {
    qbtest::TempDir dir;
    const std::string a = dir.Path("a.img"), b = dir.Path("b.img");
    qbtest::WriteBaseImage(qbtest::Formatted("-F 12", 360), a);
    qbtest::WriteBaseImage(qbtest::Formatted("-F 12", 360), b);
    // A file dated long ago, so that a copy dated now would show.
    const std::string host = dir.Path("data.bin");
    qbtest::WriteBytes(host, std::vector<uint8_t>(5000, 'x'));
    // touch sets the host file's modification time, and mcopy -m carries it into the directory
    // entry on A.
    ASSERT_EQ(qbtest::RunShell("touch -d '1991-03-04 05:06' '" + host + "'").exitCode, 0);
    ASSERT_EQ(qbtest::RunTool({"mcopy", "-m", "-i", a, host, "::/DATA.BIN"}).exitCode, 0);
    machine::Config config;
    config.images = {a, b};
    int code = -1;
    const std::string out = RunPrompt(
        config, "\"COPY DATA.BIN B:\" Enter \"COPY DATA.BIN A:\\\" Enter \"EXIT\" Enter", &code);
    EXPECT_TRUE(Contains(out, "A>COPY DATA.BIN A:\\\nFile cannot be copied onto itself")) << out;
    EXPECT_EQ(qbtest::FsckFat(b).exitCode, 0);
    EXPECT_EQ(qbtest::Mtype(b, "::/DATA.BIN").output, std::string(5000, 'x'));
    // mdir shows each entry's date and time: the copy's are the original's.
    auto stampOf = [](const std::string& listing) {
        // Takes the 60 characters from the entry name on, which hold its size, date and time. A
        // missing entry gives an empty string.
        const size_t at = listing.find("DATA     BIN");
        return at == std::string::npos ? std::string() : listing.substr(at, 60);
    };
    EXPECT_TRUE(Contains(stampOf(qbtest::Mdir(a).output), "1991-03-04")) << qbtest::Mdir(a).output;
    EXPECT_EQ(stampOf(qbtest::Mdir(b).output), stampOf(qbtest::Mdir(a).output));
}

}  // namespace
