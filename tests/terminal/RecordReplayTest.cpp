// A session typed into the real terminal front end (tmux, 80 x 25) and
// recorded with --record replays headless, on copies of the images as they
// were, to the same final screen.
#include <gtest/gtest.h>

#include "support/BaseImages.h"
#include "support/Session.h"
#include "terminal/Tmux.h"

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

TEST(RecordReplay, ATmuxSessionReplaysHeadlessToTheSameScreen) {
    qbtest::Session s;
    const qbtest::ImageRecipe a = qbtest::Formatted("", 360, {{"A.TXT", "in a\r\n"}});
    const qbtest::ImageRecipe b = qbtest::Formatted("", 720, {{"HELLO.TXT", "in b\r\n"}});
    for (const char* name : {"a.img", "a0.img"}) qbtest::WriteBaseImage(a, s.Path(name));
    for (const char* name : {"b.img", "b0.img"}) qbtest::WriteBaseImage(b, s.Path(name));

    qbtest::Tmux tmux(s);
    auto started = tmux.Start("LC_ALL=C.UTF-8",
                              "'" QUENBRIX_BINARY "' --record rec.keys --drive A=a.img,b.img");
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
