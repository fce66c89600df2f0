#include "terminal/Cp437.h"

#include <array>
#include <unordered_map>

namespace terminal {

namespace {

constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// A terminal without UTF-8: the glyphs below 20h and from 7Fh on as the
// plain ASCII character nearest to them, one row of 16 per string.
constexpr const char* kAsciiRows[] = {
    " oO*****#o#*****",  // 00
    "><|!PS_|^v><L-^v",  // 10
    "CueaaaaceeeiiiAA",  // 80
    "EaAooouuyOUcLYPf",  // 90
    "aiounNao?--%%!<>",  // A0
    "###|++++++|+++++",  // B0
    "++++-++++++++-++",  // C0
    "+++++++++++#####",  // D0
    "aBGpSsutFTOd8fen",  // E0
    "=+><||/~o..vn2# ",  // F0
};

// The line and block characters (B0h-DFh) as VT100 line-drawing letters.
// A double or mixed line takes the single line of the same shape; the
// three shades take the one shade the set has ('a'), the blocks and half
// blocks its block ('0').
constexpr const char* kLineRows[] = {
    "aaaxuuukkuxkjjjk",  // B0
    "mvwtqnttmlvwtqnv",  // C0
    "vwwmmllnnjl00000",  // D0
};

struct Tables {
    std::array<std::string, 256> utf8;
    std::unordered_map<char32_t, uint8_t> reverse;
    Tables() {
        for (int code = 0; code < 256; ++code) {
            char32_t c = Cp437ToUnicode(uint8_t(code));
            utf8[size_t(code)] = EncodeUtf8(c);
        }
        // The blank belongs to 0x20, not to NUL, which shows as one.
        for (int code = 255; code >= 1; --code)
            reverse[Cp437ToUnicode(uint8_t(code))] = uint8_t(code);
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
    if (code < 0x20) return kLow[code];
    if (code == 0x7F) return 0x2302;
    if (code < 0x80) return code;
    return kHigh[code - 0x80];
}

const std::string& Cp437ToUtf8(uint8_t code) { return GetTables().utf8[code]; }

NarrowGlyph Cp437ToNarrow(uint8_t code) {
    if (code >= 0x20 && code < 0x7F) return {0, char(code)};
    if (code == 0x7F) return {0, '^'};
    const char ascii = code < 0x20 ? kAsciiRows[code >> 4][code & 15]
                                   : kAsciiRows[2 + ((code - 0x80) >> 4)][code & 15];
    if (code >= 0xB0 && code < 0xE0) return {kLineRows[(code - 0xB0) >> 4][code & 15], ascii};
    return {0, ascii};
}

std::optional<uint8_t> UnicodeToCp437(char32_t c) {
    const auto& reverse = GetTables().reverse;
    auto found = reverse.find(c);
    if (found == reverse.end()) return std::nullopt;
    return found->second;
}

std::string EncodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    uint8_t lead = uint8_t(text[pos++]);
    if (lead < 0x80) return lead;
    int more = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0) return std::nullopt;
    char32_t c = lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if (pos >= text.size() || (uint8_t(text[pos]) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (uint8_t(text[pos++]) & 0x3F);
    }
    return c;
}

}  // namespace terminal
