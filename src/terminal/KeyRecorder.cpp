#include "terminal/KeyRecorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "machine/HostFiles.h"
#include "terminal/Cp437.h"
#include "terminal/KeyScript.h"

namespace terminal {

using machine::KeyEvent;

namespace {
// A line is ended after a token once it is this long (a quoted text goes on).
constexpr size_t kLineLength = 72;
}  // namespace

KeyRecorder::KeyRecorder(machine::FrontEnd& inner, int fd, const std::vector<std::string>& heading)
    : inner_(inner), fd_(fd) {
    struct stat st {};
    seekable_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    for (const std::string& line : heading) {
        std::string comment = "# ";
        // A line break would end the comment and make the rest tokens.
        for (char c : line) comment += c == '\n' || c == '\r' ? ' ' : c;
        Write(comment + "\n");
    }
}

KeyEvent KeyRecorder::NextKey() {
    KeyEvent key = inner_.NextKey();
    Record(key, false);
    return key;
}

std::optional<KeyEvent> KeyRecorder::PollKey() {
    std::optional<KeyEvent> key = inner_.PollKey();
    if (key) Record(*key, true);
    return key;
}

void KeyRecorder::Present(std::span<const uint8_t> page, uint8_t mode,
                          machine::CursorState cursor) {
    inner_.Present(page, mode, cursor);
}

void KeyRecorder::Beep() { inner_.Beep(); }

void KeyRecorder::Finish(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) {
    inner_.Finish(page, mode, cursor);
}

int KeyRecorder::End() {
    EndLine();
    return error_;
}

void KeyRecorder::EndLine() {
    if (column_ > 0) Write("\n");
    column_ = 0;
    textOpen_ = false;
}

void KeyRecorder::Record(const KeyEvent& key, bool early) {
    if (auto code = TypedCharacter(key)) return Character(*code, early);
    std::optional<std::string> token = KeyToken(key);
    if (!token) {
        // Nothing replays this event; say so rather than drop it silently.
        char note[96];
        std::snprintf(note, sizeof note, "# a key no token stands for: %02X%02X shift %02X\n",
                      key.scan, key.ascii, key.shift);
        Write(std::string(column_ > 0 ? "\n" : "") + note);
        column_ = 0;
        textOpen_ = false;
        return;
    }
    Token(early ? "Early " + *token : *token);
    if (*token == "Enter") EndLine();
}

void KeyRecorder::Character(uint8_t code, bool early) {
    std::string text = code == '"' ? "\"\"" : Cp437ToUtf8(code);
    if (textOpen_ && seekable_ && !early && error_ == 0 &&
        ::lseek(fd_, -1, SEEK_CUR) != off_t(-1)) {
        // Over the closing quote: the text goes on.
        Write(text + "\"");
        ++column_;
        return;
    }
    Token((early ? "Early \"" : "\"") + text + "\"");
    // A key taken early stands alone: Early marks a whole quoted text.
    textOpen_ = !early;
}

void KeyRecorder::Token(const std::string& token) {
    if (column_ >= kLineLength) EndLine();
    Write(column_ > 0 ? " " + token : token);
    column_ += token.size() + (column_ > 0);
    textOpen_ = false;
}

void KeyRecorder::Write(std::string_view bytes) {
    if (error_ != 0) return;
    if (!machine::WriteAllTo(fd_, bytes.data(), bytes.size())) error_ = errno ? errno : EIO;
}

}  // namespace terminal
