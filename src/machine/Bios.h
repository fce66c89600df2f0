#pragma once
// The virtual PC's BIOS: the data area at 0040:0000, the system ROM (entry
// points, model byte, date, our own ROM text), a video option ROM on colour
// machines, and the services:
//   INT 05h print screen, 08h timer tick, 09h keyboard hardware,
//   10h video, 11h equipment, 12h memory size, 16h keyboard, 17h printer,
//   1Eh the diskette parameter table,
// with ports 60h (keyboard data) and the CRTC status registers (3BAh, 3DAh).
//
// Native handlers live at the far addresses where a PC BIOS has its entry
// points, so vectors hold real ROM addresses and the bytes in front of an
// entry point are ROM bytes.
#include <cstdint>
#include <span>

#include "machine/FrontEnd.h"
#include "platform/Registers.h"

namespace machine {

class Machine;

namespace Rom {
using platform::FarPtr;
inline constexpr FarPtr kKeyboardEntry{0xF000, 0xE82E};     // INT 16h
inline constexpr FarPtr kKeyboardIrq{0xF000, 0xE987};       // INT 09h
inline constexpr FarPtr kDisketteEntry{0xF000, 0xEC59};     // INT 13h until drives take it
inline constexpr FarPtr kDisketteTable{0xF000, 0xEFC7};     // INT 1Eh points here
inline constexpr FarPtr kPrinterEntry{0xF000, 0xEFD2};      // INT 17h
inline constexpr FarPtr kVideoEntry{0xF000, 0xF065};        // INT 10h
inline constexpr FarPtr kMemorySizeEntry{0xF000, 0xF841};   // INT 12h
inline constexpr FarPtr kEquipmentEntry{0xF000, 0xF84D};    // INT 11h
inline constexpr FarPtr kTimerEntry{0xF000, 0xFEA5};        // INT 08h
inline constexpr FarPtr kDummyReturn{0xF000, 0xFF53};       // IRET for unused vectors
inline constexpr FarPtr kPrintScreenEntry{0xF000, 0xFF54};  // INT 05h
inline constexpr FarPtr kRomText{0xF000, 0xE000};
inline constexpr char kDate[] = "11/15/87";
}  // namespace Rom

class Bios {
public:
    explicit Bios(Machine& machine);
    // Fills the data area and the ROM and points vectors 00h-1Fh at the
    // BIOS. Starts in video mode 3 (colour) or 7 (monochrome).
    void Install();

    // Keyboard: types `event` as scan codes through port 60h and INT 09h.
    void TypeKey(const KeyEvent& event);
    // One scan code: port 60h holds it, then INT 09h runs through the vector.
    void SendScanCode(uint8_t code);
    bool KeyBufferEmpty() const;

    // Video: what the front end shows.
    uint8_t videoMode() const;
    std::span<const uint8_t> VisiblePage();
    CursorState Cursor() const;
    // Hands the visible page to the front end (if one is attached).
    void Present();

private:
    // Services, each called with the caller's registers.
    void Video(platform::Registers& r);
    void Keyboard(platform::Registers& r);
    void KeyboardIrq();
    void PrintScreen();
    void PrinterService(platform::Registers& r);

    void FillRom();
    void FillDataArea();
    void SetMode(uint8_t mode);
    void ScrollWindow(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                      uint8_t bottom, uint8_t right);
    void Teletype(uint8_t ch);
    uint8_t CrtcStatus();

    bool PushKey(uint16_t word);
    bool PeekKey(uint16_t* word) const;
    uint16_t PopKey();
    // Gets a key from the front end when the buffer is empty.
    void WaitForKey();
    void PollFrontEnd();
    void Deliver(const KeyEvent& event);

    // BIOS data area 0040:offset, read straight from the machine's memory
    // (every keyboard poll reads it).
    uint8_t Byte(uint16_t offset) const { return dataArea_[offset]; }
    uint16_t Word(uint16_t offset) const {
        return uint16_t(dataArea_[offset] | dataArea_[offset + 1] << 8);
    }
    void SetByte(uint16_t offset, uint8_t value);
    void SetWord(uint16_t offset, uint16_t value);
    uint32_t PageBase() const;  // linear address of the active text page

    Machine& machine_;
    const uint8_t* dataArea_;  // 0040:0000 in the machine's memory
    uint8_t portData_ = 0;     // last scan code at port 60h
    uint32_t statusReads_ = 0;
};

}  // namespace machine
