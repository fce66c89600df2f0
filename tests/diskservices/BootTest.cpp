// The boot sector Format writes, run as a PC runs it: each formatted
// diskette booted in QEMU with SeaBIOS (no display; the text screen read
// from B800 through QEMU's monitor). A diskette without system files says
// so; a system diskette whose first system file is a probe program of
// these tests gets it started with the registers the boot program hands
// over; an unreadable root directory gives "Disk Boot Failure".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DisketteRuns.h"
#include "diskservices/Format.h"

namespace {

using namespace disketterun;
using Clock = std::chrono::steady_clock;

// The 25 rows of the text screen, as ASCII ('.' for anything else).
using Rows = std::vector<std::string>;

bool Contains(const Rows& rows, const std::string& text) {
    for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

std::string Show(const Rows& rows) {
    std::string all;
    for (const std::string& row : rows) all += row + "\n";
    return all;
}

// Boots `image` as drive A: and returns the screen as soon as it shows
// `until`, or as it is after 20 seconds.
Rows Boot(const std::string& image, const std::string& workDir, const std::string& until) {
    const std::string socketPath = workDir + "/monitor";
    const std::string screenPath = workDir + "/screen.bin";
    const pid_t pid = fork();
    if (pid == 0) {
        // In the work directory: the monitor reads a path beginning with
        // "/" as a division, so the screen file is named relative to it.
        if (chdir(workDir.c_str()) != 0) _exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string monitor = "unix:" + socketPath + ",server=on,wait=off";
        const std::string drive = "file=" + image + ",if=floppy,format=raw,snapshot=on";
        execlp("qemu-system-i386", "qemu-system-i386", "-nodefaults", "-vga", "std", "-display",
               "none", "-m", "4", "-monitor", monitor.c_str(), "-drive", drive.c_str(), "-boot",
               "a", static_cast<char*>(nullptr));
        _exit(127);
    }
    Rows rows;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int fd = -1;
    while (fd < 0 && Clock::now() < deadline) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Reads up to the monitor's next prompt.
    auto prompt = [&] {
        std::string reply;
        char buffer[512];
        while (reply.find("(qemu)") == std::string::npos) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            reply.append(buffer, size_t(n));
        }
    };
    // Sends a command and waits until it is done.
    auto command = [&](const std::string& line) {
        const std::string text = line + "\n";
        if (write(fd, text.data(), text.size()) == ssize_t(text.size())) prompt();
    };
    if (fd >= 0) {
        prompt();  // after the greeting
        while (Clock::now() < deadline) {
            unlink(screenPath.c_str());
            command("pmemsave 0xb8000 4000 screen.bin");
            const std::vector<uint8_t> cells = ReadBytes(screenPath);
            if (cells.size() == 4000) {
                rows.assign(25, std::string(80, ' '));
                for (size_t i = 0; i < 2000; ++i) {
                    const uint8_t c = cells[i * 2];
                    rows[i / 80][i % 80] = c >= 0x20 && c < 0x7F ? char(c) : c == 0 ? ' ' : '.';
                }
                if (Contains(rows, until)) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string quit = "quit\n";
        if (write(fd, quit.data(), quit.size()) < 0) kill(pid, SIGKILL);
        close(fd);
    } else {
        kill(pid, SIGKILL);
    }
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return rows;
}

struct BootCase {
    const char* format;
    const char* moves;  // to the format's choice
    bool threeInch;
    bool system;               // system files, the first one the probe
    uint16_t firstDataSector;  // where the probe goes
    bool breakRoot;            // the root directory's place made unreadable
    std::string expected;      // a row of the screen
    std::string next;          // the row after it, or ""
};

const char kNonSystem[] = "Non-System disk or disk error";
const char kReplace[] = "Replace and press any key when ready";

// Formats an image as the case says (through the program) and prepares it.
std::string MakeDiskette(const qbtest::Session& s, const BootCase& c, const std::string& probe) {
    const std::string image = NewImage(s, "boot.img", c.threeInch ? "1.44M" : "360K");
    std::vector<std::string> args{"--drive", "A=" + image};
    if (c.threeInch) args.insert(args.end(), {"--diskette-type", "3.5"});
    auto run = s.Run(args, std::string(kToFormat) + c.moves + " Enter Space Enter \"" +
                               (c.system ? "y" : "n") + "\"");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<uint8_t> bytes = ReadBytes(image);
    if (c.system) {
        // The first system file starts the data area: the probe replaces
        // its first bytes (the placeholder's text).
        const std::vector<uint8_t> program = ReadBytes(probe);
        std::copy(program.begin(), program.end(), bytes.begin() + c.firstDataSector * 512);
    }
    // The root directory's sector: a number no track has.
    if (c.breakRoot) bytes[quenbrix::BootProgram::kRootLocation + 2] = 30;
    WriteBytes(image, bytes);
    return image;
}

TEST(BootSector, BootsInAPcAsItShould) {
    const std::vector<BootCase> cases = {
        {"360K", "", false, false, 12, false, kNonSystem, kReplace},
        {"320K", "Down", false, false, 10, false, kNonSystem, kReplace},
        {"180K", "Down Down", false, false, 9, false, kNonSystem, kReplace},
        {"160K", "Down Down Down", false, false, 7, false, kNonSystem, kReplace},
        {"1.2M", "Down Down Down Down", false, false, 29, false, kNonSystem, kReplace},
        {"720K", "", true, false, 14, false, kNonSystem, kReplace},
        {"1.44M", "Down", true, false, 33, false, kNonSystem, kReplace},
        {"360K system", "", false, true, 12, false, "PROBE AX=0000 BX=000C CX=0002 DX=0000", ""},
        // Root directory and data on the second side, the FAT copies across it.
        {"1.44M system", "Down", true, true, 33, false, "PROBE AX=0000 BX=0021 CX=0002 DX=0000",
         ""},
        {"360K root unreadable", "", false, true, 12, true, "Disk Boot Failure", kReplace},
    };
    qbtest::Session tools;
    const std::string probe = tools.Path("probe.bin");
    auto nasm =
        qbtest::RunTool({"nasm", "-f", "bin", "-o", probe,
                         std::string(QUENBRIX_SOURCE_DIR) + "/tests/diskservices/BootProbe.asm"});
    ASSERT_EQ(nasm.exitCode, 0) << nasm.output;

    // Each case in its own session; the cases run side by side.
    std::vector<std::unique_ptr<qbtest::Session>> sessions;
    std::vector<std::future<Rows>> boots;
    for (const BootCase& c : cases) {
        sessions.push_back(std::make_unique<qbtest::Session>());
        const qbtest::Session* s = sessions.back().get();
        // The last line to appear, written out whole, ends the wait.
        const std::string last = c.next.empty() ? c.expected : c.next;
        boots.push_back(std::async(std::launch::async, [s, &c, &probe, last] {
            return Boot(MakeDiskette(*s, c, probe), s->dir().string(), last);
        }));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const BootCase& c = cases[i];
        SCOPED_TRACE(c.format);
        const Rows rows = boots[i].get();
        ASSERT_EQ(rows.size(), 25u) << "QEMU gave no screen";
        int row = -1;
        for (int r = 0; r < 25; ++r)
            if (rows[size_t(r)].rfind(c.expected, 0) == 0) row = r;
        ASSERT_GE(row, 0) << Show(rows);
        if (!c.next.empty()) {
            ASSERT_LT(row, 24);
            EXPECT_EQ(rows[size_t(row + 1)].rfind(c.next, 0), 0u) << Show(rows);
        }
    }
}

}  // namespace
