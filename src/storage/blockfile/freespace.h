// The listed free blocks of a data file ordered by length: where FileSub_NeuerPlatz
// finds room without walking every freed entry of the record-number table.
//
// The index is memory only and never stored: it is built at a table's first
// search from the freed entries, each block's header checked as the walk checks
// it (within the known size of the caller's slot, CRC byte, fit, free, listed
// under its own number), and kept current afterwards. Every change of an entry
// (bat.cpp) and every free header written by the allocation marks the number for
// a fresh look before the next search; a rebuild of the table (its counts reset,
// CheckBATElemente, the table freed at close) drops the index. The block a search
// chooses is checked once more against the image and the table, and a stale
// listing is corrected and the search repeated, so a change the marks missed
// never hands out a block that is not free.
//
// The choice is the walk's (WalkFreeBlocks, kept as the reference): among the
// freed entries with indexes in [lo, hi) whose blocks hold `need` bytes (header
// included), the lowest index whose waste (length - need) lies below `slack`;
// when there is none, the least waste below kInitialWaste, the lowest index of
// equal ones. A search looks at each listed length from `need` up to the
// choice once (O(log n) each when the window cuts the indexes of a length).
// FileSub_NeuerPlatz searches the whole range of freed entries here and walks
// the random window of a large table, which is short.
//
// Tests replace nothing: ResetFreeSpace drops every index (with the engine's
// other state).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/block.h"

namespace storage {

// A free block chosen: its offset, length (Kette), back link and the number that
// lists it.
struct FreeBlock {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t kettZ = 0;
    uint32_t number = 0;

    bool operator==(const FreeBlock&) const = default;
};

// The walk's choice through the index; false when no listed block fits.
bool FindFreeBlock(BDatei& table, uint32_t lo, uint32_t hi, uint32_t need, uint32_t slack, FreeBlock& out,
                   const CallCodeRec& ctx);

// The same choice by looking at every freed entry of the window in turn.
bool WalkFreeBlocks(BDatei& table, uint32_t lo, uint32_t hi, uint32_t need, uint32_t slack, FreeBlock& out,
                    const CallCodeRec& ctx);

// Entry `index` (number - 1) of the table, or the free block listed under it,
// may have changed.
void FreeSpaceEntryChanged(const BDatei& table, uint32_t index);
// A header was written or is about to be overwritten: when it is a free block's,
// the number it names is looked at again.
void FreeSpaceHeaderChanged(const BDatei& table, const uint8_t* header16);
// The whole table changed (rebuilt, reset, freed): its index is dropped.
void FreeSpaceForget(const BDatei& table);
// Every index dropped.
void ResetFreeSpace();

}  // namespace storage
