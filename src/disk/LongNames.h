#pragma once
// Long names of later systems. A file whose name is not a plain upper-case
// 8.3 name carries a run of long-name slots (attribute 0Fh) right in front
// of its short entry: slot 1 next to the entry, the last one (flagged 40h)
// farthest from it, each with the checksum of the short name at 0Dh. The
// program shows and matches short names only; but whatever removes or
// renames a short entry takes its run with it, and undelete brings back an
// intact run, so that later systems and disk checkers find the disk as
// they expect. A run belongs to an entry only when every slot's checksum
// matches the entry's short name and the sequence counts down to 1 right
// in front of it (across a sector or cluster boundary too); any other slot
// is left as it is.
#include <cstdint>
#include <span>

namespace quenbrix {

// The run of slots of one entry: slots first .. first + count - 1 of its
// directory, the entry right after them.
struct LongNameRun {
    uint32_t first = 0;
    uint32_t count = 0;  // 0: the entry has no run
};

// The checksum later systems keep in each slot: of the 11 bytes of the
// short name as the entry holds them.
uint8_t ShortNameChecksum(const uint8_t* name11);

// The live run in front of entry `slot` of a directory (`directory`: its
// first cluster, 0 for the root) on `drive`, when the entry there holds the
// short name `name11`.
LongNameRun FindLongName(uint8_t drive, uint16_t directory, uint32_t slot, const uint8_t* name11);

// The deleted run in front of the deleted entry `slot` that belongs to it
// once it is brought back under `name11`: every slot deleted (E5h in its
// first byte, where the sequence number was), its checksum that of
// `name11`, and the name's pieces whole (only the last one, farthest from
// the entry, ends the name). The sequence numbers follow from the order.
LongNameRun FindDeletedLongName(uint8_t drive, uint16_t directory, uint32_t slot,
                                const uint8_t* name11);

// Marks the run deleted. The sectors before the entry's own are written
// first, from the run's first slot on, so a stop leaves the entry with no
// long name or with the end of it only, never a run that names nothing;
// the slots in the entry's sector are marked in `entrySector` (the
// caller's copy of that sector, which it writes next with the entry's own
// change), or, without it, in one more write of that sector (for a change
// DOS makes after it).
void DeleteLongName(uint8_t drive, uint16_t directory, uint32_t entrySlot, const LongNameRun& run,
                    std::span<uint8_t> entrySector = {});

// FindLongName and DeleteLongName, the entry's sector written too: before
// DOS removes or renames the entry.
void DropLongName(uint8_t drive, uint16_t directory, uint32_t slot, const uint8_t* name11);

// Brings a deleted run back in two steps around the caller's write of the
// entry's sector: first its slots in that sector, in the caller's copy;
// then, after that write, the sectors before it, nearest first. A stop
// leaves the file with no long name or the end of it only.
void RestoreLongNameInSector(uint32_t entrySlot, const LongNameRun& run,
                             std::span<uint8_t> entrySector);
void RestoreLongNameBefore(uint8_t drive, uint16_t directory, uint32_t entrySlot,
                           const LongNameRun& run);

}  // namespace quenbrix
