#pragma once
// One fuzzing run of the key-script reader over arbitrary text. A script
// that cannot be read must say so in one line; one that can be read must
// come back as the same keys when its keys are recorded (KeyRecorder, as
// --record writes them) and the recording is read again. A crash, a
// sanitizer report, an error of more than one line or a key that changes
// on the way round is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "machine/FrontEnd.h"
#include "terminal/KeyRecorder.h"
#include "terminal/KeyScript.h"

namespace keyscriptfuzz {

// Keys recorded per run: each is a write to the recording.
inline constexpr size_t kRecordedKeys = 256;

// Hands the recorder the script's keys: taken early ones through PollKey,
// the others through NextKey.
class ScriptKeys final : public machine::FrontEnd {
public:
    explicit ScriptKeys(std::deque<terminal::ScriptAction> keys) : keys_(std::move(keys)) {}
    machine::KeyEvent NextKey() override { return Take(); }
    std::optional<machine::KeyEvent> PollKey() override { return Take(); }
    void Present(std::span<const uint8_t>, uint8_t, machine::CursorState) override {}
    void Beep() override {}
    void Finish(std::span<const uint8_t>, uint8_t, machine::CursorState) override {}

private:
    machine::KeyEvent Take() {
        machine::KeyEvent key = keys_.front().key;
        keys_.pop_front();
        return key;
    }
    std::deque<terminal::ScriptAction> keys_;
};

// The recording: an anonymous file in memory, emptied for every run.
inline int RecordingFile() {
    static const int fd = [] {
        int made = ::memfd_create("keyscript-fuzz.keys", 0);
        if (made < 0) std::abort();
        return made;
    }();
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    return fd;
}

inline std::string ReadBack(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    off_t at = 0;
    while ((got = ::pread(fd, chunk, sizeof chunk, at)) > 0) {
        text.append(chunk, size_t(got));
        at += got;
    }
    return text;
}

inline bool SameKey(const machine::KeyEvent& a, const machine::KeyEvent& b) {
    return a.ascii == b.ascii && a.scan == b.scan && a.shift == b.shift && a.swap == b.swap;
}

inline void RunOne(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<terminal::ScriptAction> actions;
    try {
        actions = terminal::ParseKeyScript(text);
    } catch (const terminal::ScriptError& e) {
        std::string_view what = e.what();
        if (what.find_first_of("\r\n") != std::string_view::npos) std::abort();
        return;
    }

    std::deque<terminal::ScriptAction> keys;
    for (const auto& a : actions)
        if (a.kind == terminal::ScriptAction::Kind::Key && keys.size() < kRecordedKeys)
            keys.push_back(a);
    const std::vector<terminal::ScriptAction> typed(keys.begin(), keys.end());

    const int fd = RecordingFile();
    ScriptKeys inner(std::move(keys));
    terminal::KeyRecorder recorder(inner, fd, {"fuzz"});
    for (const auto& a : typed) {
        if (a.early) recorder.PollKey();
        else recorder.NextKey();
    }
    if (recorder.End() != 0) std::abort();

    std::vector<terminal::ScriptAction> again;
    try {
        again = terminal::ParseKeyScript(ReadBack(fd));
    } catch (const terminal::ScriptError&) {
        std::abort();  // a recording always reads back
    }
    if (again.size() != typed.size()) std::abort();
    for (size_t i = 0; i < typed.size(); ++i) {
        if (again[i].kind != terminal::ScriptAction::Kind::Key ||
            !SameKey(again[i].key, typed[i].key) || again[i].early != typed[i].early)
            std::abort();
    }
}

}  // namespace keyscriptfuzz
