#pragma once
// Buffers of the disk layer that must lie in machine memory (DOS and the
// screen read them there). They occupy the top kilobyte of the program's
// variables, offsets 0x3C00-0x3FFF of its data segment.
#include <cstdint>

#include "platform/Machine.h"

namespace quenbrix {

inline constexpr uint16_t kDiskAreaOffset = 0x3C00;
inline constexpr uint16_t kScratchSectorBytes = 512;

// The one-sector scratch buffer for comparisons and short reads.
inline platform::FarPtr ScratchSector() { return {platform::Image().dataSegment, kDiskAreaOffset}; }
// The 4 x 48 cells (character and attribute) under the error box.
inline platform::FarPtr ErrorBoxSave() {
    return {platform::Image().dataSegment, uint16_t(kDiskAreaOffset + 0x200)};
}
// Two bytes for the printer writes.
inline platform::FarPtr PrinterBytes() {
    return {platform::Image().dataSegment, uint16_t(kDiskAreaOffset + 0x380)};
}

}  // namespace quenbrix
