#include "app/App.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string_view>

#include "app/ProgramRun.h"
#include "machine/Bios.h"
#include "machine/HostFiles.h"
#include "machine/ImageCommands.h"
#include "machine/Machine.h"
#include "machine/dos/Printer.h"
#include "machine/drives/Drives.h"
#include "platform/Machine.h"
#include "terminal/Headless.h"
#include "terminal/KeyRecorder.h"
#include "terminal/KeyScript.h"
#include "terminal/ScreenPicture.h"
#include "terminal/Terminal.h"

namespace app {

namespace {

// Exit status of a run stopped by --power-cut.
constexpr int kPowerCutExit = 3;
// A key script longer than this is refused, not read on and on.
constexpr size_t kKeyScriptLimit = size_t(4) << 20;

int Fail(int code, const std::string& message) {
    std::cerr << "quenbrix: " << message << "\n";
    return code;
}

void PrintNotices(const std::vector<std::string>& notices) {
    for (const std::string& line : notices) std::cerr << "quenbrix: " << line << "\n";
}

int PowerCutExit(const machine::PowerCut& cut) {
    return Fail(kPowerCutExit,
                "power cut after " + std::to_string(cut.writes) + " sector writes (--power-cut)");
}

// A closed standard stream would hand its number to the next file opened:
// a closed standard output would then carry the snapshots into an image.
// Each closed one gets /dev/null. Returns true when standard output was
// closed.
bool GuardStandardStreams() {
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputClosed = true;
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return outputClosed;
}

// Snapshots written straight to a file descriptor, so that a failed write
// shows as a failed stream.
class FdBuffer final : public std::streambuf {
public:
    explicit FdBuffer(int fd) : fd_(fd) {}
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        char ch = char(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (error_ == 0 && !machine::WriteAllTo(fd_, s, size_t(n))) error_ = errno ? errno : EIO;
        return error_ == 0 ? n : 0;
    }

private:
    int fd_;
    int error_ = 0;
};

// Reads the key script: "-" (standard input) or any file that can be read
// (a regular file, a pipe, a process substitution such as <(...), a
// device), at most kKeyScriptLimit bytes. A named pipe is waited on until
// its writer comes, as any reader of one does. False with one line in
// `error`.
bool ReadKeyScript(const std::string& path, std::string& text, std::string& error) {
    int fd = STDIN_FILENO;
    if (path != "-") {
        fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot read the key script " + path + ": " + std::strerror(errno);
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            error = "the key script " + path + " is a directory";
            return false;
        }
        // A regular file too long is refused before it is read.
        if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > kKeyScriptLimit) {
            ::close(fd);
            error = "the key script " + path + " is " + std::to_string(st.st_size) +
                    " bytes; a key script is at most " + std::to_string(kKeyScriptLimit);
            return false;
        }
    }
    text.clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read the key script " + path + ": " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        text.append(chunk, size_t(n));
        if (text.size() > kKeyScriptLimit) {
            error = "the key script " + path + " is longer than " +
                    std::to_string(kKeyScriptLimit) + " bytes, the most a key script may have";
            break;
        }
    }
    if (fd != STDIN_FILENO) ::close(fd);
    return error.empty();
}

int RunImageCommands(const Options& o, bool outputClosed) {
    std::string error;
    // Every output is checked before any command runs.
    std::set<machine::FileIdentity> images = machine::ImageIdentities(o.config);
    for (const ImageCommand& c : o.imageCommands) {
        if (c.kind != ImageCommand::Kind::Get) continue;
        if (c.second == "-" && outputClosed) return Fail(1, "--get -: standard output is closed");
        std::string why = machine::CheckOutput("--get", c.second, images, true);
        if (!why.empty()) return Fail(1, why);
    }
    if (!o.newImageFile.empty()) {
        int code = machine::NewImage(o.newImageFile, o.newImageSize, o.force, error, o.newImageFat);
        if (code != 0) return Fail(code, error);
    }
    for (const ImageCommand& c : o.imageCommands) {
        int code = 0;
        std::vector<std::string> notices;
        try {
            switch (c.kind) {
                case ImageCommand::Kind::Put:
                    code = machine::PutFile(o.config, c.first, c.second, error, &notices);
                    break;
                case ImageCommand::Kind::Get:
                    code = machine::GetFile(o.config, c.first, c.second, error, &notices);
                    break;
                case ImageCommand::Kind::MakeDirectory:
                    code = machine::MakeDirectory(o.config, c.first, error, &notices);
                    break;
            }
        } catch (const machine::PowerCut& cut) {
            PrintNotices(notices);
            return PowerCutExit(cut);
        }
        PrintNotices(notices);
        if (code != 0) return Fail(code, error);
    }
    return 0;
}

// A run that ended: what the printer file and the snapshots met on the host
// decides the exit status when the program itself ended well.
int Ended(machine::Machine& pc, int code) {
    std::string printer = pc.printer().Finish();
    if (!printer.empty()) return Fail(1, "the printer file could not be written: " + printer);
    return code;
}

// What interrupted --put runs left on the drives that may be written goes
// before the run starts (one line on stderr each); false when the power was
// cut meanwhile, with `code` the exit status.
bool RemovePutLeftovers(machine::Machine& pc, int& code) {
    try {
        PrintNotices(machine::RemovePutLeftovers(pc));
    } catch (const machine::PowerCut& cut) {
        code = PowerCutExit(cut);
        return false;
    }
    return true;
}

int RunHeadless(const Options& options, const machine::Config& config,
                std::vector<terminal::ScriptAction> script) {
    machine::Machine pc(config);
    PrintNotices(pc.drives().notices());
    if (int code = 0; !RemovePutLeftovers(pc, code)) return code;
    // The snapshots are opened only now that the run has started, so a run
    // that could not start leaves an earlier file as it was.
    int fd = STDOUT_FILENO;
    if (options.screenOut != "-") {
        fd = machine::OpenOutput(options.screenOut, false);
        if (fd < 0)
            return Fail(1, "--screen-out " + options.screenOut + ": " + std::strerror(errno));
    }
    FdBuffer buffer(fd);
    std::ostream out(&buffer);
    std::optional<terminal::PictureFormat> pictures;
    if (options.screenOut != "-") pictures = terminal::PictureFormatOf(options.screenOut);
    terminal::Headless headless(std::move(script), out, pictures);
    pc.AttachFrontEnd(&headless);
    int code = 0;
    std::vector<std::string> unsaved;
    try {
        code = Ended(pc, RunProgram(pc, headless, unsaved));
    } catch (const machine::PowerCut& cut) {
        code = PowerCutExit(cut);
    }
    PrintNotices(unsaved);
    pc.AttachFrontEnd(nullptr);
    headless.Close();
    int error = buffer.error();
    if (fd != STDOUT_FILENO && ::close(fd) != 0 && error == 0) error = errno;
    if (error != 0)
        return Fail(1, "--screen-out " + options.screenOut +
                           ": the snapshots could not be written: " + std::strerror(error));
    return code;
}

// A word of a command line as a shell reads it back.
std::string ShellWord(const std::string& word) {
    bool plain = !word.empty();
    for (char c : word)
        if (!std::isalnum(uint8_t(c)) &&
            std::string_view("_-./:=,+%@").find(c) == std::string_view::npos)
            plain = false;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The comment at the head of a recording: how to replay it.
std::vector<std::string> RecordingHeading(const Options& options) {
    std::string replay = "quenbrix --headless --keys FILE --screen-out -";
    const std::vector<std::string>& args = options.arguments;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--record") {
            ++i;  // and its file
            continue;
        }
        if (args[i].rfind("--record=", 0) == 0) continue;
        replay += " " + ShellWord(args[i]);
    }
    std::vector<std::string> heading = {
        "Keys typed in Quenbrix, recorded with --record. To replay them on copies of",
        "the images as they were when the recording began:", "  " + replay};
    if (!options.anyDrive()) heading.push_back("(recorded on the demo disks)");
    return heading;
}

int RunInTerminal(const Options& options, const machine::Config& config) {
    std::string error;
    machine::Machine pc(config);
    PrintNotices(pc.drives().notices());
    if (int code = 0; !RemovePutLeftovers(pc, code)) return code;
    std::unique_ptr<terminal::Terminal> screen = terminal::Terminal::Open(error);
    if (!screen) return Fail(1, error);
    // The recording is opened only now that the run has started, like the
    // snapshots of a headless run.
    int recordFd = -1;
    std::optional<terminal::KeyRecorder> recorder;
    machine::FrontEnd* frontEnd = screen.get();
    if (!options.recordPath.empty()) {
        recordFd = machine::OpenOutput(options.recordPath, false);
        if (recordFd < 0) {
            int saved = errno;
            screen.reset();
            return Fail(1, "--record " + options.recordPath + ": " + std::strerror(saved));
        }
        recorder.emplace(*screen, recordFd, RecordingHeading(options));
        frontEnd = &*recorder;
    }
    pc.AttachFrontEnd(frontEnd);
    int code = 0;
    std::optional<machine::PowerCut> cut;
    std::vector<std::string> unsaved;
    try {
        code = RunProgram(pc, *frontEnd, unsaved);
    } catch (const machine::PowerCut& stop) {
        cut = stop;
    }
    pc.AttachFrontEnd(nullptr);
    screen.reset();  // gives the terminal back before anything is printed
    PrintNotices(unsaved);
    if (cut) code = PowerCutExit(*cut);
    if (recorder) {
        int recordError = recorder->End();
        if (::close(recordFd) != 0 && recordError == 0) recordError = errno;
        if (recordError != 0)
            return Fail(1, "--record " + options.recordPath +
                               ": the keys could not be written: " + std::strerror(recordError));
    }
    return cut ? code : Ended(pc, code);
}

}  // namespace

int Run(const Options& options) {
    bool outputClosed = GuardStandardStreams();
    if (!options.newImageFile.empty() || !options.imageCommands.empty())
        return RunImageCommands(options, outputClosed);

    machine::Config config = options.config;

    // A malformed script is refused before anything else happens.
    std::vector<terminal::ScriptAction> script;
    if (options.headless && !options.keysPath.empty()) {
        std::string text, error;
        if (!ReadKeyScript(options.keysPath, text, error)) return Fail(2, error);
        try {
            script = terminal::ParseKeyScript(text);
        } catch (const terminal::ScriptError& e) {
            return Fail(2, e.what());
        }
    }

    if (!options.anyDrive()) {
        std::string error;
        std::vector<std::string> demo = machine::EnsureDemoDisks(error);
        if (demo.empty()) return Fail(1, "cannot make the demo disks: " + error);
        config.images = demo;
    }

    // Outputs that would overwrite an image, or write where no file is
    // meant, are refused before the run.
    std::set<machine::FileIdentity> images = machine::ImageIdentities(config);
    if (options.headless) {
        if (options.screenOut == "-" && outputClosed)
            return Fail(1, "--screen-out -: standard output is closed");
        std::string why = machine::CheckOutput("--screen-out", options.screenOut, images, true);
        if (!why.empty()) return Fail(1, why);
    }
    if (std::string why = machine::CheckOutput("--printer", config.printerPath, images, false);
        !why.empty())
        return Fail(1, why);
    if (!options.recordPath.empty()) {
        // Standard output shows the screen.
        if (options.recordPath == "-")
            return Fail(1, "--record -: the terminal shows the screen; name a file");
        std::string why = machine::CheckOutput("--record", options.recordPath, images, false);
        if (!why.empty()) return Fail(1, why);
    }

    try {
        if (options.headless) return RunHeadless(options, config, std::move(script));
        return RunInTerminal(options, config);
    } catch (const machine::DamagedImage& e) {
        return Fail(2, e.what());
    } catch (const std::exception& e) {
        return Fail(1, e.what());
    }
}

}  // namespace app
