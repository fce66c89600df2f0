// The quenbrix command on the host's side, as a careless user meets it: a
// wrong output path, a second run on the same image, an input that never
// ends. Nothing of that may change an image or hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/Session.h"

namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command line in which $Q is the quenbrix binary; a run that
// waits for something that never comes is stopped after 10 seconds (exit
// 124).
qbtest::ToolResult Shell(const std::string& line) {
    // QUENBRIX_BINARY is a string literal joined to the text at compile time. The path sits in
    // single quotes so that the shell takes it as one word.
    return qbtest::RunTool({"timeout", "10", "sh", "-c", "Q='" QUENBRIX_BINARY "'; " + line});
}

std::string Replace(std::string text, const std::string& mark, const std::string& with) {
    // Replaces every occurrence, with each search starting again from the front of the text.
    for (size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), with);
    return text;
}

class HostSafety : public ::testing::Test {
protected:
    // Each test starts from a fresh 360K FAT image holding H.TXT, a named pipe, and out.txt
    // containing "keep". The image's bytes are saved so that each test can show the image was left
    // unchanged.
    void SetUp() override {
        image = s.Path("a.img");
        ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
        s.WriteFile("h.txt", "hello\r\n");
        ASSERT_EQ(qbtest::Mcopy(image, s.Path("h.txt"), "::/H.TXT").exitCode, 0);
        fifo = s.Path("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        s.WriteFile("out.txt", "keep");
        original = Slurp(image);
    }
    // Fills the placeholders {a}, {fifo}, {out} and {dir} with this test's paths. It is used both
    // for the command lines and for the messages expected from them.
    std::string Line(const std::string& pattern) const {
        std::string line = Replace(pattern, "{a}", image);
        line = Replace(line, "{fifo}", fifo);
        line = Replace(line, "{out}", s.Path("out.txt"));
        return Replace(line, "{dir}", s.dir().string());
    }

    qbtest::Session s;
    std::string image, fifo, original;
};

TEST_F(HostSafety, OutputsThatWouldOverwriteAnImageOrAreNoFileAreRefused) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Each of these refusals ends with exit code 1 and one line, unlike the exit code 2 of
    // malformed arguments.
    const Case cases[] = {
        {"$Q --headless --screen-out {a} {a} </dev/null", "--screen-out {a}: is an attached image"},
        {"$Q --headless --printer {a} {a} </dev/null >/dev/null",
         "--printer {a}: is an attached image"},
        {"$Q --get 'A:\\H.TXT' {a} {a}", "--get {a}: is an attached image"},
        {"$Q --get 'A:\\H.TXT' {fifo} {a}", "--get {fifo}: not a regular file"},
        {"$Q --headless --screen-out {fifo} {a} </dev/null",
         "--screen-out {fifo}: not a regular file"},
        {"$Q --headless --printer {fifo} {a} </dev/null >/dev/null",
         "--printer {fifo}: not a regular file"},
        {"$Q --headless --screen-out /dev/full {a} </dev/null",
         "--screen-out /dev/full: not a regular file"},
        {"$Q --headless {a} </dev/null >&-", "--screen-out -: standard output is closed"},
        {"$Q --headless {a} </dev/null >/dev/full", "the snapshots could not be written"},
        // A run that cannot start leaves an earlier output as it was.
        {"$Q --headless --screen-out {out} {dir}/missing.img </dev/null", "missing.img"},
        // The recording of typed keys follows the same rules.
        {"$Q --record {a} {a} </dev/null", "--record {a}: is an attached image"},
        {"$Q --record {fifo} {a} </dev/null", "--record {fifo}: not a regular file"},
        {"$Q --record - {a} </dev/null", "--record -: the terminal shows the screen"},
        {"$Q --record {out} {a} </dev/null >/dev/null", "the screen needs a terminal"},
    };
    // The cases are copied into a vector so that the device-node case can be added when the node
    // can be made.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A device node of our own (root may make one): the zero device.
    std::string node = s.Path("node");
    // mknod fails without root, and the device-node case is then left out.
    bool haveNode = ::mknod(node.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
    if (haveNode)
        all.push_back(
            {"$Q --get 'A:\\H.TXT' {dir}/node {a}", "--get {dir}/node: not a regular file"});
    for (const Case& c : all) {
        SCOPED_TRACE(c.line);
        // The timeout in Shell turns a run that blocks on the pipe into exit 124, which fails the
        // exit-code check.
        qbtest::ToolResult r = Shell(Line(c.line));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(Line(c.message)), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        // After each refusal, the image, the FIFO, out.txt and the device node must all be as they
        // were.
        EXPECT_EQ(Slurp(image), original) << "the image is as it was";
        struct stat st {};
        EXPECT_TRUE(::stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            << "the FIFO is still one";
        EXPECT_EQ(s.ReadFile("out.txt"), "keep");
        EXPECT_TRUE(!haveNode || (::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode)));
    }
    // The outputs a user names on purpose.
    qbtest::ToolResult dash = Shell(Line("$Q --get 'A:\\H.TXT' - {a}"));
    EXPECT_EQ(dash.exitCode, 0);
    EXPECT_EQ(dash.output, "hello\r\n");
    // /dev/null is accepted as an output, even though /dev/full above is refused as not a regular
    // file.
    EXPECT_EQ(Shell(Line("$Q --get 'A:\\H.TXT' /dev/null {a}")).exitCode, 0);
    EXPECT_EQ(Shell(Line("$Q --headless --screen-out /dev/null {a} </dev/null")).exitCode, 0);
}

TEST_F(HostSafety, InputsThatWouldBlockOrNeverEndAreRefusedAtOnce) {
    std::filesystem::create_directory(s.Path("folder"));
    // 5000000 bytes is over the key script limit of 4194304 bytes (4 * 1024 * 1024).
    s.WriteFile("long.keys", std::string(5000000, 'X'));
    struct Case {
        const char* line;
        int exitCode;
        const char* message;
    };
    // A FIFO used as an image is refused with exit 1, while key script problems give exit 2.
    // /dev/zero never ends, so reading must stop at the limit instead of reading to the end.
    const Case cases[] = {
        {"$Q --headless {fifo} </dev/null", 1, "{fifo}: not a disk image file or block device"},
        {"$Q --drive A={fifo} --headless </dev/null", 1,
         "{fifo}: not a disk image file or block device"},
        {"$Q --headless --keys {dir}/folder {a}", 2, "the key script {dir}/folder is a directory"},
        {"$Q --headless --keys /dev/zero {a}", 2,
         "the key script /dev/zero is longer than 4194304 bytes"},
        {"$Q --headless --keys {dir}/long.keys {a}", 2,
         "is 5000000 bytes; a key script is at most 4194304"},
        {"$Q --headless --keys - {a} </dev/zero", 2,
         "the key script - is longer than 4194304 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        qbtest::ToolResult r = Shell(Line(c.line));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(Line(c.message)), std::string::npos) << r.output;
        EXPECT_EQ(Slurp(image), original);
    }
}

// A key script comes from any file that can be read, as from standard
// input: a device, a process substitution, a named pipe whose writer comes
// later.
TEST_F(HostSafety, KeyScriptsAreReadFromAnyReadableFile) {
    // Each snapshot holds the menu, whose text "End Quenbrix" is counted. /dev/null gives only the
    // closing screen, and each Snap adds one more.
    const struct {
        const char* line;
        int snaps;  // the snapshots written: one per Snap, and the last screen
    } cases[] = {
        {"$Q --headless --keys /dev/null {a}", 1},
        {"exec bash -c \"$Q --headless --keys <(printf 'Snap Down Snap') {a}\"", 3},
        {"(sleep 0.3; printf 'Snap' >{fifo}) & $Q --headless --keys {fifo} {a}", 2},
        {"printf 'Snap' | $Q --headless --keys /dev/stdin {a}", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Standard error is joined to the output, so any message also shows up in r.output.
        qbtest::ToolResult r = Shell(Line(c.line) + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        size_t menus = 0;
        // Stepping one past each match lets the next find start after it, so every occurrence is
        // counted.
        for (size_t at = 0; (at = r.output.find("End Quenbrix", at)) != std::string::npos; ++at)
            ++menus;
        EXPECT_EQ(menus, size_t(c.snaps)) << r.output;
    }
}

TEST_F(HostSafety, AnImageWithoutWritePermissionStaysAsItIsAndTheRunSaysWhy) {
    ::chmod(image.c_str(), 0444);
    qbtest::ToolResult r = Shell(Line("$Q --put {out} 'A:\\OUT.TXT' {a}"));
    ::chmod(image.c_str(), 0644);
    EXPECT_EQ(r.exitCode, 1);
    // The message about the missing permission is checked only when running as root. The
    // write-protect refusal below is checked in every case.
    if (::geteuid() == 0) {
        EXPECT_NE(r.output.find(image + " has no write permission: attached read-only"),
                  std::string::npos)
            << r.output;
    }
    EXPECT_NE(r.output.find("A: is write-protected"), std::string::npos) << r.output;
    EXPECT_EQ(Slurp(image), original);
}

TEST(SecondRun, APutOnAnImageInUseIsRefusedNamingTheHolder) {
    qbtest::Session s;
    std::string image = s.Path("a.img");
    ASSERT_EQ(qbtest::MkfsFat(image, 360).exitCode, 0);
    s.WriteFile("f.txt", "text");
    ASSERT_EQ(s.Command({"--put", s.Path("f.txt"), "A:\\F.TXT", image}).exitCode, 0);
    // A shared, non-blocking flock on the image stands for another program reading it.
    int fd = ::open(image.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);  // another program reads it
    qbtest::Result put = s.Command({"--put", s.Path("f.txt"), "A:\\G.TXT", image});
    EXPECT_EQ(put.exitCode, 1);
    // The refusal names the holder by process name and by this test process's id.
    EXPECT_EQ(put.errors, "quenbrix: " + image +
                              " is in use by another program (terminal_tests, process " +
                              std::to_string(::getpid()) + ")\n");
    // Reading beside another reader is no clash.
    qbtest::Result get = s.Command({"--get", "A:\\F.TXT", "-", image});
    EXPECT_EQ(get.exitCode, 0) << get.errors;
    EXPECT_EQ(get.output, "text");
    ::close(fd);
    // The refused put left no G.TXT behind.
    EXPECT_EQ(qbtest::Mdir(image).output.find("G        TXT"), std::string::npos);
}

// Two --put runs at once on one image: one of them writes its file whole,
// the other is refused; the image stays sound.
TEST(SecondRun, TwoPutsAtOnceNeverShareClusters) {
    qbtest::Session s;
    std::string image = s.Path("c.img");
    ASSERT_EQ(s.Command({"--new-image", image, "8M"}).exitCode, 0);
    std::string one(600000, '1'), two(600000, '2');
    s.WriteFile("one.bin", one);
    s.WriteFile("two.bin", two);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::string name = std::to_string(round);
        // Both puts start together in one shell, each with its errors folded into the output. wait
        // makes the shell return only when both have ended.
        qbtest::ToolResult r = qbtest::RunTool(
            {"sh", "-c",
             "Q='" QUENBRIX_BINARY "'; $Q --put '" + s.Path("one.bin") + "' 'C:\\ONE" + name +
                 ".BIN' '" + image + "' 2>&1 & $Q --put '" + s.Path("two.bin") + "' 'C:\\TWO" +
                 name + ".BIN' '" + image + "' 2>&1; wait"});
        // There is at most one line: the refusal of the run that lost the lock, or nothing when
        // both got through one after the other.
        EXPECT_LE(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        if (!r.output.empty()) {
            EXPECT_NE(r.output.find("is in use by another program"), std::string::npos);
        }
        // mtools reads the @@ suffix as a byte offset, and the volume starts 17 sectors of 512
        // bytes in, at byte 8704.
        std::string volume = image + "@@" + std::to_string(17 * 512);
        qbtest::ToolResult dir = qbtest::Mdir(volume);
        bool hasOne = dir.output.find("ONE" + name) != std::string::npos;
        bool hasTwo = dir.output.find("TWO" + name) != std::string::npos;
        // At least one of the two files is there, and each file that is present holds its full
        // 600000 bytes.
        EXPECT_TRUE(hasOne || hasTwo) << dir.output;
        if (hasOne) {
            EXPECT_EQ(qbtest::Mtype(volume, "::/ONE" + name + ".BIN").output, one);
        }
        if (hasTwo) {
            EXPECT_EQ(qbtest::Mtype(volume, "::/TWO" + name + ".BIN").output, two);
        }
    }
    std::string volume = s.Path("volume.img");
    // dd skips the same 17 sectors, copying the volume alone into a file that fsck.fat can check
    // after all four rounds.
    qbtest::RunTool({"dd", "if=" + image, "of=" + volume, "bs=512", "skip=17"});
    qbtest::ToolResult fsck = qbtest::FsckFat(volume);
    EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
}

}  // namespace
