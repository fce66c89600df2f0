// Console input and output, Ctrl-C, and the printer behind handle 4.
#include <gtest/gtest.h>

#include <algorithm>

#include "dos/DosTestSupport.h"
#include "machine/dos/Printer.h"

namespace {

using namespace dostest;
namespace Dos = platform::Dos;

// BIOS key words carry the scan code in the high byte and the character in the low byte. The
// editing and function keys have character 0, which is how the line editor tells them from typed
// text.
constexpr uint16_t kEnter = 0x1C0D, kBack = 0x0E08, kEsc = 0x011B;
constexpr uint16_t kF1 = 0x3B00, kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00, kF5 = 0x3F00;
constexpr uint16_t kIns = 0x5200, kDel = 0x5300, kCtrlC = 0x2E03;

// A typed character as a key word with scan code zero, e.g. 'a' gives 0x0061.
uint16_t Key(char c) { return uint16_t(c); }

class Console : public ::testing::Test {
protected:
    // Each fixture test starts from a rig with no drives.
    Console() : rig({}) {}

    // Runs 0Ah on a buffer of `capacity` that holds `previous` as its last line.
    std::string Line(uint8_t capacity, const std::string& previous, std::vector<uint16_t> keys) {
        rig.keys.assign(keys.begin(), keys.end());
        platform::FarPtr buffer{0x2000, 0};
        // Clears all 260 bytes the call can touch: the capacity byte, the count byte, up to 255
        // characters and the CR after them.
        platform::Memory::Fill(buffer, 0, 260);
        platform::Memory::SetByte(buffer, capacity);
        // Byte 1 and the bytes from offset 2 hold the previous line and its CR, the template the
        // editing keys copy from; "hello" gives count 5 with the CR at offset 7.
        platform::Memory::SetByte(buffer + 1, uint8_t(previous.size()));
        for (size_t i = 0; i < previous.size(); ++i)
            platform::Memory::SetByte(buffer + 2 + uint32_t(i), uint8_t(previous[i]));
        platform::Memory::SetByte(buffer + 2 + uint32_t(previous.size()), '\r');
        Dos::BufferedInput(buffer);
        // After the call, byte 1 is the typed length without the CR, and the CR must sit directly
        // after the text.
        uint8_t count = platform::Memory::Byte(buffer + 1);
        EXPECT_EQ(platform::Memory::Byte(buffer + 2 + count), '\r');
        auto text = platform::Memory::Span(buffer + 2, count);
        return std::string(text.begin(), text.end());
    }

    Rig rig;
};

TEST_F(Console, BufferedInputEditsWithTheTemplate) {
    struct Case {
        const char* what;
        uint8_t capacity;
        std::string previous;
        std::vector<uint16_t> keys;
        std::string line;
    };
    // Capacity includes the CR. With capacity 4 only three characters fit, so 'd' is refused. With
    // capacity 5, Ins then 'x' inserts ahead of the template, and F3 copies "hel" until four
    // characters fill the room.
    const Case cases[] = {
        {"typing and backspace",
         20,
         "",
         {Key('a'), Key('b'), Key('c'), kBack, Key('d'), kEnter},
         "abd"},
        {"F3 copies the rest", 20, "hello", {Key('J'), kF3, kEnter}, "Jello"},
        {"F1 copies one", 20, "hello", {kF1, kF1, kEnter}, "he"},
        {"F2 copies up to a character", 20, "hello world", {kF2, Key('w'), kEnter}, "hello "},
        {"F4 skips up to a character", 20, "hello world", {kF4, Key('w'), kF3, kEnter}, "world"},
        {"Del skips one", 20, "hello", {kDel, kF3, kEnter}, "ello"},
        {"Esc starts over", 20, "hello", {Key('x'), kEsc, kF3, kEnter}, "hello"},
        {"F5 makes a new template",
         20,
         "hello",
         {Key('a'), Key('b'), kF5, kF3, Key('!'), kEnter},
         "ab!"},
        {"capacity counts the CR", 4, "", {Key('a'), Key('b'), Key('c'), Key('d'), kEnter}, "abc"},
        {"F3 stops at capacity", 5, "hell", {kIns, Key('x'), kF3, kEnter}, "xhel"},
    };
    for (const Case& c : cases) EXPECT_EQ(Line(c.capacity, c.previous, c.keys), c.line) << c.what;

    rig.screen.clear();
    // ^A takes two screen cells, so one backspace echoes "\b \b" twice. Enter echoes only the CR.
    Line(20, "", {Key('a'), Key(1), kBack, kEnter});
    EXPECT_EQ(rig.screen, "a^A\b \b\b \b\r");  // a control character shows as ^A
    rig.screen.clear();
    Line(3, "", {Key('a'), Key('b'), Key('c'), kEnter});
    // Capacity 3 leaves room for two characters; the refused 'c' rings the bell instead of
    // echoing.
    EXPECT_EQ(rig.screen, "ab\a\r");
}

TEST_F(Console, CtrlCRaisesInt23AndInputStartsAgain) {
    int breaks = 0;
    // Counts break handler calls; returning without carry lets input go on.
    rig.pc().InstallVector(0x23, {0x2100, 0}, [&](platform::Registers&) { ++breaks; });
    // Ctrl-C throws away the pending 'a' and restarts the line, so only 'b' is kept.
    EXPECT_EQ(Line(20, "", {Key('a'), kCtrlC, Key('b'), kEnter}), "b");
    EXPECT_EQ(breaks, 1);
    EXPECT_NE(rig.screen.find("^C\r\n"), std::string::npos);
    // Ctrl-Break arrives from the BIOS as a key of 0000h.
    rig.keys = {0x0000, Key('z')};
    // Function 01h meets the 0000h key, raises INT 23h and then goes on to read 'z'.
    EXPECT_EQ(rig.Int21([] {
                     platform::Registers r;
                     r.set_ah(0x01);
                     return r;
                 }())
                  .al(),
              'z');
    EXPECT_EQ(breaks, 2);

    // DOS's own handler ends the program.
    rig.pc().InstallVector(0x23, {0x2100, 0x10}, [](platform::Registers& r) { r.set_carry(true); });
    rig.keys = {kCtrlC};
    platform::Registers r;
    // Function 08h reads without echo but still checks for Ctrl-C.
    r.set_ah(0x08);
    EXPECT_THROW(rig.pc().Interrupt(0x21, r), machine::ProgramEnded);
}

TEST_F(Console, CharacterFunctions) {
    auto call = [&](uint8_t function, uint8_t dl = 0) {
        platform::Registers r;
        r.set_ah(function);
        r.set_dl(dl);
        return rig.Int21(r);
    };
    rig.keys = {0x4800, Key('q')};  // Up arrow: 0, then its scan code
    // Function 07h returns an extended key over two calls: 0 first, then the scan code.
    EXPECT_EQ(call(0x07).al(), 0);
    EXPECT_EQ(call(0x07).al(), 0x48);
    // Function 0Bh gives FFh while a key waits and 00h once the queue is empty.
    EXPECT_EQ(call(0x0B).al(), 0xFF);
    EXPECT_EQ(call(0x01).al(), 'q');
    EXPECT_EQ(call(0x0B).al(), 0x00);
    // Function 06h with DL=FFh reads without waiting; the zero flag set means no key was there.
    platform::Registers none = call(0x06, 0xFF);
    EXPECT_TRUE(none.zero());
    rig.keys = {Key('k')};
    platform::Registers got = call(0x06, 0xFF);
    EXPECT_FALSE(got.zero());
    EXPECT_EQ(got.al(), 'k');

    rig.screen.clear();
    // The tab comes at column 2 after the CR, so it expands to six spaces up to column 8.
    Dos::WriteString("\rHi\tthere");
    call(0x02, '!');
    EXPECT_EQ(rig.screen, "\rHi      there!");

    // Reading the console through handle 0 gives the line with CR LF.
    rig.keys = {Key('o'), Key('k'), kEnter};
    // The typed "ok" comes back as 4 bytes, with CR LF added.
    EXPECT_EQ(Dos::Read(0, Rig::kBuffer, 10).value, 4);
    EXPECT_EQ(
        std::string(reinterpret_cast<char*>(platform::Memory::Span(Rig::kBuffer, 4).data()), 4),
        "ok\r\n");
    EXPECT_EQ(Dos::Write(1, Rig::kBuffer, 2).value, 2);
}

TEST_F(Console, PrinterFileIsMadeOnlyWhenSomethingIsPrinted) {
    // The file does not exist until the first printed byte.
    EXPECT_FALSE(std::filesystem::exists(rig.printerFile()));
    platform::Memory::Span(Rig::kBuffer, 3)[0] = 'P';
    platform::Memory::Span(Rig::kBuffer, 3)[1] = '\n';
    platform::Memory::Span(Rig::kBuffer, 3)[2] = '\r';
    // LF and CR pass through the printer handle unchanged.
    EXPECT_EQ(Dos::Write(platform::Dos::kPrinterHandle, Rig::kBuffer, 3).value, 3);
    // PRN opened by name writes to the same file, after the bytes already there.
    auto prn = Dos::Open("PRN", 1);
    ASSERT_TRUE(prn.ok);
    EXPECT_EQ(Dos::Write(prn.value, Rig::kBuffer, 1).value, 1);
    Dos::Close(prn.value);
    EXPECT_EQ(ReadBytes(rig.printerFile()), (std::vector<uint8_t>{'P', '\n', '\r', 'P'}));
    auto nul = Dos::Open("NUL", 2);
    EXPECT_EQ(Dos::Write(nul.value, Rig::kBuffer, 3).value, 3);
    // NUL accepts every write and reads as end of file.
    EXPECT_EQ(Dos::Read(nul.value, Rig::kBuffer, 3).value, 0);
}

// The printer holds what it is sent and writes it out where it must be on
// paper; whichever way the bytes came (a DOS write, DOS function 05h, BIOS
// INT 17h), they reach the file whole and in the order sent.
TEST_F(Console, PrinterBytesReachTheFileInOrderAtEachEndOfAPrint) {
    auto print = [&](const std::string& text) {
        // Copies the text into machine memory and expects the printer handle to take every byte.
        std::copy(text.begin(), text.end(), platform::Memory::Span(Rig::kBuffer, 0x8000).begin());
        EXPECT_EQ(
            Dos::Write(platform::Dos::kPrinterHandle, Rig::kBuffer, uint16_t(text.size())).value,
            text.size());
    };
    auto file = [&] {
        std::vector<uint8_t> bytes = ReadBytes(rig.printerFile());
        return std::string(bytes.begin(), bytes.end());
    };
    auto bios = [&](uint8_t function, uint8_t c) {
        platform::Registers r;
        // AH holds the BIOS function and AL the character; the lambda returns AH.
        r.ax = uint16_t(function << 8 | c);
        rig.pc().Interrupt(0x17, r);
        return r.ah();
    };
    print("AB");
    EXPECT_EQ(bios(0x00, 'C'), 0x90);
    platform::Registers r;
    // DOS function 05h prints the character in DL.
    r.ax = 0x0500;
    r.dx = 'D';
    rig.Int21(r);
    EXPECT_EQ(bios(0x02, 0), 0x90);  // the status call
    EXPECT_EQ(file(), "ABCD");
    print("E\fF");  // a form feed ends a page
    EXPECT_EQ(file(), "ABCDE\fF");
    // More than the printer holds at once, in pieces of every size.
    std::string longText;
    for (int i = 0; longText.size() < 40000; ++i) {
        // Piece lengths i*37 mod 3001 range from 0 to 3000 bytes: i=0 gives an empty write, and
        // i=82 gives 3034 mod 3001 = 33.
        std::string piece(size_t(i * 37 % 3001), char('a' + i % 26));
        longText += piece;
        print(piece);
    }
    // Finish returns an empty string here, and every piece is in the file in order.
    EXPECT_EQ(rig.pc().printer().Finish(), "");
    EXPECT_EQ(file(), "ABCDE\fF" + longText);
}

TEST(ConsolePrinter, OfflinePrinterIsACriticalErrorOfACharacterDevice) {
    machine::Config config;
    // With the printer offline, each write to it raises a critical error.
    config.printerOffline = true;
    Rig rig({}, config);
    std::vector<platform::Registers> seen;
    // Once the list runs out, std::min keeps repeating its last answer.
    std::vector<uint8_t> answers = {1, 0, 3};  // retry, ignore, then fail
    rig.pc().InstallVector(0x24, {0x2100, 0x20}, [&](platform::Registers& r) {
        seen.push_back(r);
        r.set_al(answers[std::min(seen.size(), answers.size()) - 1]);
    });
    // The retry calls the handler again; the ignore then reports the byte as written.
    EXPECT_EQ(Dos::Write(4, Rig::kBuffer, 1).value, 1);  // retried, then ignored
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].ah() & 0x81, 0x81);  // character device, writing
    EXPECT_EQ(seen[0].di & 0xFF, 2);       // not ready
    // BP:SI points at the device header. The name starts at offset 10, and bit 15 of the word at
    // offset 4 marks a character device.
    platform::FarPtr header{seen[0].bp, seen[0].si};
    EXPECT_EQ(
        std::string(reinterpret_cast<char*>(platform::Memory::Span(header + 10, 3).data()), 3),
        "PRN");
    EXPECT_EQ(platform::Memory::Word(header + 4) & 0x8000, 0x8000);
    // The third handler call answers fail, so this write ends with error 83.
    auto failed = Dos::Write(4, Rig::kBuffer, 1);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, 83);
    // No byte ever reached the printer, so its file was never made.
    EXPECT_FALSE(std::filesystem::exists(rig.printerFile()));
}

}  // namespace
