// The pieces of the system information screen on a virtual PC set up for
// each case: the machine names the ROM's texts select, the search window,
// the memory probe (with a parity error during it), the option ROM list,
// and the values written at column 46.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/ProgramState.h"
#include "platform/Machine.h"
#include "support/ProgramPc.h"
#include "sysinfo/SystemInfo.h"

namespace {

using namespace quenbrix;

machine::Config Machine(uint16_t memoryKb = 640,
                        machine::Display display = machine::Display::Colour) {
    machine::Config config;
    config.memoryKb = memoryKb;
    config.display = display;
    return config;
}

// Writes bytes where a ROM lies (the machine ignores the program's writes there).
void PutRom(machine::Machine& pc, uint32_t linear, std::string_view bytes) {
    std::memcpy(pc.raw() + linear, bytes.data(), bytes.size());
}

TEST(SystemInfo, MachineNamesFromTheRomTexts) {
    const struct {
        const char* romText;  // "" keeps our own
        machine::Model model;
        int modelByte;     // written over the model byte when not -1
        const char* name;  // nullptr: not recognised
    } cases[] = {
        {"", machine::Model::At, -1, nullptr},
        {"IBM", machine::Model::At, -1, "IBM/PC AT"},
        {"IBM", machine::Model::PcJr, -1, "IBM/PCjr"},
        {"IBM", machine::Model::Xt, -1, "IBM/PC XT"},
        {"IBM", machine::Model::Pc, -1, "IBM/PC"},
        {"IBM", machine::Model::At, 0xFA, "IBM (model byte FA)"},
        {"IBM", machine::Model::At, 0x00, "IBM (model byte 00)"},
        {"COMPAQ and IBM compatible", machine::Model::At, -1, "IBM/PC AT"},  // IBM is tried first
        {"Compaq", machine::Model::At, -1, "Compaq"},
        {"Texas Instruments", machine::Model::At, -1, "TI Professional"},
        {"tandy", machine::Model::At, -1, "Tandy"},
        {"NNEC", machine::Model::At, -1, "NEC-APC"},  // a partial match before the real one
        {"Matsushita", machine::Model::At, -1, "Panasonic Sr Partner"},
        {"(C)ZDS", machine::Model::At, -1, "Zenith"},
        {"MEMORY ERROR", machine::Model::At, -1, "NCR PC4"},
        {"matsushita nec", machine::Model::At, -1, nullptr},  // case matters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.romText);
        machine::Config config = Machine();
        config.romText = c.romText;
        config.model = c.model;
        qbtest::ProgramPc pc(config, true);
        if (c.modelByte >= 0) pc.pc().raw()[0xFFFFE] = uint8_t(c.modelByte);
        char name[20];
        const bool found = IdentifyMachine(name);
        EXPECT_EQ(found, c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(std::string(name, 20), (c.name + std::string(20, ' ')).substr(0, 20));
        }
    }
}

TEST(SystemInfo, RomTextIsSearchedOnlyInsideItsWindow) {
    qbtest::ProgramPc pc(Machine(), true);
    machine::Machine& m = pc.pc();
    // Straddling the window's start: not in it.
    PutRom(m, 0xF7FFE, "WANG");
    EXPECT_FALSE(FindRomText("WANG", 4));
    // Its last bytes are searched.
    PutRom(m, 0xFFFFC, "BYTE");
    EXPECT_TRUE(FindRomText("BYTE", 4));
    EXPECT_FALSE(FindRomText("BYTEC", 5));
}

// A door that raises a non-maskable interrupt, as a parity error would,
// at the second read of one address (the read-back of the first pattern),
// and garbles that read.
class ParityErrorDoor : public platform::MachineDoor {
public:
    ParityErrorDoor(machine::Machine& pc, uint32_t at) : pc_(pc), at_(at) {}
    uint8_t ReadByte(uint32_t linear) const override {
        if (linear != at_ || ++reads_ != 2) return pc_.ReadByte(linear);
        ++nmis;
        platform::Registers r;
        pc_.Interrupt(0x02, r);
        return uint8_t(~pc_.ReadByte(linear));
    }
    void WriteByte(uint32_t linear, uint8_t value) override { pc_.WriteByte(linear, value); }
    std::span<uint8_t> View(uint32_t linear, size_t length) override {
        return pc_.View(linear, length);
    }
    void Interrupt(uint8_t number, platform::Registers& r) override { pc_.Interrupt(number, r); }
    void RegisterHandler(platform::FarPtr at, platform::Handler h) override {
        pc_.RegisterHandler(at, std::move(h));
    }
    void CallFar(platform::FarPtr at, platform::Registers& r) override { pc_.CallFar(at, r); }
    uint8_t In(uint16_t port) override { return pc_.In(port); }
    void Out(uint16_t port, uint8_t value) override { pc_.Out(port, value); }
    mutable int nmis = 0;

private:
    machine::Machine& pc_;
    uint32_t at_;
    mutable int reads_ = 0;
};

TEST(SystemInfo, MemoryProbeFindsWhatAnswers) {
    const struct {
        uint16_t memoryKb, memoryTop;
        uint16_t found;
    } cases[] = {
        {640, 0xA000, 640},  // DOS reports it all: nothing left to probe
        {640, 0x9000, 640},  // DOS reports less (memory kept by a resident program)
        {592, 0x9000, 592},  // the block at 9400 is absent
        {256, 0x4000, 256}, {256, 0x3FC0, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memoryKb);
        qbtest::ProgramPc pc(Machine(c.memoryKb), true);
        State().memoryTop = c.memoryTop;
        EXPECT_EQ(ProbeMemory(), c.found);
    }

    // A parity error in the block at 9400: that block's test is abandoned
    // and the probe goes on; the NMI vector and the word are put back.
    qbtest::ProgramPc pc(Machine(), true);
    machine::Machine& m = pc.pc();
    State().memoryTop = 0x9000;
    m.raw()[0x94000] = 0x12;
    m.raw()[0x94001] = 0x34;
    const platform::FarPtr nmiBefore = m.Vector(0x02);
    ParityErrorDoor door(m, 0x94000);
    platform::Attach(&door);
    const uint16_t found = ProbeMemory();
    platform::Attach(&m);
    EXPECT_EQ(found, 640);
    EXPECT_EQ(door.nmis, 1);
    EXPECT_EQ(m.Vector(0x02), nmiBefore);
    EXPECT_EQ(m.raw()[0x94000], 0x12);
    EXPECT_EQ(m.raw()[0x94001], 0x34);
}

TEST(SystemInfo, OptionRomsAreListedAboveTheLastRow) {
    qbtest::ProgramPc pc(Machine(640, machine::Display::Mono), false);
    machine::Machine& m = pc.pc();
    PutRom(m, 0xC8000, "\x55\xAA");
    PutRom(m, 0xD0000, "\x55\xAA");
    PutRom(m, 0xF4000, "\x55\xAA");  // beyond the scan
    ScanRoms();
    EXPECT_EQ(pc.Row(16),
              "Additional ROM BIOS found at HEX paragraph -  C800" + std::string(30, ' '));
    EXPECT_EQ(pc.Row(17), std::string(46, ' ') + "D000" + std::string(30, ' '));
    EXPECT_EQ(pc.Row(18), std::string(80, ' '));

    // A ROM signature at every 2 KB: eight rows in six columns, row 24 left free.
    for (uint32_t at = 0xC0000; at < 0xF4000; at += 0x800) PutRom(m, at, "\x55\xAA");
    ScanRoms();
    EXPECT_EQ(pc.Text(16, 46, 34), "C000  C400  C800  CC00  D000  D400");
    EXPECT_EQ(pc.Text(23, 46, 34), "C380  C780  CB80  CF80  D380  D780");
    EXPECT_EQ(pc.Row(24), std::string(80, ' '));
}

TEST(SystemInfo, ValuesAreLeftAlignedAtColumn46) {
    qbtest::ProgramPc pc(Machine(), true);
    machine::Machine& m = pc.pc();
    ProgramState& s = State();
    s.memoryTop = 0xA000;
    s.programPrefix = 0x0800;
    s.lastDriveLetter = 'E';
    // Serial ports 3F8, none, 2F8: the count stops at the empty slot.
    platform::Memory::SetWord(platform::BiosData::kSerialPorts + 2, 0);
    platform::Memory::SetWord(platform::BiosData::kSerialPorts + 4, 0x2F8);
    PutRom(m, 0xFFFF5, "11/XX/87");  // not a date: the line is left out
    pc.Type({qbtest::kEnter});
    ShowSystemInfo();
    EXPECT_TRUE(pc.keys.empty());
    EXPECT_EQ(pc.Row(5), std::string(80, ' '));
    EXPECT_EQ(pc.Text(7, 46, 2), "5 ");
    EXPECT_EQ(pc.Text(8, 53, 1), "E");
    EXPECT_EQ(pc.Text(9, 46, 2), "1 ");
    // "32768 bytes" from column 46; the place freed by the missing sixth
    // digit holds code 0.
    EXPECT_EQ(pc.Text(12, 46, 12), std::string("32768 bytes\0", 12));
    EXPECT_EQ(pc.Text(14, 46, 5), std::string("640K\0", 5));
    EXPECT_EQ(pc.Text(15, 46, 5), std::string("640K\0", 5));
    EXPECT_TRUE(pc.AttrRun(12, 3, 55, State().attr.normal));
}

}  // namespace
