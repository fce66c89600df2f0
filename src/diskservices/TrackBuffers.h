#pragma once
// The memory of the diskette services, which work below DOS: the whole
// WorkBuffer from its start, buffers that the diskette controller's DMA can
// reach, and tracks laid out in the transfer chunks.
#include <cstdint>

#include "core/WorkBuffer.h"
#include "disk/SectorIo.h"

namespace quenbrix {

// Gives up the loaded drive's FAT, tree and directory and sets treeStale,
// so that a service below DOS has the whole WorkBuffer from its start.
void ReleaseWorkBuffer();
// `bytes` of the WorkBuffer reserved from freePointer on, moved up to the
// next 64 KB boundary when they would cross one (the diskette controller's
// DMA cannot). The memory message and ReturnToMenu when they do not fit
// below workTop.
WorkView<uint8_t> TakeDmaBuffer(uint32_t bytes);

// Walks the transfer chunks a track at a time: a chunk holds as many whole
// tracks as its sectors allow, and a track never straddles two chunks.
class TrackCursor {
public:
    // Starts at the first of the first `chunks` chunks of `table`, which
    // stays the caller's and must outlive the walk.
    void Reset(const TransferChunkTable& table, int chunks, uint8_t sectorsPerTrack);
    // The place of the next track; false when no chunk has room left.
    bool Take(WorkView<uint8_t>& track);

private:
    const TransferChunkTable* table_ = nullptr;
    int chunk_ = 0;
    int chunks_ = 0;
    uint16_t left_ = 0;  // sectors left in the current chunk
    uint32_t used_ = 0;  // bytes taken from it
    uint8_t sectorsPerTrack_ = 9;
};

}  // namespace quenbrix
