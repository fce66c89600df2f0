/*
 * Replays a key script as the machine's keyboard and records its screens. Present only keeps a
 * view of the page, with the mode and cursor. The script's snapshots and swaps are carried out
 * when the program waits for the key that follows them, and Finish adds a last snapshot. Text
 * snapshots are written at once, pictures only by Close.
 */
#include "terminal/Headless.h"

#include "machine/Machine.h"
#include "terminal/Cp437.h"

namespace terminal {

using machine::KeyEvent;

namespace {
constexpr size_t kCells = 80 * 25;
}

Headless::Headless(std::vector<ScriptAction> script, std::ostream& out,
                   std::optional<PictureFormat> pictures)
    : script_(std::move(script)), out_(out) {
    if (pictures) pictures_.emplace(*pictures);
}

void Headless::Snap() {
    if (pictures_) pictures_->Add(page_, mode_, cursor_);
    else out_ << TextSnapshot(page_) << std::flush;
}

void Headless::Close() {
    if (closed_) return;
    closed_ = true;
    if (pictures_) out_ << pictures_->Document() << std::flush;
}

std::string Headless::TextSnapshot(std::span<const uint8_t> page) {
    std::string text;
    for (size_t cell = 0; cell < kCells; ++cell) {
        // Cells past the end of a short page show as blanks, and the final newline makes the empty
        // line.
        uint8_t ch = cell * 2 < page.size() ? page[cell * 2] : ' ';
        text += Cp437ToUtf8(ch);
        if (cell % 80 == 79) text += '\n';
    }
    text += '\n';
    return text;
}

std::string Headless::AttrSnapshot(std::span<const uint8_t> page) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (size_t cell = 0; cell < kCells; ++cell) {
        uint8_t attr = cell * 2 + 1 < page.size() ? page[cell * 2 + 1] : 0x07;
        text += kHex[attr >> 4];
        text += kHex[attr & 15];
        if (cell % 80 == 79) text += '\n';
    }
    text += '\n';
    return text;
}

std::optional<KeyEvent> Headless::RunUntil(size_t end) {
    while (next_ < end) {
        const ScriptAction& a = script_[next_++];
        switch (a.kind) {
            case ScriptAction::Kind::Snap: Snap(); break;
            case ScriptAction::Kind::SnapAttr:
                if (!pictures_) out_ << AttrSnapshot(page_) << std::flush;
                break;
            // A swap returns at once with next_ already past it, so the actions after it wait for
            // the next call.
            case ScriptAction::Kind::Swap: return a.key;
            case ScriptAction::Kind::Key: break;
        }
    }
    return std::nullopt;
}

KeyEvent Headless::NextKey() {
    size_t key = next_;
    while (key < script_.size() && script_[key].kind != ScriptAction::Kind::Key) ++key;
    // Everything before the next Key runs first, and a swap answers the wait instead of that key.
    // When no key is left, ScriptEnded is thrown after the trailing snapshots have run.
    if (auto swap = RunUntil(key)) return *swap;
    if (next_ >= script_.size()) throw machine::ScriptEnded{};
    return script_[next_++].key;
}

std::optional<KeyEvent> Headless::PollKey() {
    size_t key = next_;
    while (key < script_.size() && script_[key].kind != ScriptAction::Kind::Key) ++key;
    // Unless the next key is Early, a poll takes nothing, and the snapshots before that key still
    // wait for NextKey.
    if (key >= script_.size() || !script_[key].early) return std::nullopt;
    if (auto swap = RunUntil(key)) return *swap;
    return script_[next_++].key;
}

void Headless::Present(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) {
    // Only the view is kept, so a later Snap reads the bytes as they are at that time.
    page_ = page;
    mode_ = mode;
    cursor_ = cursor;
}

void Headless::Finish(std::span<const uint8_t> page, uint8_t mode, machine::CursorState cursor) {
    Present(page, mode, cursor);
    Snap();
}

}  // namespace terminal
