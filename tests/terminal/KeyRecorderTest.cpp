// Recording typed keys as a key script: whatever the terminal hands the
// machine must come back, event for event, when the script is read again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <deque>

#include "machine/Keyboard.h"
#include "machine/Machine.h"
#include "platform/Machine.h"
#include "support/Session.h"
#include "terminal/Cp437.h"
#include "terminal/KeyRecorder.h"
#include "terminal/KeyScript.h"

namespace {

using machine::KeyEvent;
using terminal::ScriptAction;
namespace kb = machine::keyboard;

// Builds a plain key event whose fourth field, the swap letter, is zero; the shift state defaults
// to none.
KeyEvent Key(uint8_t ascii, uint8_t scan, uint8_t shift = 0) {
    return KeyEvent{ascii, scan, shift, 0};
}

// Prints every field in hex for failure messages; a zero swap shows as '-', otherwise as its drive
// letter.
std::string Describe(const KeyEvent& e) {
    char text[64];
    std::snprintf(text, sizeof text, "ascii %02X scan %02X shift %02X swap %c", e.ascii, e.scan,
                  e.shift, e.swap ? e.swap : '-');
    return text;
}

// Compares all four fields, so a swap event matches only a swap of the same letter.
bool Same(const KeyEvent& a, const KeyEvent& b) {
    return a.ascii == b.ascii && a.scan == b.scan && a.shift == b.shift && a.swap == b.swap;
}

// Every key event the terminal front end hands over: typed characters (code
// page 437 from Unicode, control characters from Ctrl), Esc followed by a
// key (Alt), the function and cursor keys with their shift states, and the
// diskette swaps.
std::vector<KeyEvent> TerminalEvents() {
    std::vector<KeyEvent> events;
    for (int c = 0; c < 256; ++c) events.push_back(kb::ForCharacter(uint8_t(c)));
    // Lowering first gives 'A' and 'a' the same scan code, so upper and lower case add the same
    // Alt event twice; characters without a scan code get no Alt form.
    for (int c = 0; c < 128; ++c) {
        KeyEvent e = kb::ForCharacter(uint8_t(std::tolower(c)));
        if (e.scan != 0) events.push_back(Key(0, e.scan, platform::kAlt));
    }
    for (uint8_t scan : {kb::kUp, kb::kDown, kb::kLeft, kb::kRight, kb::kHome, kb::kEnd, kb::kPgUp,
                         kb::kPgDn, kb::kIns, kb::kDel})
        events.push_back(Key(0, scan));
    // Each n gives F(n+1) in four shift states from fixed bases; for n = 9 these are scan codes
    // 0x44 plain, 0x5D shifted, 0x67 with Ctrl and 0x71 with Alt.
    for (int n = 0; n < 10; ++n) {
        events.push_back(Key(0, uint8_t(0x3B + n)));
        events.push_back(Key(0, uint8_t(0x54 + n), platform::kLeftShift));
        events.push_back(Key(0, uint8_t(0x5E + n), platform::kCtrl));
        events.push_back(Key(0, uint8_t(0x68 + n), platform::kAlt));
    }
    for (uint8_t scan : {0x73, 0x74, 0x75, 0x76, 0x77, 0x84})
        events.push_back(Key(0, scan, platform::kCtrl));
    events.push_back(Key(0, kb::kTab, platform::kLeftShift));
    events.push_back(Key(0x1B, kb::kEsc, platform::kCtrl));  // F12
    events.push_back(Key(0, 0x46, platform::kCtrl));         // Ctrl+Break
    events.push_back(KeyEvent::Swap('A'));
    events.push_back(KeyEvent::Swap('B'));
    return events;
}

// Builds the script the recorder would write for one event: a typed character as quoted text, with
// a '"' doubled, so '"' becomes four quotes; anything else as its key token. Parsing must give
// back exactly one action equal to the event.
TEST(KeyTokens, EveryKeyOfTheTerminalReadsBackAsTheSameEvent) {
    for (const KeyEvent& e : TerminalEvents()) {
        std::string script;
        if (auto code = terminal::TypedCharacter(e)) {
            script =
                "\"" + (*code == '"' ? std::string("\"\"") : terminal::Cp437ToUtf8(*code)) + "\"";
        } else if (auto token = terminal::KeyToken(e)) {
            script = *token;
        } else {
            ADD_FAILURE() << "no token for " << Describe(e);
            // Skips to the next event so one failure does not hide the rest.
            continue;
        }
        std::vector<ScriptAction> actions;
        try {
            actions = terminal::ParseKeyScript(script);
        } catch (const terminal::ScriptError& error) {
            ADD_FAILURE() << script << ": " << error.what();
            continue;
        }
        ASSERT_EQ(actions.size(), 1u) << script;
        EXPECT_TRUE(Same(actions[0].key, e))
            << script << " gives " << Describe(actions[0].key) << ", recorded from " << Describe(e);
    }
}

// Hands over a list of key events, each to NextKey or (when marked) to
// PollKey, as a terminal would.
class FakeTerminal final : public machine::FrontEnd {
public:
    // `polled` marks a key that only PollKey may hand over; the rest go to NextKey.
    struct Press {
        KeyEvent key;
        bool polled = false;
    };
    explicit FakeTerminal(std::vector<Press> presses) : presses_(presses.begin(), presses.end()) {}
    // Throws ScriptEnded rather than skip ahead, so a caller asking in the wrong order cannot take
    // a polled key.
    KeyEvent NextKey() override {
        if (presses_.empty() || presses_.front().polled) throw machine::ScriptEnded{};
        KeyEvent k = presses_.front().key;
        presses_.pop_front();
        return k;
    }
    // Returns nothing when the next key is meant for NextKey, leaving it in place.
    std::optional<KeyEvent> PollKey() override {
        if (presses_.empty() || !presses_.front().polled) return std::nullopt;
        KeyEvent k = presses_.front().key;
        presses_.pop_front();
        return k;
    }
    void Present(std::span<const uint8_t>, uint8_t, machine::CursorState) override {}
    bool empty() const { return presses_.empty(); }

private:
    std::deque<Press> presses_;
};

// Each byte becomes one unpolled key press, taken as a code page 437 character.
std::vector<FakeTerminal::Press> Typing(const std::string& cp437) {
    std::vector<FakeTerminal::Press> presses;
    for (char c : cp437) presses.push_back({kb::ForCharacter(uint8_t(c))});
    return presses;
}

std::string ReadAll(const std::string& path) {
    const std::vector<uint8_t> bytes = qbtest::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A session: text with quotes and glyphs, named keys, a swap, keys taken
// by polls in the middle of typing.
std::vector<FakeTerminal::Press> Session() {
    // Holds doubled quotes, two bytes above 0x7F and characters such as '<' and '&'.
    std::vector<FakeTerminal::Press> presses = Typing("say \"hi\" \x82\xB3<&");
    presses.push_back({Key(0x0D, kb::kEnter)});
    presses.push_back({KeyEvent::Swap('A')});
    presses.push_back({Key(0, 0x1E, platform::kAlt)});
    auto more = Typing("ab");
    presses.insert(presses.end(), more.begin(), more.end());
    presses.push_back({kb::ForCharacter('c'), true});  // taken by a poll
    presses.push_back({Key(0x1B, kb::kEsc), true});
    presses.push_back({kb::ForCharacter('d')});
    presses.push_back({Key(0, 0x5E, platform::kCtrl)});
    presses.push_back({kb::ForCharacter(0x03)});                          // Ctrl+C
    for (int i = 0; i < 40; ++i) presses.push_back({Key(0, kb::kDown)});  // a long line
    return presses;
}

// Records `presses` into `fd`, checking after every key that what is in
// `path` so far is a whole script (when `path` is given).
void Record(const std::vector<FakeTerminal::Press>& presses, int fd, const std::string& path) {
    FakeTerminal fake(presses);
    // The second header line holds a newline and must come out as two '#' lines.
    terminal::KeyRecorder recorder(fake, fd, {"recorded by a test", "second\nline"});
    size_t taken = 0;
    // `presses[taken]` chooses the call that matches FakeTerminal's order; the wrong call would
    // end the script or come back empty.
    while (!fake.empty()) {
        if (presses[taken].polled) ASSERT_TRUE(recorder.PollKey());
        else recorder.NextKey();
        ++taken;
        if (!path.empty()) {
            auto actions = terminal::ParseKeyScript(ReadAll(path));  // throws if cut in the middle
            size_t keys = 0;
            // Snap actions are not keys; the count must equal the keys taken so far, so each key
            // must reach the file before the next is read.
            for (const auto& a : actions) keys += a.kind != ScriptAction::Kind::Snap;
            ASSERT_EQ(keys, taken) << ReadAll(path);
        }
    }
    EXPECT_EQ(recorder.End(), 0);
}

// Checks one action per press, in order, with its early flag and its swap kind matching the press.
void ExpectReplays(const std::string& script, const std::vector<FakeTerminal::Press>& presses) {
    std::vector<ScriptAction> actions = terminal::ParseKeyScript(script);
    ASSERT_EQ(actions.size(), presses.size()) << script;
    for (size_t i = 0; i < presses.size(); ++i) {
        EXPECT_TRUE(Same(actions[i].key, presses[i].key)) << i << ": " << Describe(actions[i].key);
        EXPECT_EQ(actions[i].early, presses[i].polled) << i;
        EXPECT_EQ(actions[i].kind == ScriptAction::Kind::Swap, presses[i].key.swap != 0) << i;
    }
}

TEST(KeyRecorder, AFileHoldsAWholeScriptAfterEveryKeyAndReplaysTheSession) {
    qbtest::Session s;
    const std::string path = s.Path("rec.keys");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const auto presses = Session();
    // Passing the path makes Record parse the file again after every key.
    Record(presses, fd, path);
    ::close(fd);
    const std::string script = ReadAll(path);
    ExpectReplays(script, presses);
    // rfind from position 0 tests only for a prefix; each header line becomes its own '#' line.
    EXPECT_EQ(script.rfind("# recorded by a test\n# second line\n", 0), 0u) << script;
    // Consecutive typed characters share one quoted text, with inner quotes doubled.
    EXPECT_NE(script.find("\"say \"\"hi\"\" \u00e9\u2502<&\" Enter\n"), std::string::npos)
        << "typed text is one quoted text; a line ends after Enter\n"
        << script;
    // Each polled key gets an Early in front, a named key such as Esc as well as text.
    EXPECT_NE(script.find("\"ab\" Early \"c\" Early Esc \"d\""), std::string::npos) << script;
    // Measures each line without its newline; the forty Downs must be split over several lines.
    for (size_t start = 0, end; (end = script.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 80u) << "lines are kept short";
}

TEST(KeyRecorder, APipeGetsTheSameKeys) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const auto presses = Session();
    // A pipe cannot be read back during recording, so the per-key check is skipped.
    Record(presses, fds[1], "");
    ::close(fds[1]);
    std::string script;
    char buffer[4096];
    // Reads until end of file, which comes only after the write end is closed above.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        script.append(buffer, size_t(n));
    ::close(fds[0]);
    ExpectReplays(script, presses);
}

}  // namespace
