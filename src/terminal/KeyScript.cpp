#include "terminal/KeyScript.h"

#include <cctype>
#include <cstdio>

#include "machine/Keyboard.h"
#include "platform/Machine.h"
#include "terminal/Cp437.h"

namespace terminal {

using machine::KeyEvent;

std::optional<KeyEvent> NamedKey(std::string_view token) {
    struct Named {
        std::string_view name;
        uint8_t ascii, scan, shift;
    };
    static const Named kKeys[] = {
        {"Enter", 0x0D, 0x1C, 0},
        {"Esc", 0x1B, 0x01, 0},
        {"Tab", 0x09, 0x0F, 0},
        {"Backspace", 0x08, 0x0E, 0},
        {"Space", 0x20, 0x39, 0},
        {"Up", 0, 0x48, 0},
        {"Down", 0, 0x50, 0},
        {"Left", 0, 0x4B, 0},
        {"Right", 0, 0x4D, 0},
        {"Home", 0, 0x47, 0},
        {"End", 0, 0x4F, 0},
        {"PgUp", 0, 0x49, 0},
        {"PgDn", 0, 0x51, 0},
        {"Ins", 0, 0x52, 0},
        {"Del", 0, 0x53, 0},
        {"Ctrl+Esc", 0x1B, 0x01, platform::kCtrl},
        {"Ctrl+C", 0x03, 0x2E, platform::kCtrl},
        {"Ctrl+Break", 0x00, 0x46, platform::kCtrl},
    };
    for (const auto& k : kKeys)
        if (token == k.name) return KeyEvent{k.ascii, k.scan, k.shift, 0};
    bool ctrl = false;
    std::string_view rest = token;
    if (rest.substr(0, 5) == "Ctrl+") {
        ctrl = true;
        rest.remove_prefix(5);
    }
    if (rest.size() >= 2 && rest.size() <= 3 && rest[0] == 'F') {
        int n = 0;
        for (char c : rest.substr(1)) {
            if (!std::isdigit(uint8_t(c))) return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (rest[1] == '0' || n < 1 || n > 10) return std::nullopt;
        uint8_t scan = uint8_t(ctrl ? 0x5E + n - 1 : 0x3B + n - 1);
        return KeyEvent{0, scan, uint8_t(ctrl ? platform::kCtrl : 0), 0};
    }
    return std::nullopt;
}

std::string QuoteToken(std::string_view token) {
    constexpr size_t kShown = 40;
    std::string shown = "\"";
    size_t pos = 0, characters = 0;
    while (pos < token.size() && characters < kShown) {
        size_t at = pos;
        auto ch = DecodeUtf8(token, pos);
        char escaped[8];
        if (!ch) {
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

std::vector<ScriptAction> ParseKeyScript(std::string_view text) {
    std::vector<ScriptAction> actions;
    // A byte-order mark that an editor put in front is not a token.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t pos = 0;
    int line = 1;
    bool early = false;
    int earlyLine = 0;
    auto fail = [&](const std::string& what) {
        throw ScriptError("key script line " + std::to_string(line) + ": " + what);
    };
    auto addKey = [&](KeyEvent key) {
        ScriptAction a;
        a.kind = ScriptAction::Kind::Key;
        a.key = key;
        a.early = early;
        a.line = line;
        actions.push_back(a);
    };
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '\n') {
            ++line;
            ++pos;
            continue;
        }
        if (std::isspace(uint8_t(c))) {
            ++pos;
            continue;
        }
        if (c == '#') {
            while (pos < text.size() && text[pos] != '\n') ++pos;
            continue;
        }
        if (c == '"') {
            int startLine = line;
            size_t keysBefore = actions.size();
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                if (text[pos] == '"') {
                    if (pos + 1 < text.size() && text[pos + 1] == '"') {
                        addKey(machine::keyboard::ForCharacter('"'));
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                if (text[pos] == '\n' || text[pos] == '\r')
                    fail("a quoted text is not closed on its line");
                size_t at = pos;
                auto ch = DecodeUtf8(text, pos);
                if (!ch) fail("the quoted text is not valid UTF-8");
                auto code = UnicodeToCp437(*ch);
                if (!code) {
                    std::string message = "\"";
                    message.append(text.substr(at, pos - at));
                    message += "\" in quoted text has no code page 437 character";
                    fail(message);
                }
                addKey(machine::keyboard::ForCharacter(*code));
            }
            if (!closed) {
                line = startLine;
                fail("a quoted text is not closed");
            }
            if (early && actions.size() == keysBefore) fail("\"Early\" must be followed by a key");
            early = false;
            continue;
        }
        size_t start = pos;
        while (pos < text.size() && !std::isspace(uint8_t(text[pos])) && text[pos] != '"' &&
               text[pos] != '#')
            ++pos;
        std::string_view token = text.substr(start, pos - start);
        if (token == "Early") {
            if (early) fail("\"Early\" must be followed by a key");
            early = true;
            earlyLine = line;
            continue;
        }
        if (token == "Snap" || token == "SnapAttr" || token.substr(0, 5) == "Swap:") {
            if (early) fail("\"Early\" must be followed by a key, not " + QuoteToken(token));
            ScriptAction a;
            a.line = line;
            if (token == "Snap") {
                a.kind = ScriptAction::Kind::Snap;
            } else if (token == "SnapAttr") {
                a.kind = ScriptAction::Kind::SnapAttr;
            } else {
                if (token != "Swap:A" && token != "Swap:B")
                    fail("unknown token " + QuoteToken(token) + " (Swap:A or Swap:B)");
                a.kind = ScriptAction::Kind::Swap;
                a.key = KeyEvent::Swap(token[5]);
            }
            actions.push_back(a);
            continue;
        }
        auto key = NamedKey(token);
        if (!key) fail("unknown token " + QuoteToken(token));
        addKey(*key);
        early = false;
    }
    if (early) {
        line = earlyLine;
        fail("\"Early\" must be followed by a key");
    }
    return actions;
}

}  // namespace terminal
