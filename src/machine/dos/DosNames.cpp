/*
 * Turns path text into the 11-byte, blank-padded directory form and back, with no state of its
 * own. PackName builds the packed form that HasWildcards, NameMatches and DeviceNamed then work
 * on, and ShowName turns a stored entry back into text. Split cuts a whole path into its drive and
 * the components that PackName takes one at a time.
 */
#include "machine/dos/DosNames.h"

#include <cstring>

namespace machine::dos {

namespace {

bool Allowed(uint8_t c) {
    // Bytes below 20h are refused before strchr, which would otherwise match a zero byte against
    // the list's terminating NUL.
    if (c < 0x20) return false;
    return std::strchr("\"/\\[]|<>+=;,:", c) == nullptr;
}

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

}  // namespace

bool PackName(std::string_view text, Name11& out) {
    out.fill(' ');
    if (text.empty()) return false;
    size_t at = 0;   // place in the name (0-7) or extension (8-10)
    size_t end = 8;  // end of the part being filled
    bool inExtension = false;
    bool starred = false;  // a '*' filled the part: skip to the next '.'
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = uint8_t(text[i]);
        if (c == '.') {
            if (inExtension) return false;
            inExtension = true;
            starred = false;
            at = 8;
            end = 11;
            continue;
        }
        if (!Allowed(c)) return false;
        if (starred) continue;
        if (c == '*') {
            while (at < end) out[at++] = '?';
            starred = true;
            continue;
        }
        if (at < end) out[at++] = Upper(c);
    }
    // A blank name part fails, as in '.TXT' or '.'.
    if (out[0] == ' ') return false;
    if (out[0] == 0xE5) out[0] = 0x05;
    return true;
}

bool HasWildcards(const Name11& name) {
    for (uint8_t c : name)
        if (c == '?') return true;
    return false;
}

bool NameMatches(const Name11& pattern, const uint8_t* entryName) {
    for (size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != entryName[i]) return false;
    return true;
}

std::string ShowName(const uint8_t* entryName) {
    std::string name;
    size_t length = 8;
    while (length > 0 && entryName[length - 1] == ' ') --length;
    for (size_t i = 0; i < length; ++i) name += char(entryName[i]);
    if (!name.empty() && uint8_t(name[0]) == 0x05) name[0] = char(0xE5);
    size_t extension = 3;
    while (extension > 0 && entryName[8 + extension - 1] == ' ') --extension;
    if (extension > 0) {
        name += '.';
        for (size_t i = 0; i < extension; ++i) name += char(entryName[8 + i]);
    }
    return name;
}

Device DeviceNamed(const Name11& name) {
    struct Known {
        const char* text;
        Device device;
    };
    static const Known kKnown[] = {
        {"CON     ", Device::Console}, {"PRN     ", Device::Printer}, {"LPT1    ", Device::Printer},
        {"NUL     ", Device::Null},    {"AUX     ", Device::Aux},     {"COM1    ", Device::Aux},
    };
    for (const Known& known : kKnown)
        if (std::memcmp(name.data(), known.text, 8) == 0) return known.device;
    return Device::None;
}

// 'a:\DOS\X.COM' gives drive 0, absolute, and parts DOS and X.COM. A colon counts as the drive's
// only at index 1, so 'PRN:' is a component. A doubled separator fails.
bool Split(std::string_view path, SplitPath& out) {
    out = SplitPath{};
    size_t i = 0;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
        if (letter < 'A' || letter > 'Z') return false;
        out.drive = letter - 'A';
        i = 2;
    }
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (i < path.size() && separator(path[i])) {
        out.absolute = true;
        ++i;
    }
    std::string part;
    for (; i < path.size(); ++i) {
        char c = path[i];
        if (separator(c)) {
            if (part.empty()) return false;
            out.parts.push_back(part);
            part.clear();
            // Only a separator at the very end sets this. A separator followed by another
            // component does not.
            if (i + 1 == path.size()) out.trailingSeparator = true;
            continue;
        }
        part += c;
    }
    if (!part.empty()) {
        // A device may be named with a colon behind it ("PRN:").
        if (part.size() > 1 && part.back() == ':') part.pop_back();
        out.parts.push_back(part);
    }
    return true;
}

}  // namespace machine::dos
