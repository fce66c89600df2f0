#pragma once
// The real terminal front end driven through tmux: a tmux server of its own
// (its socket in the session directory) with one window "qb" of the size a
// test asks for, keys typed into it and its screen read back. The command
// starts only once Start has begun copying everything it writes to the
// terminal (`Output`), so the copy holds the very first bytes.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Session.h"

namespace qbtest {

class Tmux {
public:
    explicit Tmux(const Session& s) : dir_(s.dir().string()), socket_(s.Path("tmux.socket")) {}
    ~Tmux() { Run({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    ToolResult Run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-u", "-f", "/dev/null", "-S", socket_});
        return RunTool(args);
    }

    // Runs the shell command `command` in the session directory in a
    // `columns` x `lines` window. HOME and XDG_DATA_HOME lie in the session
    // directory, a NO_COLOR of the caller's is not passed on, and
    // `environment` ("NAME=value ...") comes on top.
    ToolResult Start(const std::string& environment, const std::string& command, int columns = 80,
                     int lines = 25) {
        const std::string gate = dir_ + "/tmux.go";
        std::filesystem::remove(gate);
        const std::string line =
            "while [ ! -e tmux.go ]; do sleep 0.02; done; env -u NO_COLOR HOME='" + dir_ +
            "' XDG_DATA_HOME='" + dir_ + "/data' " + environment + " " + command + "; sleep 60";
        ToolResult started = Run({"new-session", "-d", "-s", "qb", "-x", std::to_string(columns),
                                  "-y", std::to_string(lines), "-c", dir_, line});
        if (started.exitCode != 0) return started;
        started = Run({"pipe-pane", "-t", "qb", "-o", "cat >> '" + dir_ + "/tmux.output'"});
        if (started.exitCode != 0) return started;
        // pipe-pane starts its command in the background: wait until it runs.
        for (int i = 0; i < 100 && !PipeRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WriteBytes(gate, {});
        return started;
    }

    // The screen as text, and with the attributes and character sets as
    // escape sequences (capture-pane -e: a line-drawing character of the
    // alternate set shows as its VT100 letter between SO and SI).
    std::string Screen() const { return Run({"capture-pane", "-p", "-t", "qb"}).output; }
    std::string ScreenWithEscapes() const {
        return Run({"capture-pane", "-p", "-e", "-t", "qb"}).output;
    }
    // Every byte the program wrote to the terminal so far.
    std::string Output() const {
        std::vector<uint8_t> bytes = ReadBytes(dir_ + "/tmux.output");
        return std::string(bytes.begin(), bytes.end());
    }

    // Waits until the screen shows `text`; false after `seconds`.
    bool WaitFor(const std::string& text, int seconds = 20) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (Screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // tmux key names ("Enter", "S-F1", "C-Left"), each read by the program
    // before the next is typed, as a person types.
    void Keys(std::initializer_list<const char*> keys, int pauseMs = 150) const {
        for (const char* key : keys) {
            Run({"send-keys", "-t", "qb", key});
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
    void Type(const std::string& text) const {
        Run({"send-keys", "-t", "qb", "-l", text});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

private:
    bool PipeRunning() const {
        return Run({"display-message", "-p", "-t", "qb", "#{pane_pipe}"}).output.find('1') !=
               std::string::npos;
    }

    std::string dir_;
    std::string socket_;
};

}  // namespace qbtest
