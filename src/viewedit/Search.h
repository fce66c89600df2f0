#pragma once
// Search: a string of up to 32 bytes, typed in characters or in hex, looked
// for in the marked files (through each file's cluster chain) or on every
// sector of the selected disk, one sector at a time. Letters match in either
// case. Each match is reported in the relative sector where it begins and
// can be opened in the sector editor with the cursor on it.
#include <cstdint>

namespace quenbrix {

void SearchFile();
void SearchDisk();

inline constexpr uint16_t kMaxArgumentBytes = 32;

struct SearchArgument {
    uint8_t bytes[kMaxArgumentBytes] = {};  // positions beyond the length hold 0
    uint16_t length = 0;
    // The bytes with letters switched: A-Z plus 0x20, a-z minus 0x20.
    uint8_t otherCase[kMaxArgumentBytes] = {};
    // The bytes kept while the sector editor runs.
    uint8_t saved[kMaxArgumentBytes] = {};
};

// Fills otherCase from bytes.
void BuildOtherCase(SearchArgument& argument);

// The comparison of the argument with the stream of searched bytes, fed one
// sector at a time. Every byte position is tried as a match's start, in
// order; a match may begin in one sector and end in the next. The bytes of
// the previous sector that a match may still begin in (at most 31) are kept,
// so a match that began there is tried on without reading that sector again.
class SectorMatcher {
public:
    struct Match {
        bool spanning = false;           // it begins in the previous sector
        uint16_t offset = 0;             // where it begins in its sector
        uint16_t matchedInPrevious = 0;  // with spanning: its bytes in the previous sector
    };

    // A new stream (a file or the disk) with this argument (length >= 1).
    void Start(const SearchArgument& argument);
    // The searched bytes of the next sector (`count` <= 512).
    void NextSector(const uint8_t* bytes, uint16_t count);
    // The next match from where the search stands in the sector taken last;
    // false when none begins there (a match that could still end in the next
    // sector is tried after NextSector).
    bool Find(Match* match);
    // Goes on with the start after the match's first byte.
    void ResumeAfter(const Match& match);
    // The sector taken last, or the previous one's kept bytes, as they are
    // now (after the sector editor changed them): `bytes` is that sector's
    // searched bytes, `count` of them.
    void ReplaceSector(const uint8_t* bytes, uint16_t count);
    void ReplacePrevious(const uint8_t* bytes, uint16_t count);

private:
    bool MatchesAt(uint32_t position) const;
    void Found(uint32_t position, Match* match);

    static constexpr uint16_t kKeep = kMaxArgumentBytes - 1;
    // The kept bytes and the sector's, and room for comparing 16 starts at a
    // time up to the last one.
    uint8_t window_[kKeep + 512 + kMaxArgumentBytes + 16] = {};
    uint8_t bytes_[kMaxArgumentBytes] = {};
    uint8_t other_[kMaxArgumentBytes] = {};
    uint16_t length_ = 1;
    // A position whose byte has no other case (-1: none), looked for with
    // memchr; the byte values of text that make a poor anchor come last.
    int anchor_ = -1;
    uint32_t kept_ = 0;           // bytes of the previous sector at the window's start
    uint32_t filled_ = 0;         // bytes in the window
    uint32_t next_ = 0;           // the next start to try
    uint16_t lastCount_ = 0;      // searched bytes of the sector taken last
    uint16_t previousCount_ = 0;  // and of the one before it
};

}  // namespace quenbrix
