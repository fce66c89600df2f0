/*
 * Memory for the diskette services. ReleaseWorkBuffer zeroes the WorkBuffer's pointers, so later
 * reservations start at its beginning. TakeDmaBuffer then reserves pieces that stay inside one 64
 * KB page. TrackCursor hands out track-sized views of the transfer chunks.
 */
#include "diskservices/TrackBuffers.h"

#include "core/ProgramState.h"
#include "disk/SectorIo.h"

namespace quenbrix {

void ReleaseWorkBuffer() {
    ProgramState& s = State();
    s.runFlags |= kTreeStale;
    s.fatStart = s.treeStart = s.dirStart = s.dirEnd = s.freePointer = 0;
}

WorkView<uint8_t> TakeDmaBuffer(uint32_t bytes) {
    // Bytes up to the boundary are skipped when the piece would cross it.
    const uint32_t inPage = WorkAt(State().freePointer).Linear() & 0xFFFF;
    // With inPage 0xF000 and bytes 0x2400 the piece would end at 0x11400, so 0x1000 bytes are
    // skipped and it starts on the boundary; a piece ending exactly at 0x10000 needs no skip.
    const uint32_t skip = inPage + bytes > 0x10000 ? 0x10000 - inPage : 0;
    const std::optional<WorkView<uint8_t>> piece = Reserve<uint8_t>(skip + bytes);
    if (!piece) RefuseForMemory();
    return piece->Part(skip, bytes);
}

void TrackCursor::Reset(const TransferChunkTable& table, int chunks, uint8_t sectorsPerTrack) {
    table_ = &table;
    chunk_ = 0;
    chunks_ = chunks;
    sectorsPerTrack_ = sectorsPerTrack;
    left_ = chunks > 0 ? table[0].sectors : 0;
    used_ = 0;
}

bool TrackCursor::Take(WorkView<uint8_t>& track) {
    // A chunk's leftover sectors that are too few for a track are abandoned: 20 sectors at 9 per
    // track give two tracks, and the last 2 are never used.
    while (left_ < sectorsPerTrack_) {
        if (++chunk_ >= chunks_) {
            // Clamping keeps chunk_ at chunks_, so every later call also returns false.
            chunk_ = chunks_;
            left_ = 0;
            return false;
        }
        left_ = (*table_)[size_t(chunk_)].sectors;
        used_ = 0;
    }
    const TransferChunk& c = (*table_)[size_t(chunk_)];
    // Chunks are cut from the WorkBuffer's free part: their paragraphs lie
    // above the buffer's start.
    const uint32_t chunkStart = (uint32_t(c.segment) - State().workSegment) * 16 + c.offset;
    track = ViewAt<uint8_t>(chunkStart + used_, uint32_t(sectorsPerTrack_) * 512);
    left_ = uint16_t(left_ - sectorsPerTrack_);
    used_ += uint32_t(sectorsPerTrack_) * 512;
    return true;
}

}  // namespace quenbrix
