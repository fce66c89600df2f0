#include "core/Program.h"

#include <array>

namespace quenbrix {

namespace {

constexpr uint16_t kTitleOffset = 0x0003;
constexpr size_t kCodeBytes = 0x0500;  // up to the end of the disk layer's entries
constexpr uint8_t kIret = 0xCF;

// The start of the program's code segment as it lies in the program file:
// a jump over the title block, the title block with its version letter in
// lower case (start-up makes it upper case), and the entry points of the
// handlers.
constexpr std::array<uint8_t, kCodeBytes> MakeCodeImage() {
    std::array<uint8_t, kCodeBytes> code{};
    code[0] = 0xE9;  // JMP past the title block
    code[1] = uint8_t(Entry::kPrintScreen - 3);
    code[2] = uint8_t((Entry::kPrintScreen - 3) >> 8);
    size_t at = kTitleOffset;
    for (size_t i = 0; i < kTitleNameLength; ++i) code[at++] = uint8_t(kProductName[i]);
    for (size_t i = 0; i < kTitleVersionLength; ++i) code[at++] = uint8_t(kVersionMark[i]);
    code[kTitleOffset + kTitleNameLength] = 'r';
    for (size_t i = 0; i < kTitleNoticeLength; ++i) code[at++] = uint8_t(kNoticeLine[i]);
    for (uint16_t entry :
         {Entry::kPrintScreen, Entry::kCtrlBreak, Entry::kHotkeyMonitor, Entry::kDiskErrorWatch,
          Entry::kKeyboardHook, Entry::kDosCallTracker, Entry::kMemoryProbeNmi})
        code[entry] = kIret;
    for (size_t i = 0x0400; i < 0x0500; i += 0x10) code[i] = kIret;
    return code;
}

constexpr std::array<uint8_t, kCodeBytes> kCode = MakeCodeImage();

}  // namespace

std::span<const uint8_t> CodeImage() { return kCode; }
uint16_t TitleBlockOffset() { return kTitleOffset; }

}  // namespace quenbrix
