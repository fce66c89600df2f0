// File compare on two diskettes: identical files, a size difference that
// compares no byte, differing bytes reported by 512-byte block and
// displacement (ESC skipping the rest), "all files with matching names",
// a second file that is not found, and nothing written to either disk.
#include <cstdio>
#include <string>
#include <vector>

#include "FileServicesFixture.h"
#include "fileservices/FileCompare.h"
#include "support/TempDir.h"

namespace {

using namespace quenbrix;
using fstest::Char;
using fstest::kDown;
using fstest::kEnter;
using fstest::kEsc;

std::string Pattern(size_t n, char seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = char(seed + i * 7 % 251);
    return s;
}
std::string With(std::string s, std::vector<std::pair<size_t, char>> changes) {
    for (auto [at, c] : changes) s[at] = c;
    return s;
}

// The two mismatch lines as rows 15 and 16 show them, the bytes themselves
// in the cells.
std::string Mismatch(int block, int displacement, char first, char second) {
    char where[80], hex[2][3];
    std::snprintf(where, sizeof where,
                  "Files MISMATCH in logical sector num %07d at displacement %03d", block,
                  displacement);
    std::snprintf(hex[0], sizeof hex[0], "%02X", uint8_t(first));
    std::snprintf(hex[1], sizeof hex[1], "%02X", uint8_t(second));
    return std::string(where) + " | Mismatched bytes: \"" + first + "\" (" + hex[0] +
           ") (in 1st file) \"" + second + "\" (" + hex[1] + ") (in COMPARE TO file)";
}

class FileCompareTest : public fstest::FileServicesTest {
protected:
    // The first diskette in A:, the second in B:, compared A: with B:.
    void Start(const std::vector<std::pair<std::string, std::string>>& first,
               const std::vector<std::pair<std::string, std::string>>& second) {
        a = Image("a.img", qbtest::Formatted("", 360, first));
        b = Image("b.img", qbtest::Formatted("", 360, second));
        Boot({{'A', {a}}, {'B', {b}}}, 'A', 'B');
        // What rows 15 and 16 say each time the program waits for a key,
        // when they say anything.
        beforeKey = [this] {
            const std::string row15 = Trim(Text(15, 0, 80));
            if (!row15.empty()) seen.push_back(row15 + " | " + Trim(Text(16, 0, 80)));
        };
    }
    static std::string Trim(std::string s) {
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // Marks the first `files` entries of the list and goes.
    static std::vector<qbtest::Key> MarkAndGo(int files) {
        std::vector<qbtest::Key> k;
        for (int i = 0; i < files; ++i) k.insert(k.end(), {kEnter, kDown});
        k.push_back(Char('G'));
        return k;
    }
    void Type(const std::vector<qbtest::Key>& k) { keys.insert(keys.end(), k.begin(), k.end()); }

    std::string a, b;
    std::vector<std::string> seen;
};

TEST_F(FileCompareTest, ReportsIdenticalFilesSizesAndEachDifferingByte) {
    const std::string text = Pattern(1000, 'a');
    const std::string blocks = Pattern(2000, 'k');
    const std::string last = Pattern(1300, 'z');
    Start({{"SAME.TXT", text},
           {"SIZE.TXT", text.substr(0, 500)},
           {"DIFF.BIN", text},
           {"THREE.BIN", blocks},
           {"EMPTY.DAT", ""},
           {"LAST.BIN", last}},
          {{"SAME.TXT", text},
           {"SIZE.TXT", text.substr(0, 600)},  // the shorter one is a prefix
           {"DIFF.BIN", With(text, {{700, '\x00'}})},
           {"THREE.BIN", With(blocks, {{10, 'X'}, {600, 'Y'}, {1500, 'Z'}})},
           {"EMPTY.DAT", ""},
           {"LAST.BIN", With(last, {{1290, '!'}})}});
    const std::vector<uint8_t> aBefore = qbtest::ReadBytes(a), bBefore = qbtest::ReadBytes(b);
    const std::vector<qbtest::Key> sameName = {kEnter, kEnter, Char('g')};
    Type(MarkAndGo(6));
    Type({Char('n')});  // not all files with matching names
    const std::vector<qbtest::Key> answers[6] = {
        {Char(' ')},             // SAME: identical
        {Char(' ')},             // SIZE: the size message only
        {Char(' '), Char(' ')},  // DIFF: the report, then the result
        {kEsc, Char(' ')},       // THREE: ESC at the first of three reports
        {Char(' ')},             // EMPTY: identical
        {Char(' '), Char(' ')},  // LAST: the report in the last, short block
    };
    for (const auto& answer : answers) {
        Type(sameName);
        Type(answer);
    }
    Type({kEsc});  // the list: end of the service
    FileCompare();
    EXPECT_TRUE(keys.empty());

    const std::string none = " | Press any key to continue";
    const std::vector<std::string> expected = {
        "Files are identical." + none,     "Compare NOT SUCCESSFUL. Files not the same size" + none,
        Mismatch(1, 188, text[700], '\0'), "File compare finished." + none,
        Mismatch(0, 10, blocks[10], 'X'),  "File compare finished." + none,
        "Files are identical." + none,     Mismatch(2, 266, last[1290], '!'),
        "File compare finished." + none,
    };
    EXPECT_EQ(seen, expected);
    // Nothing is written, and nothing is left open or marked.
    EXPECT_EQ(qbtest::ReadBytes(a), aBefore);
    EXPECT_EQ(qbtest::ReadBytes(b), bBefore);
    EXPECT_EQ(State().sourceHandle, 0);
    EXPECT_EQ(State().targetHandle, 0);
}

// "All files with matching names" asks for no names and keeps quiet about
// identical files; a second file that is missing can be named anew (or the
// comparison of that file terminated), and within one directory a file is
// never compared with itself.
TEST_F(FileCompareTest, AllMatchingNamesMissingFilesAndNewNames) {
    const std::string text = Pattern(800, 'q');
    Start({{"ONE.TXT", text}, {"TWO.TXT", text}, {"THREE.TXT", text}},
          {{"ONE.TXT", text}, {"OTHER.TXT", text}});
    Type(MarkAndGo(3));
    Type({Char('y')});
    // TWO.TXT is not on B:: "C" and OTHER.TXT instead.
    Type({Char('c'), Char('O'), Char('T'), Char('H'), Char('E'), Char('R'), kEnter, kEnter,
          Char('G')});
    // THREE.TXT is not either: ESC terminates it, ESC ends the cycle.
    Type({kEsc, kEsc, kEsc});
    FileCompare();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Second file specified not found. | Please reply as follows:",
                        "Second file specified not found. | Please reply as follows:"}));
    EXPECT_TRUE(keys.empty());

    // The same directory: the same name is refused.
    seen.clear();
    State().targetDrive = 0;
    State().targetDriveLetter = 'A';
    bool refused = false;
    beforeKey = [&] {
        refused = refused || Trim(Text(14, 0, 80)) ==
                                 "The COMPARE FROM name CANNOT be the same as the TO name";
    };
    Type({kEnter, Char('G'), Char('n')});                     // ONE.TXT
    Type({kEnter, kEnter});                                   // its own name: refused
    Type({Char('T'), Char('W'), Char('O'), kEnter, kEnter});  // TWO.TXT
    Type({Char('g'), Char(' '), kEsc});                       // identical; the list; end
    FileCompare();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(keys.empty());
}

// The lines that name the files: the first file alone while its second name
// is asked, then both files with their drives before "G".
TEST_F(FileCompareTest, NameLinesShowBothFilesAndTheirDrives) {
    const std::string text = Pattern(300, 'n');
    Start({{"ONE.TXT", text}}, {{"OTHER.DAT", text}});
    std::string beingCompared, comparedTo;
    beforeKey = [&] {
        if (Trim(Text(12, 0, 80)) != "Enter \"G\" to proceed with compare") return;
        beingCompared = Trim(Text(6, 0, 80));
        comparedTo = Trim(Text(11, 0, 80));
    };
    Type(MarkAndGo(1));
    Type({Char('n')});
    Type({Char('O'), Char('T'), Char('H'), Char('E'), Char('R'), kEnter, Char('D'), Char('A'),
          Char('T'), kEnter});
    Type({Char('g'), Char(' '), kEsc});  // identical; the list; end
    FileCompare();
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(beingCompared, "ONE     .TXT is being compared");
    EXPECT_EQ(comparedTo,
              "ONE     .TXT (on Drive A) is being COMPARED to OTHER   .DAT (on Drive B)");
}

}  // namespace
