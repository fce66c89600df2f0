// Command-tail options and the search for a resident copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "screen/TestPc.h"
#include "shell/StartUp.h"

namespace quenbrix {
namespace {

struct Scan {
    TailOptions options;
    std::vector<uint16_t> resident;  // one entry per /R, 0 = invalid
};

Scan ScanTail(const std::string& tail) {
    Scan scan;
    scan.options = ScanCommandTail(reinterpret_cast<const uint8_t*>(tail.data()), tail.size(),
                                   [&](uint16_t kb) { scan.resident.push_back(kb); });
    return scan;
}

TEST(CommandTail, OptionTable) {
    struct Case {
        const char* tail;
        std::vector<uint16_t> resident;
        uint8_t hotKey;
        bool blackWhite;
    } cases[] = {
        {"", {}, 0x01, false},
        {" /R640", {576}, 0x01, false},
        {" /R128K", {128}, 0x01, false},
        {" /r128", {128}, 0x01, false},
        {" /R128 /BW", {128}, 0x01, true},
        {" /R1000", {0}, 0x01, false},
        {" /R", {0}, 0x01, false},
        {" /R /F2", {0}, 0x3C, false},
        {" /R100", {0}, 0x01, false},
        {" /R12x", {0}, 0x01, false},
        {" /R576k", {576}, 0x01, false},
        {" /F10", {}, 0x44, false},
        {" /F1", {}, 0x3B, false},
        {" /f9", {}, 0x43, false},
        {" /F19", {}, 0x3B, false},  // only the first digit counts
        {" /F0", {}, 0x01, false},
        {" /FX", {}, 0x01, false},
        {" /Bw", {}, 0x01, false},
        {" /bW", {}, 0x01, false},
        {" /bw", {}, 0x01, true},
        {"junk /Q /F3 more/BW", {}, 0x3D, true},
        {" /R200/R300", {200, 300}, 0x01, false},
    };
    for (const Case& c : cases) {
        Scan scan = ScanTail(c.tail);
        EXPECT_EQ(scan.resident, c.resident) << '"' << c.tail << '"';
        EXPECT_EQ(scan.options.hotKeyScan, c.hotKey) << '"' << c.tail << '"';
        EXPECT_EQ(scan.options.blackWhite, c.blackWhite) << '"' << c.tail << '"';
    }
}

TEST(ParseResidentSize, DigitsOnlyUpToFiveFittingSixteenBits) {
    EXPECT_EQ(ParseResidentSize("640", 3), 640);
    EXPECT_EQ(ParseResidentSize("65535", 5), 65535);
    EXPECT_EQ(ParseResidentSize("65536", 5), 0);
    EXPECT_EQ(ParseResidentSize("123456", 6), 0);
    EXPECT_EQ(ParseResidentSize("1a", 2), 0);
}

class ResidentCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Our own copy has started: its version letter is upper case.
        platform::Memory::SetByte(platform::Image().titleBlock + kTitleNameLength, 'R');
    }
    void PlaceCopy(uint32_t linear, char versionLetter) {
        std::string block = std::string(kProductName) + versionLetter + (kVersionMark + 1) +
                            kNoticeLine;
        ASSERT_EQ(block.size(), kTitleBlockLength);
        for (size_t i = 0; i < block.size(); ++i)
            pc.pc().WriteByte(linear + uint32_t(i), uint8_t(block[i]));
    }
    qbtest::TestPc pc;
};

TEST_F(ResidentCopyTest, OnlyAStartedCopyBelowOurCodeIsFound) {
    EXPECT_FALSE(FindResidentCopy());
    PlaceCopy(0x5000, 'r');  // a program file in a buffer has never started
    EXPECT_FALSE(FindResidentCopy());
    PlaceCopy(0x6000, 'R');
    EXPECT_TRUE(FindResidentCopy());
}

TEST_F(ResidentCopyTest, CopiesFromOurOwnBlockUpAreNotSearched) {
    const uint32_t ownBlock = uint32_t(platform::Image().codeSegment & ~0x7FFu) << 4;
    PlaceCopy(ownBlock + 0x10, 'R');
    PlaceCopy(ownBlock + 0x9000, 'R');
    EXPECT_FALSE(FindResidentCopy());
}

TEST(CodeImage, TitleBlockAsStoredInTheProgramFile) {
    auto code = CodeImage();
    std::string title(reinterpret_cast<const char*>(code.data()) + TitleBlockOffset(),
                      kTitleBlockLength);
    EXPECT_EQ(title, std::string("Quenbrixr1.10") + kNoticeLine);
    EXPECT_GT(code.size(), size_t(0x04FF));  // room for every handler entry
}

}  // namespace
}  // namespace quenbrix
