#pragma once
// The FILE form of the Copy service: marked files of the selected directory
// copied, in the order of their sequence numbers, into a directory of any
// drive through the DOS file functions, keeping attributes, date and time;
// within one directory under new names; on one diskette drive with swaps.
// And the read phase through the transfer chunks that compare shares.
#include <cstdint>

#include "disk/SectorIo.h"
#include "fileservices/TwoDriveFrame.h"

namespace quenbrix {

// The main menu's "C" service in FILE mode. Runs until ESC in the file list.
void FileCopy();

// Bytes of a chunk used per DOS call: its length rounded down to whole
// 512-byte pieces; a whole 64 KB chunk (stored length 0) gives 65,024.
uint16_t ChunkBytes(const TransferChunk& chunk);

// One filling of the transfer chunks of `table` (BuildTransferChunks made it)
// from an open file, each chunk after the swap prompt for `diskette`.
// A read that delivers fewer bytes than asked ends the file: its chunk is
// `lastChunk` and `lastBytes` what it delivered. Escape: ESC at a prompt.
struct ChunkFill {
    SwapResult result = SwapResult::GoOn;
    int chunks = 0;      // chunks filled (the last one included)
    int lastChunk = -1;  // -1: the file goes on beyond this filling
    uint16_t lastBytes = 0;
};
ChunkFill FillChunks(const TransferChunkTable& table, uint16_t handle, Diskette diskette,
                     bool& secondIn);

}  // namespace quenbrix
