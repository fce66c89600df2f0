#include "disk/SectorIo.h"

#include <cstddef>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ReturnToMenu.h"
#include "disk/DiskArea.h"
#include "disk/ErrorReport.h"
#include "disk/Messages.h"
#include "platform/Dos.h"
#include "platform/Machine.h"
#include "screen/KeyInput.h"
#include "screen/Messages.h"
#include "screen/TextScreen.h"

namespace quenbrix {

namespace {

// The far address `bytes` after `at`, with the smallest offset.
platform::FarPtr Advance(platform::FarPtr at, uint32_t bytes) {
    uint32_t linear = at.Linear() + bytes;
    return {uint16_t(linear >> 4), uint16_t(linear & 15)};
}

uint16_t SectorBytes() {
    uint16_t bytes = State().driveInfo.boot.bytesPerSector;
    return bytes ? bytes : kScratchSectorBytes;
}

}  // namespace

// The read or the work that would not fit below workTop: the screen says
// so, and after a key the service is abandoned.
void RefuseForMemory(std::string_view detail, RefusalLook look) {
    ProgramState& s = State();
    uint8_t attribute = s.attr.bright;
    if (look == RefusalLook::Cleared) {
        uint16_t topLeft = s.windowTopLeft, bottomRight = s.windowBottomRight;
        s.windowTopLeft = Pos(2, 0);
        s.windowBottomRight = Pos(24, 79);
        ClearWindow();
        s.windowTopLeft = topLeft;
        s.windowBottomRight = bottomRight;
        attribute = s.attr.normal;
    }
    // Rows 12, 13 (the resident hint) and 14 (the key); a detail goes to
    // row 13 and moves the hint and the key line below it.
    const bool resident = s.screenFlags & kResident;
    const uint8_t below = detail.empty() ? 0 : 1;
    ShowMessage(Msg::NotEnoughMemoryForDisk, Pos(12, 10), attribute);
    if (!detail.empty()) WriteText(Pos(13, 10), attribute, detail);
    if (resident) ShowMessage(Msg::ResidentIncreaseR, Pos(uint8_t(13 + below), 10), attribute);
    ShowMessage(Msg::PressAnyKeyToReturn, Pos(uint8_t(14 + (resident ? below : 0)), 10), attribute);
    ReadKey();
    ReturnToMenu();
}

uint32_t TransferEndParagraph(platform::FarPtr buffer, uint16_t count, uint16_t bytesPerSector) {
    return uint32_t(buffer.segment) + (uint32_t(buffer.offset) + 15) / 16 +
           uint32_t(count) * (bytesPerSector / 16u);
}

bool ReadSectors(uint8_t drive, uint32_t firstSector, uint16_t count, platform::FarPtr buffer) {
    const uint16_t bytes = SectorBytes();
    if (TransferEndParagraph(buffer, count, bytes) > State().workTop) RefuseForMemory({});

    // One request to DOS, unless the transfer runs past the end of the
    // buffer's segment (a FAT16 table above 64 KB): then pieces of whole
    // sectors, each as long as its segment allows. A whole 64 KB transfer
    // chunk (offset 0, 128 sectors) is still one request.
    platform::FarPtr at = buffer.Normalized();
    while (count > 0) {
        const uint32_t room = (0x10000u - at.offset) / bytes;
        uint16_t n = count < room ? count : uint16_t(room);
        for (;;) {
            platform::Dos::Result r = platform::Dos::AbsoluteRead(drive, firstSector, n, at);
            if (r) break;
            if (SilentErrors::Active()) return false;
            ErrorReport(ErrorClass::AbsoluteRead, r.error);
        }
        count = uint16_t(count - n);
        firstSector += n;
        at = Advance(at, uint32_t(n) * bytes);
    }
    return true;
}

void WriteSectors(uint8_t drive, uint32_t firstSector, uint16_t count, platform::FarPtr buffer) {
    const uint16_t bytes = SectorBytes();
    platform::FarPtr at = buffer.Normalized();
    for (uint16_t i = 0; i < count; ++i) {
        for (;;) {
            platform::Dos::Result r = platform::Dos::AbsoluteWrite(drive, firstSector, 1, at);
            if (r) break;
            ErrorReport(ErrorClass::AbsoluteWrite, r.error);
        }
        ++firstSector;
        at = Advance(at, bytes);
    }
}

int BuildTransferChunks(uint32_t start, uint32_t top, TransferChunkTable& table) {
    int n = 0;
    auto add = [&](uint32_t from, uint32_t to) {
        uint32_t bytes = (to - from) * 16;
        uint16_t sectors = uint16_t(bytes / 512);
        if (sectors == 0 || n >= kMaxTransferChunks) return;
        table[n++] = TransferChunk{uint16_t(from), 0, uint16_t(bytes), sectors};
    };
    if (start < top) {
        for (;;) {
            uint32_t boundary = (start & ~0xFFFu) + 0x1000;
            if (boundary >= top) break;
            add(start, boundary);
            start = boundary;
        }
        add(start, top);
    }
    table[n] = TransferChunk{};
    return n;
}

int BuildTransferChunks(TransferChunkTable& table) {
    const ProgramState& s = State();
    uint32_t start = uint32_t(s.workSegment) + (s.freePointer + 15) / 16;
    return BuildTransferChunks(start, s.workTop, table);
}

}  // namespace quenbrix
