// A session typed into the real terminal front end (tmux, 80 x 25) and
// recorded with --record replays headless, on copies of the images as they
// were, to the same final screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/BaseImages.h"
#include "support/Session.h"

namespace {

std::vector<std::string> TrimmedRows(const std::string& text) {
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(start, end - start);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
        start = end + 1;
    }
    return rows;
}

// A tmux server of its own (its socket in the session directory) with one
// 80 x 25 window.
class Tmux {
public:
    explicit Tmux(const qbtest::Session& s) : socket_(s.Path("tmux.socket")) {}
    ~Tmux() { Run({"kill-server"}); }
    qbtest::ToolResult Run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"tmux", "-u", "-f", "/dev/null", "-S", socket_});
        return qbtest::RunTool(args);
    }
    std::string Screen() const { return Run({"capture-pane", "-p", "-t", "qb"}).output; }
    // Waits until the screen shows `text`; false after `seconds`.
    bool WaitFor(const std::string& text, int seconds = 20) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (Screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Keys(std::initializer_list<const char*> keys) const {
        for (const char* key : keys) {
            Run({"send-keys", "-t", "qb", key});
            // As a person types: the program has read the key before the next.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    void Type(const std::string& text) const {
        Run({"send-keys", "-t", "qb", "-l", text});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

private:
    std::string socket_;
};

TEST(RecordReplay, ATmuxSessionReplaysHeadlessToTheSameScreen) {
    qbtest::Session s;
    const qbtest::ImageRecipe a = qbtest::Formatted("", 360, {{"A.TXT", "in a\r\n"}});
    const qbtest::ImageRecipe b = qbtest::Formatted("", 720, {{"HELLO.TXT", "in b\r\n"}});
    for (const char* name : {"a.img", "a0.img"}) qbtest::WriteBaseImage(a, s.Path(name));
    for (const char* name : {"b.img", "b0.img"}) qbtest::WriteBaseImage(b, s.Path(name));

    Tmux tmux(s);
    const std::string command =
        "env HOME='" + s.dir().string() + "' XDG_DATA_HOME='" + s.Path("data") +
        "' LC_ALL=C.UTF-8 '" QUENBRIX_BINARY "' --record rec.keys --drive A=a.img,b.img; sleep 60";
    auto started = tmux.Run(
        {"new-session", "-d", "-s", "qb", "-x", "80", "-y", "25", "-c", s.dir().string(), command});
    ASSERT_EQ(started.exitCode, 0) << started.output;
    ASSERT_TRUE(tmux.WaitFor("End Quenbrix")) << tmux.Screen();
    tmux.Keys({"Down", "Up", "Enter"});
    ASSERT_TRUE(tmux.WaitFor("Enter Drive ID")) << tmux.Screen();
    // F11 puts the second diskette (b.img) into A: only the recording knows.
    // (A diskette without sub-directories is listed at once.)
    tmux.Keys({"F11", "Enter"});
    ASSERT_TRUE(tmux.WaitFor("entries listed")) << tmux.Screen();
    tmux.Keys({"F8"});
    ASSERT_TRUE(tmux.WaitFor("Directory List argument")) << tmux.Screen();
    tmux.Type("HEL*");
    tmux.Keys({"Enter"});
    tmux.Type("T*");
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("correct as entered")) << tmux.Screen();
    tmux.Type("y");
    ASSERT_TRUE(tmux.WaitFor("Path=A:\\HEL*.T*")) << tmux.Screen();
    const std::string live = tmux.Screen();
    ASSERT_NE(live.find("HELLO    TXT"), std::string::npos) << live;
    // The program is still running: what it recorded so far must be whole.
    tmux.Run({"kill-server"});

    const std::string script = s.ReadFile("rec.keys");
    EXPECT_NE(script.find("--headless --keys FILE --screen-out - --drive A=a.img,b.img"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("Swap:A"), std::string::npos) << script;
    s.WriteFile("rec.keys", script);
    auto replay = s.Run({"--drive", "A=a0.img,b0.img"}, script);
    ASSERT_EQ(replay.exitCode, 0) << replay.errors << script;
    std::vector<std::string> expected = TrimmedRows(live);
    std::vector<std::string> got;
    for (int row = 0; row < 25; ++row) got.push_back(replay.Last().Trimmed(row));
    expected.resize(25);
    EXPECT_EQ(got, expected) << "replayed:\n"
                             << replay.Last().ToString() << "live:\n"
                             << live << script;
}

}  // namespace
