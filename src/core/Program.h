#pragma once
// The program as the machine's loader sees it.
#include <cstdint>
#include <span>

#include "platform/Machine.h"

namespace quenbrix {

// The bytes placed at the start of the program's code segment (its title
// block among them), and where in them the title block lies.
std::span<const uint8_t> CodeImage();
uint16_t TitleBlockOffset();

// The title block: product name, version mark and notice line, 59 bytes.
inline constexpr uint16_t kTitleNameLength = 8;
inline constexpr uint16_t kTitleVersionLength = 5;
inline constexpr uint16_t kTitleNoticeLength = 46;
inline constexpr uint16_t kTitleBlockLength =
    kTitleNameLength + kTitleVersionLength + kTitleNoticeLength;
inline constexpr char kProductName[] = "Quenbrix";
inline constexpr char kVersionMark[] = "R1.10";  // as it reads once started
inline constexpr char kNoticeLine[] = "Full-screen disk and file utility for DOS 2.0+";
static_assert(sizeof(kProductName) - 1 == kTitleNameLength);
static_assert(sizeof(kVersionMark) - 1 == kTitleVersionLength);
static_assert(sizeof(kNoticeLine) - 1 == kTitleNoticeLength);

// Entry points of the program's own interrupt handlers inside its code
// segment (each a one-byte IRET in the image; the native handler is
// registered at that far address). 0x0400-0x04FF belongs to the disk layer.
namespace Entry {
inline constexpr uint16_t kPrintScreen = 0x0100;     // INT 05h
inline constexpr uint16_t kCtrlBreak = 0x0110;       // INT 23h
inline constexpr uint16_t kHotkeyMonitor = 0x0120;   // INT 09h (resident)
inline constexpr uint16_t kDiskErrorWatch = 0x0130;  // INT 13h (resident)
inline constexpr uint16_t kKeyboardHook = 0x0140;    // INT 16h (resident)
inline constexpr uint16_t kDosCallTracker = 0x0150;  // INT 21h (resident)
inline constexpr uint16_t kMemoryProbeNmi = 0x0160;  // INT 02h while memory is probed
}  // namespace Entry

// The far address of an entry point in the program's code segment.
inline platform::FarPtr EntryPoint(uint16_t offset) {
    return {platform::Image().codeSegment, offset};
}

// Places among the program's variables in machine memory (offsets in its
// data segment). 0x0000-0x01FF is the platform's scratch area and
// 0x3C00-0x3FFF belongs to the disk layer.
namespace DataArea {
inline constexpr uint16_t kTransferArea = 0x0200;    // 43 bytes + 512-byte sector buffer
inline constexpr uint16_t kMenuInput = 0x0440;       // DOS buffered input of menu fields
inline constexpr uint16_t kDisketteTables = 0x0460;  // diskette parameter and sector address tables
inline constexpr uint16_t kFirstFree = 0x04C0;       // free for later use up to 0x39FF
inline constexpr uint16_t kSectorBuffer = 0x3A00;    // the sector view's 512 bytes, to 0x3BFF
}  // namespace DataArea

inline platform::FarPtr DataAt(uint16_t offset) { return {platform::Image().dataSegment, offset}; }

}  // namespace quenbrix
