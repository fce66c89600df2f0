/*
 * Turns key-script text into actions, and key events back into tokens for a recorder. One table of
 * named keys, built on first use, serves both ways. Parsing uses a hash map by name, naming scans
 * the table in order, so where two names give the same event the earlier name is written.
 * ScriptParser walks the text once, counting lines for its error messages and carrying a pending
 * Early until the key or quoted text it marks.
 */
#include "terminal/KeyScript.h"

#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "machine/Keyboard.h"
#include "platform/Machine.h"
#include "terminal/Cp437.h"

namespace terminal {

using machine::KeyEvent;

namespace {

using platform::kAlt;
using platform::kCtrl;
using platform::kLeftShift;

KeyEvent Pair(uint8_t ascii, uint8_t scan, uint8_t shift = 0) {
    return KeyEvent{ascii, scan, shift, 0};
}

// Every named key token with the key event it stands for, in the order in
// which a recorder prefers them when two names give the same event.
std::vector<std::pair<std::string, KeyEvent>> MakeNamedKeys() {
    // Ctrl+C is listed here and again among the generated Ctrl letters below; this earlier entry
    // is the one a script's Ctrl+C types, because the map keeps the first.
    std::vector<std::pair<std::string, KeyEvent>> keys = {
        {"Enter", Pair(0x0D, 0x1C)},
        {"Esc", Pair(0x1B, 0x01)},
        {"Tab", Pair(0x09, 0x0F)},
        {"Backspace", Pair(0x08, 0x0E)},
        {"Space", Pair(0x20, 0x39)},
        {"Up", Pair(0, 0x48)},
        {"Down", Pair(0, 0x50)},
        {"Left", Pair(0, 0x4B)},
        {"Right", Pair(0, 0x4D)},
        {"Home", Pair(0, 0x47)},
        {"End", Pair(0, 0x4F)},
        {"PgUp", Pair(0, 0x49)},
        {"PgDn", Pair(0, 0x51)},
        {"Ins", Pair(0, 0x52)},
        {"Del", Pair(0, 0x53)},
        {"Ctrl+Esc", Pair(0x1B, 0x01, kCtrl)},
        {"Ctrl+C", Pair(0x03, 0x2E, kCtrl)},
        {"Ctrl+Break", Pair(0x00, 0x46, kCtrl)},
        {"Shift+Tab", Pair(0, 0x0F, kLeftShift)},
        {"Ctrl+Left", Pair(0, 0x73, kCtrl)},
        {"Ctrl+Right", Pair(0, 0x74, kCtrl)},
        {"Ctrl+End", Pair(0, 0x75, kCtrl)},
        {"Ctrl+PgDn", Pair(0, 0x76, kCtrl)},
        {"Ctrl+Home", Pair(0, 0x77, kCtrl)},
        {"Ctrl+PgUp", Pair(0, 0x84, kCtrl)},
    };
    // Scan codes run in blocks of ten: F5 is 3Bh+4 = 3Fh, Shift+F5 58h, Ctrl+F5 62h, Alt+F5 6Ch.
    for (int n = 1; n <= 10; ++n) {
        std::string f = "F" + std::to_string(n);
        keys.push_back({f, Pair(0, uint8_t(0x3B + n - 1))});
        keys.push_back({"Shift+" + f, Pair(0, uint8_t(0x54 + n - 1), kLeftShift)});
        keys.push_back({"Ctrl+" + f, Pair(0, uint8_t(0x5E + n - 1), kCtrl)});
        keys.push_back({"Alt+" + f, Pair(0, uint8_t(0x68 + n - 1), kAlt)});
    }
    // Ctrl with a letter or one of @ [ \ ] ^ _ types the control character
    // (Ctrl+[ is Esc, Ctrl+H Backspace, Ctrl+I Tab, Ctrl+M Enter).
    for (char c : std::string("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"))
        keys.push_back(
            {std::string("Ctrl+") + c, machine::keyboard::ForCharacter(uint8_t(c & 0x1F))});
    // Alt with a key of the main block: the key's scan code, no character.
    for (char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789-=[];'`\\,./*+"))
        keys.push_back({std::string("Alt+") + char(std::toupper(uint8_t(c))),
                        Pair(0, machine::keyboard::ForCharacter(uint8_t(c)).scan, kAlt)});
    // Relies on the first five entries of the list above being Enter, Esc, Tab, Backspace and
    // Space, in that order; Alt+Enter, for example, is scan 1Ch with Alt and no character.
    for (size_t i = 0; i < 5; ++i)  // Enter Esc Tab Backspace Space
        keys.push_back({"Alt+" + keys[i].first, Pair(0, keys[i].second.scan, kAlt)});
    return keys;
}

const std::vector<std::pair<std::string, KeyEvent>>& NamedKeys() {
    static const auto keys = MakeNamedKeys();
    return keys;
}

// The same, by name (scripts may hold millions of tokens).
const std::unordered_map<std::string_view, KeyEvent>& KeysByName() {
    static const auto byName = [] {
        std::unordered_map<std::string_view, KeyEvent> map;
        // The keys are views into NamedKeys' strings, which stay valid because that vector is
        // static and never changed; emplace keeps the first entry of a repeated name.
        for (const auto& [name, event] : NamedKeys()) map.emplace(name, event);
        return map;
    }();
    return byName;
}

bool SameKey(const KeyEvent& a, const KeyEvent& b) {
    // All four fields must match, so an event that differs only in its shift state gets no name.
    return a.ascii == b.ascii && a.scan == b.scan && a.shift == b.shift && a.swap == b.swap;
}

}  // namespace

std::optional<KeyEvent> NamedKey(std::string_view token) {
    auto found = KeysByName().find(token);
    if (found == KeysByName().end()) return std::nullopt;
    return found->second;
}

std::optional<uint8_t> TypedCharacter(const KeyEvent& key) {
    // Only a printable code typed exactly as ForCharacter types it counts. Enter (0Dh) is below
    // 20h and goes to KeyToken, as does an event with extra shift bits or another scan code.
    if (key.swap || key.ascii < 0x20 || !SameKey(key, machine::keyboard::ForCharacter(key.ascii)))
        return std::nullopt;
    return key.ascii;
}

std::optional<std::string> KeyToken(const KeyEvent& key) {
    if (key.swap == 'A' || key.swap == 'B') return std::string("Swap:") + key.swap;
    // Any other swap letter has no token.
    if (key.swap) return std::nullopt;
    for (const auto& [name, event] : NamedKeys())
        if (SameKey(key, event)) return name;
    return std::nullopt;
}

std::string QuoteToken(std::string_view token) {
    constexpr size_t kShown = 40;
    std::string shown = "\"";
    size_t pos = 0, characters = 0;
    // A 50-character word shows its first 40 characters and then "...".
    while (pos < token.size() && characters < kShown) {
        size_t at = pos;
        auto ch = DecodeUtf8(token, pos);
        char escaped[8];
        if (!ch) {
            // Restarts one byte after the bad one, whatever DecodeUtf8 consumed, so each byte of a
            // broken sequence shows as its own \xNN.
            pos = at + 1;
            std::snprintf(escaped, sizeof escaped, "\\x%02X", uint8_t(token[at]));
            shown += escaped;
        } else if (*ch < 0x20 || *ch == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(*ch));
            shown += escaped;
        } else {
            shown.append(token.substr(at, pos - at));
        }
        ++characters;
    }
    if (pos < token.size()) shown += "...";
    return shown + "\"";
}

namespace {

// Reads a key script token by token into its actions.
class ScriptParser {
public:
    explicit ScriptParser(std::string_view text) : text_(text) {}

    std::vector<ScriptAction> Parse() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // Only LF counts lines; outside a quoted text a CR is skipped as a blank.
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(uint8_t(c))) {
                ++pos_;
            } else if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else if (c == '"') {
                QuotedText();
            } else {
                // Token always consumes at least one byte here, since blanks, '#' and '"' are
                // handled above, so the loop advances.
                Token();
            }
        }
        // A trailing Early is reported at the line where it was written, not at the last line.
        if (early_) {
            line_ = earlyLine_;
            Fail("\"Early\" must be followed by a key");
        }
        return std::move(actions_);
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw ScriptError("key script line " + std::to_string(line_) + ": " + what);
    }

    void AddKey(KeyEvent key) {
        ScriptAction a;
        a.kind = ScriptAction::Kind::Key;
        a.key = key;
        // early_ is not cleared here: every key of a quoted text gets the same Early mark, and the
        // caller clears the flag after the whole token.
        a.early = early_;
        a.line = line_;
        actions_.push_back(a);
    }

    // A quoted text from its opening quote: each character typed as its
    // key, "" for a quote; it ends on its own line.
    void QuotedText() {
        const int startLine = line_;
        const size_t keysBefore = actions_.size();
        ++pos_;
        bool closed = false;
        while (pos_ < text_.size()) {
            if (text_[pos_] == '"') {
                // A doubled quote types one quote: "a""b" types a, " and b.
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
                    AddKey(machine::keyboard::ForCharacter('"'));
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                closed = true;
                break;
            }
            // A CR ends the line too, so in a CRLF file the text must close before it.
            if (text_[pos_] == '\n' || text_[pos_] == '\r')
                Fail("a quoted text is not closed on its line");
            QuotedCharacter();
        }
        if (!closed) {
            line_ = startLine;
            Fail("a quoted text is not closed");
        }
        // An empty text ("") types nothing, which after Early leaves Early without a key.
        if (early_ && actions_.size() == keysBefore) Fail("\"Early\" must be followed by a key");
        early_ = false;
    }

    // One UTF-8 character of a quoted text, typed as its code page 437 key.
    void QuotedCharacter() {
        const size_t at = pos_;
        auto ch = DecodeUtf8(text_, pos_);
        if (!ch) Fail("the quoted text is not valid UTF-8");
        auto code = UnicodeToCp437(*ch);
        if (!code) {
            std::string message = "\"";
            message.append(text_.substr(at, pos_ - at));
            message += "\" in quoted text has no code page 437 character";
            Fail(message);
        }
        AddKey(machine::keyboard::ForCharacter(*code));
    }

    // A word up to a blank, a quote or a comment: Early, a snapshot, a swap
    // or a named key.
    void Token() {
        const size_t start = pos_;
        // Stops at '#' and '"' as well, so Enter#note is Enter followed by a comment, and
        // Early"ab" marks the whole text.
        while (pos_ < text_.size() && !std::isspace(uint8_t(text_[pos_])) && text_[pos_] != '"' &&
               text_[pos_] != '#')
            ++pos_;
        const std::string_view token = text_.substr(start, pos_ - start);
        if (token == "Early") {
            if (early_) Fail("\"Early\" must be followed by a key");
            early_ = true;
            earlyLine_ = line_;
            return;
        }
        // Only words starting with Swap: go to Command, which rejects any other suffix with a
        // hint; a misspelt Snap is reported as an unknown token.
        if (token == "Snap" || token == "SnapAttr" || token.substr(0, 5) == "Swap:") {
            Command(token);
            return;
        }
        auto key = NamedKey(token);
        if (!key) Fail("unknown token " + QuoteToken(token));
        AddKey(*key);
        early_ = false;
    }

    // Snap, SnapAttr, Swap:A or Swap:B.
    void Command(std::string_view token) {
        if (early_) Fail("\"Early\" must be followed by a key, not " + QuoteToken(token));
        ScriptAction a;
        a.line = line_;
        if (token == "Snap") {
            a.kind = ScriptAction::Kind::Snap;
        } else if (token == "SnapAttr") {
            a.kind = ScriptAction::Kind::SnapAttr;
        } else {
            if (token != "Swap:A" && token != "Swap:B")
                Fail("unknown token " + QuoteToken(token) + " (Swap:A or Swap:B)");
            a.kind = ScriptAction::Kind::Swap;
            // token[5] is the letter after "Swap:", checked to be A or B just above.
            a.key = KeyEvent::Swap(token[5]);
        }
        actions_.push_back(a);
    }

    std::string_view text_;
    size_t pos_ = 0;
    // Lines are counted from 1.
    int line_ = 1;
    bool early_ = false;  // the next key is typed early
    int earlyLine_ = 0;   // the line of that "Early"
    std::vector<ScriptAction> actions_;
};

}  // namespace

std::vector<ScriptAction> ParseKeyScript(std::string_view text) {
    // A byte-order mark that an editor put in front is not a token.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return ScriptParser(text).Parse();
}

}  // namespace terminal
