// The machine core: vectors and dispatch, video, memory, ROM, ports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "machine/MachineFixture.h"
#include "platform/Bios.h"

using namespace machinetest;
using platform::FarPtr;
using platform::Registers;
namespace Memory = platform::Memory;

namespace {

// Builds a configuration from Config's defaults with only the model, display, memory size and
// diskette count set; memory is 640 KB and there are two drives unless the caller gives others.
machine::Config With(machine::Model model, machine::Display display, uint16_t kb = 640,
                     uint8_t drives = 2) {
    machine::Config c;
    c.model = model;
    c.display = display;
    c.memoryKb = kb;
    c.disketteDrives = drives;
    return c;
}

TEST(Vectors, InterruptFollowsTheTableAndHooksChain) {
    auto pc = MakeMachine(machine::Config{});
    // Saved before hooking, so the hook can chain to it and the vector can be put back afterwards.
    FarPtr bios = pc->Vector(0x11);
    EXPECT_EQ(bios.segment, 0xF000) << "BIOS handlers live in the ROM";
    // Install a hook through DOS-style vector writes and chain to the BIOS.
    std::vector<std::string> trail;
    FarPtr hook{0x2000, 0x0010};
    platform::RegisterHandler(hook, [&](Registers& r) {
        trail.push_back("hook");
        platform::CallFar(bios, r);
        r.ax |= 0x8000;  // the hook may change what the caller sees
    });
    // Writing the far pointer straight into the table at 0:0044h (11h × 4) is enough to route the
    // interrupt to the hook; no SetVector call is needed.
    Memory::SetFar({0, 0x11 * 4}, hook);
    // Bit 15 set shows that the caller sees the change the hook made after its chained BIOS call.
    EXPECT_EQ(platform::Bios::EquipmentList() & 0x8000, 0x8000);
    EXPECT_EQ(trail.size(), 1u);
    // Putting the vector back removes the hook.
    pc->SetVector(0x11, bios);
    EXPECT_EQ(platform::Bios::EquipmentList() & 0x8000, 0);
    // The trail stays at one entry, so the restored vector no longer reaches the hook at all.
    EXPECT_EQ(trail.size(), 1u);
    // A vector that points where nothing is registered behaves as IRET.
    pc->SetVector(0x60, {0x3000, 0});
    Registers r;
    r.ax = 0x1234;
    platform::Interrupt(0x60, r);
    EXPECT_EQ(r.ax, 0x1234);
}

TEST(Vectors, AHandlerThatReplacesItselfWhileRunningFinishesAsItself) {
    // A routine that installs its successor at its own address and goes on
    // using what it holds: the sanitizer build sees any use of a handler
    // already gone.
    auto pc = MakeMachine(machine::Config{});
    const FarPtr at{0x2000, 0x0020};
    std::vector<std::string> trail;
    const std::string first = "first, still running";
    // `first` is captured by value, so the text lives in the closure that replaces itself; pushing
    // it after the nested call reads that closure's own copy after its registration has been
    // overwritten.
    platform::RegisterHandler(at, [&trail, &at, first](Registers& r) {
        platform::RegisterHandler(at, [&trail](Registers&) { trail.push_back("second"); });
        // This call already reaches the successor, so "second" comes before the first handler's
        // own entry.
        platform::CallFar(at, r);
        trail.push_back(first);
    });
    Registers r;
    platform::CallFar(at, r);
    // The second call runs only the successor, which gives the third entry.
    platform::CallFar(at, r);
    EXPECT_EQ(trail, (std::vector<std::string>{"second", "first, still running", "second"}));
}

TEST(Vectors, TimerHandlerIsPrecededByRomBytes) {
    auto pc = MakeMachine(machine::Config{});
    FarPtr timer = pc->Vector(0x08);
    ASSERT_EQ(timer.segment, 0xF000);
    uint8_t before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = Memory::Byte({timer.segment, uint16_t(timer.offset - 4 + i)});
    // The four bytes in front of the timer entry must not spell the mark that the resident
    // start-up refuses to install over (see the install test that plants it in front of its own
    // timer handler).
    EXPECT_NE(std::memcmp(before, "SKBI", 4), 0);
    // ROM ignores writes.
    Memory::SetByte({timer.segment, uint16_t(timer.offset - 1)}, 0x42);
    EXPECT_EQ(Memory::Byte({timer.segment, uint16_t(timer.offset - 1)}), before[3]);
}

TEST(Rom, ModelByteDateTextAndOptionRoms) {
    struct Case {
        machine::Model model;
        uint8_t byte;
    };
    for (Case c : {Case{machine::Model::Pc, 0xFF}, Case{machine::Model::Xt, 0xFE},
                   Case{machine::Model::At, 0xFC}, Case{machine::Model::PcJr, 0xFD}}) {
        // One machine per model; each one must show its own model byte at the BIOS data address.
        auto pc = MakeMachine(With(c.model, machine::Display::Colour));
        EXPECT_EQ(Memory::Byte(platform::BiosData::kModelByte), c.byte);
    }
    auto colour = MakeMachine(With(machine::Model::At, machine::Display::Colour));
    std::string date(8, ' ');
    for (int i = 0; i < 8; ++i)
        date[size_t(i)] = char(Memory::Byte(platform::BiosData::kBiosDate + uint32_t(i)));
    // Positions 2 and 5 are not checked; the other six of the eight date characters must be
    // digits.
    for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(std::isdigit(uint8_t(date[size_t(i)]))) << date;
    // Our own ROM text lies in F800:0000-7FFF.
    auto rom = Memory::Span({0xF800, 0}, 0x8000);
    std::string text(rom.begin(), rom.end());
    EXPECT_NE(text.find("Quenbrix"), std::string::npos);
    // Option ROM scan as a program makes it: 55h AAh every 2 KB from C000 to F3FF.
    auto roms = [] {
        std::vector<uint16_t> found;
        // A step of 80h paragraphs is 2 KB, and seg < F400h makes F380h the last block tested;
        // 0xAA55 read as a little-endian word is the byte pair 55h AAh.
        for (uint32_t seg = 0xC000; seg < 0xF400; seg += 0x80)
            if (Memory::Word({uint16_t(seg), 0}) == 0xAA55) found.push_back(uint16_t(seg));
        return found;
    };
    // The colour machine has one option ROM, at C000.
    EXPECT_EQ(roms(), std::vector<uint16_t>{0xC000});
    // The scan reads through the platform, which this MakeMachine call attaches to the mono
    // machine; the empty result shows that the mono display brings no option ROM.
    auto mono = MakeMachine(With(machine::Model::At, machine::Display::Mono));
    EXPECT_TRUE(roms().empty());
}

TEST(Rom, DisketteParameterTableAtInt1E) {
    auto pc = MakeMachine(machine::Config{});
    // The vector at 0:0078h (1Eh × 4) is read as data: it points at the parameter table, not at
    // code.
    FarPtr table = Memory::Far({0, 0x1E * 4});
    EXPECT_EQ(table.segment, 0xF000);
    EXPECT_EQ(Memory::Byte(table + 3), 2) << "512-byte sectors";
    EXPECT_EQ(Memory::Byte(table + 4), 9) << "sectors per track";
}

TEST(BiosData, EquipmentAndMemoryFollowTheConfiguration) {
    struct Case {
        machine::Display display;
        uint8_t drives;
        uint16_t kb;
        uint16_t videoBits, driveBits;
    };
    // The video bits 4–5 are 20h for colour and 30h for mono; bits 6–7 hold the drive count minus
    // one, so two drives give 40h and one drive gives 00h; bit 0 marks that diskette drives are
    // present.
    for (Case c : {Case{machine::Display::Colour, 2, 640, 0x20, 0x40},
                   Case{machine::Display::Mono, 1, 256, 0x30, 0x00}}) {
        auto pc = MakeMachine(With(machine::Model::At, c.display, c.kb, c.drives));
        uint16_t equipment = platform::Bios::EquipmentList();
        EXPECT_EQ(equipment & 0x30, c.videoBits);
        EXPECT_EQ(equipment & 0xC0, c.driveBits);
        EXPECT_EQ(equipment & 0x01, 0x01);
        // The interrupt's answer must match the word kept in the BIOS data area.
        EXPECT_EQ(equipment, Memory::Word(platform::BiosData::kEquipment));
        EXPECT_EQ(platform::Bios::MemorySizeKb(), c.kb);
        EXPECT_EQ(Memory::Word(platform::BiosData::kSerialPorts), 0x3F8);
        EXPECT_EQ(Memory::Word(platform::BiosData::kParallelPorts), 0x378);
    }
}

// The program's write-and-read probe of 16 KB blocks, from the 64 KB
// boundary at or below the top of memory up to A000h.
uint32_t ProbeKb(uint16_t memoryTop) {
    // Masking the paragraph number starts the probe at a 64 KB boundary. For 544 KB the caller
    // passes 8700h, which masks to 8000h; 8000h and 8400h pass, 8800h fails, and 8800h / 64 gives
    // 544.
    uint32_t seg = memoryTop & 0xF000;
    // 400h paragraphs are 16 KB.
    for (; seg < 0xA000; seg += 0x400) {
        FarPtr at{uint16_t(seg), 0};
        uint16_t kept = Memory::Word(at);
        bool ok = true;
        // All three patterns must read back; one mismatch marks the block as absent.
        for (uint16_t pattern : {0x0000, 0xFFFF, 0xAA55}) {
            Memory::SetWord(at, pattern);
            ok = ok && Memory::Word(at) == pattern;
        }
        // The original word is written back on every path, the failing block included, before the
        // loop can leave.
        Memory::SetWord(at, kept);
        if (!ok) break;
    }
    // 64 paragraphs make 1 KB; if no block fails, seg stops at A000h and the result is 640.
    return seg / 64;
}

TEST(BiosData, MemoryProbeFindsTheConfiguredSize) {
    for (uint16_t kb : {64, 128, 256, 512, 544, 640}) {
        auto pc = MakeMachine(With(machine::Model::At, machine::Display::Colour, kb));
        // The top handed in lies 100h paragraphs (4 KB) below the end. For 64 KB that is 0F00h,
        // which masks to segment 0, so the probe starts at the bottom of memory.
        EXPECT_EQ(ProbeKb(uint16_t(kb * 64 - 0x100)), kb) << kb;
        // This is the first paragraph past the configured size.
        EXPECT_EQ(Memory::Byte({uint16_t(kb * 64), 0}), 0xFF) << "absent memory reads FFh";
    }
}

TEST(Video, StartsInTheDisplaysModeWithAClearScreen) {
    auto colour = MakeMachine(With(machine::Model::At, machine::Display::Colour));
    EXPECT_EQ(Memory::Byte(platform::BiosData::kVideoMode), 3);
    EXPECT_EQ(Memory::Word(platform::BiosData::kCrtcPort), 0x3D4);
    EXPECT_EQ(Memory::Word(platform::BiosData::kVideoColumns), 80);
    // 0720h is a space (20h) in attribute 07h; offset 3998 is the last cell of the 4000-byte 80×25
    // page.
    EXPECT_EQ(Memory::Word({0xB800, 0}), 0x0720);
    EXPECT_EQ(Memory::Word({0xB800, 3998}), 0x0720);
    auto mono = MakeMachine(With(machine::Model::At, machine::Display::Mono));
    EXPECT_EQ(platform::Bios::GetVideoState().mode, 7);
    EXPECT_EQ(Memory::Word(platform::BiosData::kCrtcPort), 0x3B4);
    EXPECT_EQ(Memory::Word({0xB000, 0}), 0x0720);
    EXPECT_EQ(Memory::Word(platform::BiosData::kCursorShape), 0x0B0C);
}

TEST(Video, ModeCursorScrollAndTeletype) {
    auto pc = MakeMachine(machine::Config{});
    // The 100 'x' bytes give the mode change something to clear.
    Memory::Fill({0xB800, 0}, 'x', 100);
    platform::Bios::SetVideoMode(2);
    EXPECT_EQ(platform::Bios::GetVideoState().mode, 2);
    EXPECT_EQ(platform::Bios::GetVideoState().columns, 80);
    EXPECT_EQ(Memory::Word({0xB800, 0}), 0x0720) << "a mode change clears the screen";

    platform::Bios::SetCursorPosition(24, 79);
    platform::Bios::SetCursorShape(0x0007);
    // The row is in the high byte and the column in the low byte: 18h is row 24 and 4Fh is column
    // 79.
    EXPECT_EQ(Memory::Word(platform::BiosData::kCursorPosition), 0x184F);
    EXPECT_EQ(Memory::Word(platform::BiosData::kCursorShape), 0x0007);
    machine::CursorState c = pc->bios().Cursor();
    EXPECT_EQ(c.row, 24);
    EXPECT_TRUE(c.Visible());
    platform::Bios::SetCursorPosition(25, 0);
    EXPECT_FALSE(pc->bios().Cursor().Visible()) << "row 25 hides the cursor";

    // Scroll a window up by one line: the bottom line gets the attribute.
    for (int row = 0; row < 3; ++row)
        Memory::SetByte({0xB800, uint16_t(row * 160 + 2)}, uint8_t('a' + row));
    // From the expectations: one line, attribute 17h, rows 0–2, columns 1–5. The letters at column
    // 1 (offset row × 160 + 2) each move up a row, row 2's cell becomes a blank in 17h, and column
    // 0 lies outside the window.
    platform::Bios::ScrollUp(1, 0x17, 0, 1, 2, 5);
    EXPECT_EQ(Memory::Byte({0xB800, 2}), 'b');
    EXPECT_EQ(Memory::Byte({0xB800, 162}), 'c');
    EXPECT_EQ(Memory::Word({0xB800, 322}), 0x1720);
    EXPECT_EQ(Memory::Word({0xB800, 0}), 0x0720) << "outside the window";
    platform::Bios::ScrollUp(0, 0x70, 0, 0, 24, 79);  // 0 lines: clear
    EXPECT_EQ(Memory::Word({0xB800, 3998}), 0x7020);

    // Teletype: characters, CR, LF, backspace, and a scroll at the bottom.
    platform::Bios::SetVideoMode(3);
    platform::Bios::SetCursorPosition(24, 70);
    // A and B go to columns 70–71 of row 24 and CR returns to column 0. LF on the bottom row
    // scrolls the screen, which puts A and B on row 23. C lands at row 24 column 0, backspace
    // steps back over it and D overwrites it, leaving the cursor at 1801h.
    for (char ch : std::string("AB\r\nC\bD")) platform::Bios::Teletype(ch);
    EXPECT_EQ(Memory::Byte({0xB800, 23 * 160 + 140}), 'A') << "the screen moved up a line";
    EXPECT_EQ(Memory::Byte({0xB800, 23 * 160 + 142}), 'B');
    EXPECT_EQ(Memory::Byte({0xB800, 24 * 160}), 'D');
    EXPECT_EQ(Memory::Word(platform::BiosData::kCursorPosition), 0x1801);
    // Past column 79 the line wraps.
    platform::Bios::SetCursorPosition(5, 79);
    platform::Bios::Teletype('W');
    // 0600h is row 6, column 0.
    EXPECT_EQ(Memory::Word(platform::BiosData::kCursorPosition), 0x0600);
}

TEST(Video, ModeSevenUsesTheMonochromeBuffer) {
    auto pc = MakeMachine(With(machine::Model::At, machine::Display::Mono));
    Memory::SetByte({0xB000, 0}, 'M');
    auto page = pc->bios().VisiblePage();
    // 4000 bytes are one 80×25 page of character and attribute pairs.
    EXPECT_EQ(page.size(), 4000u);
    EXPECT_EQ(page[0], 'M');
}

TEST(Ports, CrtcStatusAlwaysLetsARetraceWaiterProceed) {
    for (machine::Display d : {machine::Display::Colour, machine::Display::Mono}) {
        auto pc = MakeMachine(With(machine::Model::At, d));
        // The status register sits six ports above the CRTC index port: 3DAh for colour and 3BAh
        // for mono.
        uint16_t status = uint16_t(Memory::Word(platform::BiosData::kCrtcPort) + 6);
        // The program's writer: before each cell wait for bit 0 to be clear
        // and then set, or burst while bit 3 is set. Count the reads.
        long reads = 0;
        auto in = [&] {
            ++reads;
            return platform::Ports::In(status);
        };
        int written = 0;
        bool sawVertical = false;
        while (in() & 1) {
        }
        while (!(in() & 1)) {
        }
        ++written;
        // reads < 100000 caps the loop; the 20000 bound below then requires the status bits to
        // change often enough that 2000 cells take few reads.
        while (written < 2000 && reads < 100000) {
            uint8_t s = in();
            if (s & 8) {
                sawVertical = true;
                // A burst while bit 3 is set counts as 257 cells, so eight bursts alone reach
                // 2000.
                written += 257;
                while (written < 2000 && (in() & 8)) {
                }
            } else if (!(s & 1)) {
                while (!(in() & 1)) {
                }
                ++written;
            }
        }
        EXPECT_GE(written, 2000);
        EXPECT_TRUE(sawVertical);
        EXPECT_LT(reads, 20000);
    }
}

}  // namespace

namespace {

TEST(PrintScreen, SendsTheTwoThousandCharactersToThePrinter) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent runs from sharing one file; removing it first means the size
    // check sees only this run's output.
    fs::path file = fs::temp_directory_path() / ("qb-prtsc-" + std::to_string(getpid()) + ".txt");
    fs::remove(file);
    machine::Config config;
    config.printerPath = file.string();
    {
        auto pc = MakeMachine(config);
        Memory::SetByte({0xB800, 0}, 'H');
        Memory::SetByte({0xB800, 24 * 160 + 158}, 0xC4);  // ─ in the last cell
        Memory::SetByte({0xB800, 2}, 0x00);               // NUL prints as a blank
        platform::Bios::PrintScreen();
        // 0050:0000 is the status byte that PrintScreen sets.
        EXPECT_EQ(Memory::Byte({0x0050, 0}), 0) << "status: done";
    }
    std::ifstream in(file, std::ios::binary);
    std::string printed((std::istreambuf_iterator<char>(in)), {});
    // A leading CR LF, then 25 lines of 80 characters, each followed by CR LF: 2 + 25 × 82 = 2052
    // bytes.
    ASSERT_EQ(printed.size(), 2u + 25 * 82);
    // "H" first, then the NUL cell printed as a space.
    EXPECT_EQ(printed.substr(0, 4), "\r\nH ");
    EXPECT_EQ(printed.substr(printed.size() - 3), "\xC4\r\n");
    fs::remove(file);

    // The same printer path is used again; the offline machine must report the error status and
    // must not create the file.
    config.printerOffline = true;
    auto pc = MakeMachine(config);
    platform::Bios::PrintScreen();
    EXPECT_EQ(Memory::Byte({0x0050, 0}), 0xFF) << "status: error";
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
