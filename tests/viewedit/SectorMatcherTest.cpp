// The search's comparison, fed sector by sector, against a plain byte-by-byte
// search of the same stream: every start tried in order, letters in either
// case, matches that begin in one sector and end in the next reported where
// they begin, and only the searched bytes of a short last sector.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "viewedit/Search.h"

namespace {

using quenbrix::SearchArgument;
using quenbrix::SectorMatcher;

struct Found {
    uint32_t sector, offset;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << "(sector " << f.sector << ", offset " << f.offset << ")";
}

SearchArgument Argument(const std::string& bytes) {
    SearchArgument a;
    std::memcpy(a.bytes, bytes.data(), bytes.size());
    a.length = uint16_t(bytes.size());
    quenbrix::BuildOtherCase(a);
    return a;
}

// Every match as the matcher reports it, the stream cut into sectors of
// `sectorBytes` (the last one may be shorter).
std::vector<Found> Search(const std::string& argument, const std::vector<uint8_t>& stream,
                          uint16_t sectorBytes) {
    SectorMatcher m;
    m.Start(Argument(argument));
    std::vector<Found> found;
    for (uint32_t sector = 0; sector * sectorBytes < stream.size(); ++sector) {
        const uint32_t at = sector * sectorBytes;
        const uint16_t count = uint16_t(std::min<size_t>(sectorBytes, stream.size() - at));
        m.NextSector(stream.data() + at, count);
        SectorMatcher::Match match;
        while (m.Find(&match)) {
            const uint32_t where = match.spanning ? sector - 1 : sector;
            if (match.spanning) {
                EXPECT_EQ(match.offset + match.matchedInPrevious, sectorBytes);
            }
            found.push_back({where, match.offset});
            m.ResumeAfter(match);
        }
    }
    return found;
}

// The same, one start at a time.
std::vector<Found> Plain(const std::string& argument, const std::vector<uint8_t>& stream,
                         uint16_t sectorBytes) {
    const SearchArgument a = Argument(argument);
    std::vector<Found> found;
    for (size_t start = 0; start + a.length <= stream.size(); ++start) {
        bool all = true;
        for (size_t i = 0; i < a.length && all; ++i)
            all = stream[start + i] == a.bytes[i] || stream[start + i] == a.otherCase[i];
        if (all) found.push_back({uint32_t(start / sectorBytes), uint32_t(start % sectorBytes)});
    }
    return found;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SectorMatcherTest, FindsEveryStartInOrderInEitherCaseAndAcrossSectors) {
    struct Case {
        const char* what;
        std::string argument;
        std::string stream;
        uint16_t sectorBytes;
        std::vector<Found> expected;
    } cases[] = {
        {"ab in aab", "ab", "aab", 512, {{0, 1}}},
        {"aa twice in aaa", "aa", "aaa", 512, {{0, 0}, {0, 1}}},
        {"Copy finds COPY and copy", "Copy", "xCOPYcopyCoPx", 512, {{0, 1}, {0, 5}}},
        {"hex 41 finds 0x61", "\x41", "za", 512, {{0, 1}}},
        {"no case for non-letters", "[", "{[", 512, {{0, 1}}},
        // With 4-byte sectors: begins in sector 3, ends in sector 4.
        {"spanning", "needle", "....................................", 4, {}},
        {"argument of 32 bytes",
         std::string(32, 'q'),
         std::string(520, '.') + std::string(33, 'Q'),
         512,
         {{1, 8}, {1, 9}}},
    };
    // The spanning case: "needle" at 14, sector 3 holds 12-15.
    cases[5].stream.replace(14, 6, "NEEDLE");
    cases[5].expected = {{3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Search(c.argument, Bytes(c.stream), c.sectorBytes), c.expected);
    }
}

TEST(SectorMatcherTest, AgreesWithAPlainSearchOnRandomSectors) {
    // Small alphabets make many partial matches; arguments with and without
    // a byte that has no other case take the two ways of finding starts.
    // Sectors are at least 16 bytes: a match spans at most two of them.
    std::mt19937 random(11);
    const std::string alphabets[] = {"aAbB", "ab \0\xFF", "xyzXYZ12", "aaaaaaaA"};
    for (int round = 0; round < 400; ++round) {
        const std::string& alphabet = alphabets[round % 4];
        auto pick = [&] { return alphabet[random() % alphabet.size()]; };
        std::string argument(1 + random() % 12, ' ');
        for (char& c : argument) c = pick();
        std::vector<uint8_t> stream(random() % 3000);
        for (uint8_t& b : stream) b = uint8_t(pick());
        const uint16_t sectorBytes = round % 2 ? 512 : uint16_t(16 + random() % 40);
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(Search(argument, stream, sectorBytes), Plain(argument, stream, sectorBytes));
    }
}

TEST(SectorMatcherTest, ChangedBytesAreSearchedAsTheyNowAre) {
    // After the editor changed the sector a match was found in, the search
    // goes on over the changed bytes after the match's first byte.
    SectorMatcher m;
    m.Start(Argument("ab"));
    std::vector<uint8_t> sector = Bytes("abxxxxxx");
    m.NextSector(sector.data(), 8);
    SectorMatcher::Match match;
    ASSERT_TRUE(m.Find(&match));
    EXPECT_EQ(match.offset, 0);
    sector = Bytes("aababxxx");
    m.ReplaceSector(sector.data(), 8);
    m.ResumeAfter(match);
    ASSERT_TRUE(m.Find(&match));
    EXPECT_EQ(match.offset, 1);
    m.ResumeAfter(match);
    ASSERT_TRUE(m.Find(&match));
    EXPECT_EQ(match.offset, 3);
    m.ResumeAfter(match);
    EXPECT_FALSE(m.Find(&match));
}

}  // namespace
