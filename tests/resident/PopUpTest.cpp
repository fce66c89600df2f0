// The resident program in process: installation, the pop-up over a DOS
// console call and over BIOS keyboard calls, the return, the pop-up's
// boundary, the adapter switch and the hot key's suspension.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ProgramState.h"
#include "core/WorkBuffer.h"
#include "platform/Bios.h"
#include "platform/Dos.h"
#include "resident/ResidentPc.h"
#include "support/BaseImages.h"
#include "support/TempDir.h"

namespace {

using platform::FarPtr;
using platform::Registers;
using qbtest::IsMainMenu;
using qbtest::ResidentPc;
using quenbrix::Resident;
using quenbrix::State;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<uint8_t> Bytes(machine::Machine& pc, FarPtr at, size_t length) {
    auto span = pc.View(at.Linear(), length);
    return {span.begin(), span.end()};
}

TEST(ResidentInstall, KeepsItsMemoryWithTheHooksAndTheVectorSnapshot) {
    ResidentPc r;
    platform::Bios::SetCursorPosition(5, 0);
    for (char c : std::string("A>quenbrix /R128")) platform::Bios::Teletype(c);
    ASSERT_TRUE(r.Install());

    const platform::ProgramImage image = platform::Image();
    const quenbrix::ResidentState& rs = Resident();
    EXPECT_EQ(rs.top, image.codeSegment + 128 * 64);
    EXPECT_EQ(r.kept, rs.top - image.prefixSegment);
    // The WorkBuffer ends 4,512 bytes below the resident top.
    const uint32_t workEnd = uint32_t(State().workSegment) * 16 + quenbrix::WorkBufferBytes();
    EXPECT_EQ(uint32_t(rs.top) * 16 - workEnd, 4512u);
    EXPECT_EQ(quenbrix::ScreenSaveArea().Linear(), workEnd);

    namespace Entry = quenbrix::Entry;
    using quenbrix::EntryPoint;
    EXPECT_EQ(r.pc().Vector(0x09), EntryPoint(Entry::kHotkeyMonitor));
    EXPECT_EQ(r.pc().Vector(0x13), EntryPoint(Entry::kDiskErrorWatch));
    EXPECT_EQ(r.pc().Vector(0x16), EntryPoint(Entry::kKeyboardHook));
    EXPECT_EQ(r.pc().Vector(0x21), EntryPoint(Entry::kDosCallTracker));
    EXPECT_EQ(Bytes(r.pc(), quenbrix::InstallVectorSnapshot(), 256), Bytes(r.pc(), {0, 0}, 256));

    // The line comes at the cursor; the screen is not cleared.
    const std::string screen = r.Screen();
    EXPECT_TRUE(Contains(screen, "A>quenbrix /R128")) << screen;
    EXPECT_TRUE(Contains(screen, "\nQuenbrix R1.10 installed.")) << screen;
}

TEST(ResidentInstall, SidekickFirstIsRefusedAndNothingIsInstalled) {
    ResidentPc r;
    // A timer handler with the four letters in front of its entry point.
    const FarPtr timer{0x9000, 0x0010};
    const char mark[] = "SKBI";
    for (int i = 0; i < 4; ++i) r.pc().WriteByte(timer.Linear() - 4 + i, uint8_t(mark[i]));
    r.pc().SetVector(0x08, timer);
    const FarPtr dos = r.pc().Vector(0x21);
    r.Type("\"x\"");
    EXPECT_EQ(quenbrix::StartUp(), quenbrix::StartResult::Failed);
    ASSERT_FALSE(r.screens().empty());
    EXPECT_TRUE(Contains(r.screens().back(), "Quenbrix has detected SIDEKICK. Quenbrix"));
    EXPECT_TRUE(Contains(r.screens().back(), "must be made resident BEFORE SIDEKICK."));
    EXPECT_EQ(r.pc().Vector(0x21), dos);
    EXPECT_FALSE(Resident().installed);
}

// At the prompt, with "VE" typed: the hot key pops up the main menu at
// once; a plain Esc there asks the exit question, the hot key leaves at
// once, and the prompt is back with "VE" (fed again through F3), so that
// "R" and Enter run VER and "VE" never ran.
TEST(PopUp, OverAHalfTypedLineAndBackWithTheSameLine) {
    struct Case {
        const char* name;
        machine::Display display;
        const char* tail;
        const char* hotKey;
    } cases[] = {
        {"colour, Ctrl+Esc", machine::Display::Colour, " /R128", "Ctrl+Esc"},
        {"mono", machine::Display::Mono, " /R128", "Ctrl+Esc"},
        {"black and white (a mode change), Ctrl+F10", machine::Display::Colour, " /R128 /BW /F10",
         "Ctrl+F10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine::Config config;
        config.display = c.display;
        ResidentPc r(config, c.tail);
        r.ProbeCalls();
        ASSERT_TRUE(r.Install());
        const std::string hot = c.hotKey;
        r.Type("\"VE\" " + hot + " Esc \"n\" " + hot + " \"R\" Enter \"EXIT\" Enter");
        EXPECT_FALSE(r.RunPrompt());  // EXIT

        const std::vector<std::string>& s = r.screens();
        ASSERT_GE(s.size(), 9u);
        const std::string halfLine = s[2];  // waiting after "VE"
        EXPECT_TRUE(Contains(halfLine, "A>VE ")) << halfLine;
        EXPECT_TRUE(IsMainMenu(s[3])) << s[3];
        EXPECT_TRUE(Contains(s[4], "Are you sure you want to exit Quenbrix? (Y/N)")) << s[4];
        EXPECT_TRUE(IsMainMenu(s[5]) && !Contains(s[5], "Are you sure")) << s[5];
        EXPECT_EQ(s[6], halfLine);  // the prompt's screen, the line as it was
        EXPECT_TRUE(Contains(r.Screen(), "A>VER")) << r.Screen();
        EXPECT_TRUE(Contains(r.Screen(), "DOS version 3.30")) << r.Screen();
        EXPECT_FALSE(Contains(r.Screen(), "Bad command")) << r.Screen();
        EXPECT_FALSE(Resident().poppedUp);
        EXPECT_EQ(r.dos.UnwoundOutsidePopUp(), 0);
    }
}

// A program that polls the BIOS (KEYS) pops up at the poll that meets the
// hot key, or at its wait with function 0 once it rests; after the return
// the same call is made again, and the program never gets the hot key's Esc.
TEST(PopUp, OverTheBiosKeyboardTheCallIsMadeAgain) {
    struct Case {
        const char* hotKey;
        uint8_t function;  // the keyboard call the pop-up came at
    } cases[] = {{"Early Ctrl+Esc", 0x01}, {"Ctrl+Esc", 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hotKey);
        ResidentPc r;
        r.ProbeCalls();
        ASSERT_TRUE(r.Install());
        r.Type(std::string("\"KEYS\" Enter Early \"a\" ") + c.hotKey +
               " Ctrl+Esc Early \"b\" Esc \"EXIT\" Enter");
        EXPECT_FALSE(r.RunPrompt());

        bool menu = false;
        for (const std::string& screen : r.screens()) menu = menu || IsMainMenu(screen);
        EXPECT_TRUE(menu);
        const std::string screen = r.Screen();
        EXPECT_TRUE(Contains(screen, "Key 1E61 'a'" + std::string(68, ' ') + "\nKey 3062 'b'" +
                                         std::string(68, ' ') + "\nEsc: end of KEYS"))
            << screen;
        // The first keyboard call after the pop-up is the interrupted one.
        const auto& frames = r.bios.frames;
        size_t last = 0;
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].duringPopUp) last = i;
        ASSERT_GT(last, 0u);
        ASSERT_LT(last + 1, frames.size());
        EXPECT_EQ(frames[last + 1].function, c.function);
        EXPECT_EQ(r.bios.UnwoundOutsidePopUp(), 0);
    }
}

// A program reading single keys through DOS (01h with echo, 08h without)
// pops up at once; after the return the read is made again and gets the
// next key the user types, never the hot key: neither the Esc (which 01h
// would echo) nor the second byte of a Ctrl+Fn hot key (which DOS keeps
// after an extended key's zero).
TEST(PopUp, OverADosKeyReadTheReadGetsTheNextKey) {
    struct Case {
        const char* tail;
        const char* hotKey;
        uint8_t function;
    } cases[] = {
        {" /R128", "Ctrl+Esc", 0x01},
        {" /R128 /F5", "Ctrl+F5", 0x01},
        {" /R128 /F5", "Ctrl+F5", 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hotKey) + ", function " + std::to_string(c.function));
        ResidentPc r({}, c.tail);
        ASSERT_TRUE(r.Install());
        for (char ch : std::string("Are you sure (Y/N)?")) platform::Bios::Teletype(ch);
        r.Type(std::string(c.hotKey) + " " + c.hotKey + " \"y\"");
        Registers read;
        read.set_ah(c.function);
        r.pc().Interrupt(0x21, read);
        EXPECT_EQ(read.al(), 'y');

        const std::vector<std::string>& s = r.screens();
        ASSERT_EQ(s.size(), 3u);  // the question, the menu, the question again
        EXPECT_TRUE(IsMainMenu(s[1])) << s[1];
        EXPECT_EQ(s[2], s[0]);
    }
}

// Whatever leaves the program inside the pop-up stops at its boundary: a
// return to the menu (a memory shortage) and a failed DOS call (a drive
// without a diskette, answered Esc) bring the pop-up's menu back, and the
// interrupted call goes on after the return; no frame of the interrupted
// program's DOS or BIOS calls is left by an exception.
TEST(PopUpBoundary, ReturnToMenuAndDosFailuresStayInsideThePopUp) {
    qbtest::TempDir dir;
    const std::string big = (dir.path() / "c.img").string();
    qbtest::WriteBaseImage(qbtest::Formatted("-F 16 -s 1", 32000), big);
    struct Case {
        const char* name;
        std::vector<std::string> images;
        const char* service;  // keys inside the pop-up up to the answer that abandons it
        const char* shown;    // what the abandoned service showed
    } cases[] = {
        {"memory shortage",
         {big},
         "Enter \"C\" Enter \"x\"",
         "Quenbrix is resident. \"/Rnnn\" must be increased."},
        {"DOS failure", {}, "Enter \"A\" Enter Esc", "ESC to return"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine::Config config;
        config.images = c.images;
        ResidentPc r(config);
        r.ProbeCalls();
        ASSERT_TRUE(r.Install());
        r.Type(std::string("\"VE\" Ctrl+Esc ") + c.service +
               " Ctrl+Esc \"R\" Enter \"EXIT\" Enter");
        EXPECT_FALSE(r.RunPrompt());
        const std::vector<std::string>& s = r.screens();
        size_t shown = 0;
        while (shown < s.size() && !Contains(s[shown], c.shown)) ++shown;
        ASSERT_LT(shown + 1, s.size());
        EXPECT_TRUE(IsMainMenu(s[shown + 1])) << s[shown + 1];
        EXPECT_TRUE(Contains(r.Screen(), "DOS version")) << r.Screen();
        EXPECT_EQ(r.dos.UnwoundOutsidePopUp(), 0);
        EXPECT_EQ(r.bios.UnwoundOutsidePopUp(), 0);
    }
}

// A key script that runs out inside the pop-up ends the run: the pop-up is
// taken down at its boundary (the interrupted program's vectors back, the
// hooks idle, the screen as the user saw it), and no frame of the
// interrupted program's DOS or BIOS calls is unwound on the way out. A
// program that looks for keys with DOS 0Bh is not popped up inside that
// call (the request waits for the console read that follows).
TEST(PopUpBoundary, TheEndOfTheKeysTakesThePopUpDownFirst) {
    auto prompt = [](ResidentPc& r) { app::RunCommandPrompt(r.pc()); };
    auto dosPoller = [](ResidentPc& r) {
        for (;;) {
            Registers status;
            status.set_ah(0x0B);
            r.pc().Interrupt(0x21, status);
            if (status.al() != 0xFF) continue;
            Registers read;
            read.set_ah(0x08);
            r.pc().Interrupt(0x21, read);
        }
    };
    struct Case {
        const char* name;
        const char* keys;
        std::function<void(ResidentPc&)> run;
        uint8_t dosCallBefore;  // the interrupted DOS call, 0 for a BIOS one
    } cases[] = {
        {"DOS buffered input (the prompt)", "\"VE\" Ctrl+Esc Down", prompt, 0x0A},
        {"BIOS polling (KEYS)", "\"KEYS\" Enter Early Ctrl+Esc Down", prompt, 0},
        {"DOS 0Bh, then 08h", "Early Ctrl+Esc Down", dosPoller, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResidentPc r;
        r.ProbeCalls();
        ASSERT_TRUE(r.Install());
        std::vector<uint8_t> interruptedVectors = Bytes(r.pc(), {0, 0}, 256);
        r.keyboard.atWait = [&] {
            if (!Resident().poppedUp) interruptedVectors = Bytes(r.pc(), {0, 0}, 256);
        };
        r.Type(c.keys);
        EXPECT_THROW(c.run(r), machine::ScriptEnded);
        EXPECT_TRUE(IsMainMenu(r.Screen()));
        EXPECT_EQ(Bytes(r.pc(), {0, 0}, 256), interruptedVectors);
        const quenbrix::ResidentState& rs = Resident();
        EXPECT_FALSE(rs.poppedUp);
        EXPECT_EQ(rs.dosNesting + rs.keyboardNesting + rs.untrackedDosCalls, 0);
        EXPECT_FALSE(State().screenFlags & quenbrix::kPoppedUp);
        EXPECT_EQ(r.dos.UnwoundOutsidePopUp(), 0);
        EXPECT_EQ(r.bios.UnwoundOutsidePopUp(), 0);
        if (c.dosCallBefore) {
            const auto& frames = r.dos.frames;
            size_t first = 0;
            while (first < frames.size() && !frames[first].duringPopUp) ++first;
            ASSERT_GT(first, 0u);
            EXPECT_EQ(frames[first - 1].function, c.dosCallBefore);
        }
    }
}

// The interrupted program in mode 7 (the monochrome adapter) and the program
// installed on colour: the pop-up moves the BIOS to the colour adapter and
// back, and the monochrome screen is never touched.
TEST(PopUp, SwitchesToTheProgramsAdapterAndBack) {
    ResidentPc r;
    ASSERT_TRUE(r.Install());
    // The program moves to the monochrome adapter as MODE MONO does: the
    // equipment word's display bits first, then mode 7.
    platform::Memory::SetWord(
        platform::BiosData::kEquipment,
        uint16_t(platform::Memory::Word(platform::BiosData::kEquipment) | 0x30));
    Registers mode;
    mode.ax = 0x0007;
    r.pc().Interrupt(0x10, mode);
    for (char c : std::string("MONO")) platform::Bios::Teletype(c);
    const std::vector<uint8_t> mono = Bytes(r.pc(), {0xB000, 0}, 4000);
    const uint16_t equipment = platform::Memory::Word(platform::BiosData::kEquipment);

    struct Seen {
        uint8_t mode;
        uint16_t crtc, display;
        bool monoIntact;
    };
    std::vector<Seen> seen;
    r.keyboard.atWait = [&] {
        seen.push_back({platform::Memory::Byte(platform::BiosData::kVideoMode),
                        platform::Memory::Word(platform::BiosData::kCrtcPort),
                        uint16_t(platform::Memory::Word(platform::BiosData::kEquipment) & 0x30),
                        Bytes(r.pc(), {0xB000, 0}, 4000) == mono});
    };
    r.Type("Ctrl+Esc Ctrl+Esc \"x\"");
    Registers read;
    read.set_ah(0x00);
    r.pc().Interrupt(0x16, read);  // a program waiting for a key through the BIOS
    EXPECT_EQ(read.al(), 'x');

    ASSERT_EQ(seen.size(), 3u);  // before, inside, after
    EXPECT_EQ(seen[1].mode, 3);
    EXPECT_EQ(seen[1].crtc, 0x3D4);
    EXPECT_EQ(seen[1].display, 0x20);  // 80-column colour
    EXPECT_TRUE(seen[1].monoIntact);
    EXPECT_TRUE(IsMainMenu(r.screens()[1]));
    EXPECT_EQ(platform::Memory::Byte(platform::BiosData::kVideoMode), 7);
    EXPECT_EQ(platform::Memory::Word(platform::BiosData::kCrtcPort), 0x3B4);
    EXPECT_EQ(platform::Memory::Word(platform::BiosData::kEquipment), equipment);
    EXPECT_EQ(Bytes(r.pc(), {0xB000, 0}, 4000), mono);
    EXPECT_FALSE(Resident().adapterSwitched);
}

// After a BIOS disk error the hot key is a plain Esc until DOS is next
// called with a function above 0Ch (so that no pop-up covers DOS's question
// about the error).
TEST(PopUp, ADiskErrorSuspendsTheHotKeyUntilTheNextDosCall) {
    ResidentPc r;  // no diskette in A:
    ASSERT_TRUE(r.Install());
    EXPECT_NE(platform::Bios::DiskRead(0, 0, 0, 1, 1, {0x2000, 0}), 0);
    EXPECT_TRUE(Resident().hotKeySuspended);

    r.Type("Ctrl+Esc Ctrl+Esc Ctrl+Esc \"x\"");
    auto read = [&] {
        Registers k;
        k.set_ah(0x00);
        r.pc().Interrupt(0x16, k);
        return k.ax;
    };
    EXPECT_EQ(read(), 0x011B);      // suspended: the program gets the key
    platform::Dos::CurrentDrive();  // function 19h
    EXPECT_FALSE(Resident().hotKeySuspended);
    EXPECT_EQ(read() & 0xFF, 'x');  // popped up at the hot key, left with the next one
    bool menu = false;
    for (const std::string& screen : r.screens()) menu = menu || IsMainMenu(screen);
    EXPECT_TRUE(menu);
}

}  // namespace
