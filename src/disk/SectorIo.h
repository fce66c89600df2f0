#pragma once
// The reading and writing of logical sectors through the DOS absolute disk
// services, the memory message of a transfer that does not fit, and the
// cutting of free memory into transfer chunks that never cross a 64 KB
// physical boundary.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ProgramState.h"
#include "platform/Registers.h"

namespace quenbrix {

// Reads `count` logical sectors from `firstSector` into `buffer` (machine
// memory). A read whose end would lie above State().workTop is refused with
// the memory message and ReturnToMenu. On a read error: false at once under
// SilentErrors, else ErrorReport and the read is made again on Retry.
bool ReadSectors(uint8_t drive, uint32_t firstSector, uint16_t count, platform::FarPtr buffer);

// Writes `count` logical sectors one at a time, each from the next
// bytesPerSector bytes of `buffer`. Returns only when every sector was
// written (an error shows ErrorReport; Esc there leaves through
// ReturnToMenu).
void WriteSectors(uint8_t drive, uint32_t firstSector, uint16_t count, platform::FarPtr buffer);

// The memory message ("Not enough memory to handle requested disk." at row
// 12, column 10), then `detail` on the next row when it is not empty, the
// resident hint when resident, and after a key ReturnToMenu: for a read or
// for work that does not fit below State().workTop. Rows 2 to 24 are
// cleared first and the lines are in attrNormal; the disk map shows them
// over its screen as it is, in attrBright.
enum class RefusalLook : uint8_t { Cleared, OverScreen };
[[noreturn]] void RefuseForMemory(std::string_view detail = {},
                                  RefusalLook look = RefusalLook::Cleared);

// The end paragraph of a transfer, as the memory check computes it.
uint32_t TransferEndParagraph(platform::FarPtr buffer, uint16_t count, uint16_t bytesPerSector);

struct TransferChunk {
    uint16_t segment = 0xFFFF;  // paragraph of the chunk; 0xFFFF in the end mark
    uint16_t offset = 0;        // always 0
    uint16_t length = 0;        // bytes; 0 stands for 65,536
    uint16_t sectors = 0;       // whole 512-byte sectors that fit
};
inline constexpr int kMaxTransferChunks = 10;
using TransferChunkTable = std::array<TransferChunk, kMaxTransferChunks + 1>;

// Fills the caller's table from State().freePointer up to State().workTop.
// Returns the number of chunks (the end mark follows them).
int BuildTransferChunks(TransferChunkTable& table);
// The same cut for any range of paragraphs [start, top).
int BuildTransferChunks(uint32_t startParagraph, uint32_t topParagraph, TransferChunkTable& table);

}  // namespace quenbrix
