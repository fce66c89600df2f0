// The key path: a key event typed as scan codes through port 60h and
// INT 09h into the BIOS buffer, read back with INT 16h.
#include <gtest/gtest.h>

#include <vector>

#include "machine/Keyboard.h"
#include "machine/MachineFixture.h"
#include "platform/Bios.h"

using machine::KeyEvent;
using namespace machinetest;
namespace kb = machine::keyboard;

namespace {

constexpr uint8_t kCtrl = platform::kCtrl;
constexpr uint8_t kAlt = platform::kAlt;
constexpr uint8_t kShift = platform::kLeftShift;

// One key for the parameterized test: the event typed, the INT 16h word expected with the scan
// code high and the character low (Enter, 0x1C and 0x0D, gives 0x1C0D), and the lock flags set
// first.
struct KeyCase {
    const char* name;
    KeyEvent event;
    uint16_t expected;
    uint8_t lockFlags = 0;  // Num Lock / Caps Lock in force before the key
};

class KeyPath : public ::testing::TestWithParam<KeyCase> {};

// Each case gets a new machine. The key is queued as a wait, so ReadKey finds the buffer empty and
// asks the front end, which types it through port 60h and INT 09h.
TEST_P(KeyPath, ReachesInt16AsTheBiosPair) {
    const KeyCase& c = GetParam();
    QueuedFrontEnd fe;
    auto pc = MakeMachine(machine::Config{}, &fe);
    platform::Memory::SetByte(platform::BiosData::kKeyboardFlags, c.lockFlags);
    fe.waits.push_back(c.event);
    platform::Bios::Key key = platform::Bios::ReadKey();
    EXPECT_EQ(key.Word(), c.expected) << c.name;
    // Every shift key pressed for it was released again; only Ins toggles.
    uint8_t insert = c.event.scan == 0x52 ? platform::kInsert : 0;
    EXPECT_EQ(platform::Bios::ShiftFlags(), c.lockFlags ^ insert) << c.name;
    EXPECT_FALSE(platform::Bios::KeyWaiting()) << c.name << ": one key, one buffer entry";
}

// Combinations with no character have 0 in the low byte (Shift+Tab gives 0x0F00), characters typed
// as Alt plus keypad digits have scan 0 (0x0082), and Ctrl+Break stores 0x0000.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyPath,
    ::testing::Values(
        KeyCase{"Enter", {0x0D, 0x1C, 0, 0}, 0x1C0D}, KeyCase{"Esc", {0x1B, 0x01, 0, 0}, 0x011B},
        KeyCase{"Tab", {0x09, 0x0F, 0, 0}, 0x0F09},
        KeyCase{"Shift+Tab", {0x00, 0x0F, kShift, 0}, 0x0F00},
        KeyCase{"Backspace", {0x08, 0x0E, 0, 0}, 0x0E08}, KeyCase{"Up", {0, 0x48, 0, 0}, 0x4800},
        KeyCase{"Down", {0, 0x50, 0, 0}, 0x5000}, KeyCase{"Left", {0, 0x4B, 0, 0}, 0x4B00},
        KeyCase{"Right", {0, 0x4D, 0, 0}, 0x4D00}, KeyCase{"Home", {0, 0x47, 0, 0}, 0x4700},
        KeyCase{"End", {0, 0x4F, 0, 0}, 0x4F00}, KeyCase{"PgUp", {0, 0x49, 0, 0}, 0x4900},
        KeyCase{"PgDn", {0, 0x51, 0, 0}, 0x5100}, KeyCase{"Ins", {0, 0x52, 0, 0}, 0x5200},
        KeyCase{"Del", {0, 0x53, 0, 0}, 0x5300},
        KeyCase{"Up under Num Lock", {0, 0x48, 0, 0}, 0x4800, platform::kNumLock},
        KeyCase{"Del under Num Lock", {0, 0x53, 0, 0}, 0x5300, platform::kNumLock},
        KeyCase{"F1", {0, 0x3B, 0, 0}, 0x3B00}, KeyCase{"F10", {0, 0x44, 0, 0}, 0x4400},
        KeyCase{"Shift+F2", {0, 0x55, kShift, 0}, 0x5500},
        KeyCase{"Ctrl+F1", {0, 0x5E, kCtrl, 0}, 0x5E00},
        KeyCase{"Ctrl+F10", {0, 0x67, kCtrl, 0}, 0x6700},
        KeyCase{"Alt+F3", {0, 0x6A, kAlt, 0}, 0x6A00},
        KeyCase{"Ctrl+Esc", {0x1B, 0x01, kCtrl, 0}, 0x011B},
        KeyCase{"Ctrl+C", {0x03, 0x2E, kCtrl, 0}, 0x2E03},
        KeyCase{"Ctrl+Break", {0x00, 0x46, kCtrl, 0}, 0x0000},
        KeyCase{"Ctrl+Left", {0, 0x73, kCtrl, 0}, 0x7300},
        KeyCase{"Ctrl+PgUp", {0, 0x84, kCtrl, 0}, 0x8400},
        KeyCase{"Alt+X", {0, 0x2D, kAlt, 0}, 0x2D00}, KeyCase{"Alt+1", {0, 0x78, kAlt, 0}, 0x7800},
        KeyCase{"A", kb::ForCharacter('A'), 0x1E41},
        KeyCase{"A under Caps Lock", kb::ForCharacter('A'), 0x1E41, platform::kCapsLock},
        KeyCase{"a under Caps Lock", kb::ForCharacter('a'), 0x1E61, platform::kCapsLock},
        KeyCase{"!", kb::ForCharacter('!'), 0x0221},
        KeyCase{"8 under Num Lock", kb::ForCharacter('8'), 0x0938, platform::kNumLock},
        KeyCase{"e acute, typed as Alt+130", kb::ForCharacter(0x82), 0x0082},
        KeyCase{"box line, typed as Alt+179", kb::ForCharacter(0xB3), 0x00B3},
        KeyCase{"Ctrl+A", kb::ForCharacter(0x01), 0x1E01},
        KeyCase{"Ctrl+@ (NUL)", kb::ForCharacter(0x00), 0x0300}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the rest become '_', and
        // the index keeps names unique: "Shift+Tab" at index 3 becomes Shift_Tab_3.
        std::string n;
        for (char c : std::string(info.param.name)) n += std::isalnum(uint8_t(c)) ? c : '_';
        return n + "_" + std::to_string(info.index);
    });

TEST(Keyboard, EveryPrintableCharacterArrivesAsItself) {
    QueuedFrontEnd fe;
    auto pc = MakeMachine(machine::Config{}, &fe);
    for (int c = 0x20; c < 0x7F; ++c) {
        fe.waits.push_back(kb::ForCharacter(uint8_t(c)));
        EXPECT_EQ(platform::Bios::ReadKey().ascii, c) << char(c);
    }
}

TEST(Keyboard, HookOnInt09SeesTheScanCodesAndChains) {
    QueuedFrontEnd fe;
    auto pc = MakeMachine(machine::Config{}, &fe);
    std::vector<uint8_t> seen;
    platform::FarPtr previous = pc->Vector(0x09);
    // Any far address will do; RegisterHandler ties the lambda to it, and SetVector below puts it
    // on INT 09h.
    platform::FarPtr hook{0x1000, 0x0040};
    // A hot-key watcher: notes Ctrl+Esc and clears Ctrl so that the BIOS
    // stores a plain Esc.
    bool hotKey = false;
    platform::RegisterHandler(hook, [&](platform::Registers& r) {
        // Like any INT 09h handler, the hook reads the scan code from port 60h before the BIOS
        // handler does.
        uint8_t code = platform::Ports::In(platform::Ports::kKeyboardData);
        seen.push_back(code);
        uint8_t flags = platform::Memory::Byte(platform::BiosData::kKeyboardFlags);
        if ((flags & kCtrl) && code == 0x01) {
            hotKey = true;
            platform::Memory::SetByte(platform::BiosData::kKeyboardFlags, flags & ~kCtrl);
        }
        // Chaining to the previous vector lets the BIOS still store the key, with the Ctrl bit the
        // hook may have cleared.
        platform::CallFar(previous, r);
    });
    pc->SetVector(0x09, hook);
    fe.waits.push_back({0x1B, 0x01, kCtrl, 0});
    EXPECT_EQ(platform::Bios::ReadKey().Word(), 0x011B);
    EXPECT_TRUE(hotKey);
    // The event is typed as Ctrl make, Esc make, Esc break, Ctrl break; each break code is its
    // make code with bit 7 set.
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x1D, 0x01, 0x81, 0x9D}));
    EXPECT_EQ(platform::Ports::In(0x60), 0x9D) << "port 60h keeps the last code";
}

TEST(Keyboard, ShiftFlagsFollowPressAndRelease) {
    auto pc = MakeMachine(machine::Config{});
    machine::Bios& bios = pc->bios();
    bios.SendScanCode(0x2A);  // left Shift down
    EXPECT_EQ(platform::Bios::ShiftFlags(), platform::kLeftShift);
    bios.SendScanCode(0x1E);  // A
    bios.SendScanCode(0x9E);
    bios.SendScanCode(0xAA);  // Shift up
    bios.SendScanCode(0x1D);  // Ctrl down
    bios.SendScanCode(0x38);  // Alt down
    EXPECT_EQ(platform::Bios::ShiftFlags(), kCtrl | kAlt);
    bios.SendScanCode(0xB8);
    bios.SendScanCode(0x9D);
    bios.SendScanCode(0x45);  // Num Lock toggles on the press only
    bios.SendScanCode(0xC5);
    EXPECT_EQ(platform::Bios::ShiftFlags(), platform::kNumLock);
    // Keypad 8 under Num Lock gives the digit (0x4838); with Shift held, the same key gives Up
    // (0x4800).
    bios.SendScanCode(0x48);  // keypad 8 under Num Lock
    bios.SendScanCode(0xC8);
    bios.SendScanCode(0x2A);  // Shift reverses Num Lock
    bios.SendScanCode(0x48);
    bios.SendScanCode(0xAA);
    // The character is built from the keypad digits held under Alt and stored when Alt is
    // released, with scan 0: 6 then 5 gives 0x0041.
    bios.SendScanCode(0x38);  // Alt + keypad 6, 5: character 65
    bios.SendScanCode(0x4D);
    bios.SendScanCode(0x4C);
    bios.SendScanCode(0xB8);
    EXPECT_EQ(platform::Bios::ReadKey().Word(), 0x1E41);
    EXPECT_EQ(platform::Bios::ReadKey().Word(), 0x4838);
    EXPECT_EQ(platform::Bios::ReadKey().Word(), 0x4800);
    EXPECT_EQ(platform::Bios::ReadKey().Word(), 0x0041);
}

// Ctrl+Break calls INT 1Bh once, sets bit 7 of the break flag, empties the buffer of the 'x' typed
// ahead, and stores the word 0x0000.
TEST(Keyboard, CtrlBreakSetsTheBreakFlagAndCallsInt1B) {
    QueuedFrontEnd fe;
    auto pc = MakeMachine(machine::Config{}, &fe);
    int calls = 0;
    platform::RegisterHandler({0x1000, 0x0080}, [&](platform::Registers&) { ++calls; });
    pc->SetVector(0x1B, {0x1000, 0x0080});
    fe.waits.push_back(kb::ForCharacter('x'));
    ASSERT_FALSE(platform::Bios::KeyWaiting());  // nothing typed yet
    pc->bios().TypeKey(kb::ForCharacter('x'));   // typed ahead, then thrown away by Break
    pc->bios().TypeKey({0, 0x46, kCtrl, 0});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(platform::Memory::Byte(platform::BiosData::kBreakFlag) & 0x80, 0x80);
    EXPECT_EQ(platform::Bios::ReadKey().Word(), 0x0000);
}

// ReadKey takes the buffered 'q' without calling the front end, presents the screen before waiting
// for 'w', and throws ScriptEnded once no key is left.
TEST(Keyboard, WaitAsksTheFrontEndOnlyWhenTheBufferIsEmpty) {
    QueuedFrontEnd fe;
    auto pc = MakeMachine(machine::Config{}, &fe);
    pc->bios().TypeKey(kb::ForCharacter('q'));
    fe.waits.push_back(kb::ForCharacter('w'));
    EXPECT_EQ(platform::Bios::ReadKey().ascii, 'q');
    EXPECT_EQ(fe.nextKeyCalls, 0);
    EXPECT_EQ(platform::Bios::ReadKey().ascii, 'w');
    EXPECT_EQ(fe.nextKeyCalls, 1);
    EXPECT_GE(fe.presents, 1) << "the screen is shown before waiting";
    EXPECT_THROW(platform::Bios::ReadKey(), machine::ScriptEnded);
}

// A key queued only as a wait is invisible to a poll; a polled key can be peeked without being
// taken, and ReadKey takes it before the waiting one.
TEST(Keyboard, PollSeesOnlyWhatTheFrontEndOffersAndLeavesIt) {
    QueuedFrontEnd fe;
    auto pc = MakeMachine(machine::Config{}, &fe);
    fe.waits.push_back(kb::ForCharacter('w'));
    EXPECT_FALSE(platform::Bios::KeyWaiting()) << "a waiting-only key is not polled";
    fe.polls.push_back({0x1B, 0x01, 0, 0});
    platform::Bios::Key peek;
    ASSERT_TRUE(platform::Bios::KeyWaiting(&peek));
    EXPECT_EQ(peek.Word(), 0x011B);
    ASSERT_TRUE(platform::Bios::KeyWaiting()) << "function 01h does not take the key";
    EXPECT_EQ(platform::Bios::ReadKey().Word(), 0x011B);
    EXPECT_EQ(platform::Bios::ReadKey().ascii, 'w');
}

// Of 20 keys typed, 'a' to 'o' are kept and the last five are dropped; the BIOS ring of 16 words
// keeps one slot free so that full and empty differ.
TEST(Keyboard, FullBufferKeepsFifteenKeys) {
    auto pc = MakeMachine(machine::Config{});
    for (int i = 0; i < 20; ++i) pc->bios().TypeKey(kb::ForCharacter(uint8_t('a' + i)));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(platform::Bios::ReadKey().ascii, 'a' + i);
    EXPECT_FALSE(platform::Bios::KeyWaiting());
}

}  // namespace
