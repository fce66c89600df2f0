#include "machine/Bios.h"

#include <algorithm>
#include <cstring>

#include "machine/Machine.h"
#include "machine/dos/Printer.h"

namespace machine {

using platform::FarPtr;
using platform::Registers;

namespace {

constexpr uint32_t kDataArea = 0x400;
constexpr uint32_t kPrintScreenStatus = 0x500;  // 0050:0000

// The diskette parameter table: step rate and head unload, head load and
// DMA, motor off delay, 512-byte sectors, 9 sectors per track, gap length,
// data length, format gap, format filler byte, head settle, motor start.
constexpr uint8_t kDisketteParameters[11] = {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A,
                                             0xFF, 0x50, 0xF6, 0x0F, 0x02};

// Our own text names no maker, so that programs which recognise a machine
// by the texts in its ROM recognise none (Config::romText puts one there).
constexpr char kRomText[] =
    "Quenbrix Virtual PC BIOS - a PC compatible ROM of its own.  "
    "Written for Quenbrix; no code or data of any other BIOS.";
constexpr size_t kRomTextRoom = 256;

constexpr char kVideoRomText[] = "Quenbrix colour text video ROM";

}  // namespace

Bios::Bios(Machine& machine) : machine_(machine), dataArea_(machine.raw() + kDataArea) {}

void Bios::SetByte(uint16_t offset, uint8_t value) {
    machine_.WriteByte(kDataArea + offset, value);
}
void Bios::SetWord(uint16_t offset, uint16_t value) {
    SetByte(offset, uint8_t(value));
    SetByte(uint16_t(offset + 1), uint8_t(value >> 8));
}

void Bios::FillRom() {
    uint8_t* m = machine_.raw();
    // No memory and no ROM answer between the video buffers' neighbours:
    // A0000-AFFFF and C0000-EFFFF read back 0xFF, as an empty bus does.
    std::fill(m + 0xA0000, m + 0xB0000, 0xFF);
    std::fill(m + 0xC0000, m + 0xF0000, 0xFF);
    // The system ROM: unused bytes are 0xFF; every native entry point holds
    // an IRET so a dump of it looks like the end of a routine.
    std::fill(m + 0xF0000, m + 0x100000, 0xFF);
    for (FarPtr entry :
         {Rom::kKeyboardEntry, Rom::kKeyboardIrq, Rom::kDisketteEntry, Rom::kPrinterEntry,
          Rom::kVideoEntry, Rom::kMemorySizeEntry, Rom::kEquipmentEntry, Rom::kTimerEntry,
          Rom::kDummyReturn, Rom::kPrintScreenEntry}) {
        m[entry.Linear() - 1] = 0x90;  // NOP
        m[entry.Linear()] = 0xCF;      // IRET
    }
    const std::string& text = machine_.config().romText;
    if (text.empty()) std::memcpy(m + Rom::kRomText.Linear(), kRomText, sizeof kRomText);
    else std::memcpy(m + Rom::kRomText.Linear(), text.data(), std::min(text.size(), kRomTextRoom));
    std::memcpy(m + Rom::kDisketteTable.Linear(), kDisketteParameters, sizeof kDisketteParameters);
    // Power-on entry: JMP F000:E05B.
    const uint8_t reset[5] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    std::memcpy(m + 0xFFFF0, reset, sizeof reset);
    std::memcpy(m + 0xFFFF5, Rom::kDate, 8);
    m[0xFFFFD] = 0x00;
    m[0xFFFFE] = uint8_t(machine_.config().model);
    m[0xFFFFF] = 0x00;

    if (machine_.config().display == Display::Colour) {
        // A 2 KB option ROM: signature, size in 512-byte blocks, a far
        // return as its initialisation, a name, and a checksum byte that
        // makes the bytes add up to zero.
        uint8_t* rom = m + (uint32_t(Layout::kVideoRom) << 4);
        std::fill(rom, rom + 2048, 0x00);
        rom[0] = 0x55;
        rom[1] = 0xAA;
        rom[2] = 0x04;
        rom[3] = 0xCB;  // RETF
        std::memcpy(rom + 8, kVideoRomText, sizeof kVideoRomText);
        uint8_t sum = 0;
        for (int i = 0; i < 2047; ++i) sum = uint8_t(sum + rom[i]);
        rom[2047] = uint8_t(-sum);
    }
}

void Bios::FillDataArea() {
    const Config& config = machine_.config();
    uint8_t* m = machine_.raw();
    std::fill(m + kDataArea, m + kDataArea + 0x100, 0x00);
    std::fill(m + kPrintScreenStatus, m + kPrintScreenStatus + 0x10, 0x00);
    // Two serial ports and one parallel port.
    SetWord(0x00, 0x03F8);
    SetWord(0x02, 0x02F8);
    SetWord(0x08, 0x0378);

    uint16_t equipment = 0x000C;  // planar memory fully populated
    if (config.disketteDrives > 0) {
        equipment |= 0x0001;
        equipment |= uint16_t((std::min<uint8_t>(config.disketteDrives, 4) - 1) << 6);
    }
    equipment |= config.display == Display::Mono ? 0x0030 : 0x0020;
    equipment |= 2 << 9;   // serial ports
    equipment |= 1 << 14;  // printers
    SetWord(0x10, equipment);
    SetWord(0x13, uint16_t(machine_.memoryBytes() / 1024));

    SetWord(0x1A, 0x001E);  // keyboard buffer head and tail
    SetWord(0x1C, 0x001E);
    SetWord(0x80, 0x001E);  // buffer start and end
    SetWord(0x82, 0x003E);
}

void Bios::Install() {
    FillRom();
    FillDataArea();

    machine_.RegisterHandler(Rom::kDummyReturn, [](Registers&) {});
    for (int v = 0; v < 0x20; ++v) machine_.SetVector(uint8_t(v), Rom::kDummyReturn);
    for (int v = 0x20; v < 0x100; ++v) machine_.SetVector(uint8_t(v), FarPtr{0, 0});

    machine_.InstallVector(0x05, Rom::kPrintScreenEntry, [this](Registers&) { PrintScreen(); });
    machine_.InstallVector(0x08, Rom::kTimerEntry, [this](Registers&) {
        uint32_t ticks = uint32_t(Word(0x6C)) | uint32_t(Word(0x6E)) << 16;
        if (++ticks >= 0x1800B0) {
            ticks = 0;
            SetByte(0x70, 1);
        }
        SetWord(0x6C, uint16_t(ticks));
        SetWord(0x6E, uint16_t(ticks >> 16));
        Registers regs;
        machine_.Interrupt(0x1C, regs);
    });
    machine_.InstallVector(0x09, Rom::kKeyboardIrq, [this](Registers&) { KeyboardIrq(); });
    machine_.InstallVector(0x10, Rom::kVideoEntry, [this](Registers& r) { Video(r); });
    machine_.InstallVector(0x11, Rom::kEquipmentEntry, [this](Registers& r) { r.ax = Word(0x10); });
    machine_.InstallVector(0x12, Rom::kMemorySizeEntry,
                           [this](Registers& r) { r.ax = Word(0x13); });
    // Diskette service until the drives install theirs: no drive answers.
    machine_.InstallVector(0x13, Rom::kDisketteEntry, [](Registers& r) {
        r.set_ah(0x80);
        r.set_al(0);
        r.set_carry(true);
    });
    machine_.InstallVector(0x16, Rom::kKeyboardEntry, [this](Registers& r) { Keyboard(r); });
    machine_.InstallVector(0x17, Rom::kPrinterEntry, [this](Registers& r) { PrinterService(r); });
    machine_.SetVector(0x1E, Rom::kDisketteTable);
    machine_.SetVector(0x1F, FarPtr{0, 0});

    machine_.MapPort(0x60, [this] { return portData_; });
    machine_.MapPort(0x3BA, [this] { return CrtcStatus(); });
    machine_.MapPort(0x3DA, [this] { return CrtcStatus(); });

    SetMode(machine_.config().display == Display::Mono ? 7 : 3);
}

void Bios::PrintScreen() {
    // 0050:0000 is 1 while printing, 0 when done, FFh after an error.
    if (machine_.ReadByte(kPrintScreenStatus) == 1) return;
    machine_.WriteByte(kPrintScreenStatus, 1);
    Printer& printer = machine_.printer();
    auto put = [&](uint8_t b) { return printer.Write(b); };
    bool ok = put(0x0D) && put(0x0A);
    uint32_t base = PageBase();
    for (int row = 0; ok && row < 25; ++row) {
        for (int col = 0; ok && col < 80; ++col) {
            uint8_t ch = machine_.ReadByte(base + uint32_t(row * 80 + col) * 2);
            ok = put(ch ? ch : ' ');
        }
        ok = ok && put(0x0D) && put(0x0A);
    }
    ok = ok && printer.Flush();  // the end of the print
    machine_.WriteByte(kPrintScreenStatus, ok ? 0 : 0xFF);
}

void Bios::PrinterService(Registers& r) {
    // Only printer 0 exists. Status: 90h ready (not busy, selected),
    // 09h not ready (time-out and I/O error).
    if (r.dx != 0) {
        r.set_ah(0x09);
        return;
    }
    Printer& printer = machine_.printer();
    switch (r.ah()) {
        case 0x00: r.set_ah(printer.Write(r.al()) ? 0x90 : 0x09); break;
        case 0x01:
        case 0x02: r.set_ah(printer.ready() ? 0x90 : 0x09); break;
        default: break;
    }
}

}  // namespace machine
