// Space in a data file: freeing a block (FileUnit_Loesche) and finding room for a
// new one (FileSub_NeuerPlatz).
//
// A data file has no holes: freed space stays in the block sequence as free
// blocks (KennZFlag 0x1000), each listed in the record-number table under a
// number no record uses (a "freed" entry). Freeing merges a block with listed
// free neighbours and cuts the file when the space is at its end; allocation
// takes the best-fitting listed free block (split when more than 56 bytes would
// remain) or appends at the end. Both keep the back links (KettZ) of the
// following block and the last-block offset (BDatei::letzterSatz) right.
//
// Each operation plans its changes from checked headers first and then writes.
// When one of its writes fails, the writes it made before are taken back
// (AllocationUndo), so the file, the image and the record-number table stay as
// they were: a failed step never leaves a broken chain.
//
// Errors go through the standard error box: 121 (offset, word 3, name, call
// code) a block that is free already; 124 (offset, Kette, K, name, call code) a
// block that does not fit; 127 (offset, 84, name, call code) a back link that
// cannot be right; 181 (last block, its Kette, end, name, call code) a stale
// last-block offset, found again by walking the chain before anything is
// appended; 546 and 547 (errors.h) the size and number limits.
#pragma once

#include <cstdint>
#include <vector>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/block.h"

namespace storage {

// The changes of one allocation or free, remembered so that they can be taken
// back when a later write of the same step fails. Construct it right before the
// step: Rollback returns the table to that moment.
class AllocationUndo {
public:
    explicit AllocationUndo(BDatei& table);
    AllocationUndo(const AllocationUndo&) = delete;
    AllocationUndo& operator=(const AllocationUndo&) = delete;

    // Before a write of [offset, offset + length): keeps the bytes it overwrites.
    void RememberBytes(uint32_t offset, uint32_t length, const CallCodeRec& ctx);
    // Before a change of record number n's entry.
    void RememberEntry(uint32_t n);

    // Writes the remembered bytes back (last first), cuts what was appended and
    // restores the table's bookkeeping. False when a write back failed too.
    bool Rollback(const CallCodeRec& ctx);

private:
    uint32_t KnownAtStart(const CallCodeRec& ctx) const;

    struct Bytes {
        uint32_t offset;
        std::vector<uint8_t> old;
    };
    struct Entry {
        uint32_t n;
        BATElement old;
    };
    BDatei& table_;
    int32_t knownSize_[storage::kClientSlots];
    uint32_t counts_[7];
    uint32_t letzterSatz_;
    uint32_t writeMark_;
    uint64_t writeMarkCC_;
    bool appended_ = false;
    std::vector<Bytes> bytes_;
    std::vector<Entry> entries_;
};

}  // namespace storage

// Frees the block at `offset` holding record `number`.
//   keep false: the record is deleted; its number lists the free block or is
//               emptied after a merge.
//   keep true:  the record keeps its number (the caller moves it and stores its
//               new offset): the free block is listed under a fresh number and
//               the record's entry is left alone.
// The freed bytes after the header are zero-filled in pieces of 5000 (a failure
// there leaves a sound file and still answers true). A free block at the end of
// the file is cut off together with listed free blocks before it.
bool FileUnit_Loesche(BDatei& table, uint32_t offset, bool keep, uint32_t number, const CallCodeRec& ctx);

// Finds room for a block of storedLength + 16 bytes and prepares its complete
// header (Kette, KettZ, TextNr `number`, NrByt, LaengeByte from unpackedLength,
// KennZ, KennZFlag `flags`). The caller writes the block and stores its entry;
// a split free block's remainder and the following back link are written here.
// With `undo` (constructed right before the call) the caller can take the whole
// step back when its own write of the block fails; without one, nothing of a
// failed call remains.
bool FileSub_NeuerPlatz(BDatei& table, uint32_t& offset, uint32_t storedLength, uint32_t unpackedLength, uint32_t kennZ,
                        uint32_t flags, uint32_t number, Block& header, storage::AllocationUndo* undo,
                        const CallCodeRec& ctx);

namespace storage {

// The search parameters of FileSub_NeuerPlatz.
inline constexpr uint32_t kBestFitSmallTable = 50'000;  // entries up to which waste of 10 ends the search
inline constexpr uint32_t kWasteSmall = 10;
inline constexpr uint32_t kWasteLarge = 50;
inline constexpr uint32_t kInitialWaste = 6'553'500;
inline constexpr uint32_t kSplitSlack = 72;  // split when storedLength + 72 < free length
inline constexpr uint32_t kRandomWindowFrom = 100'000;
inline constexpr uint32_t kMergeLimit = 0xFFFFF;  // merged lengths stay below
inline constexpr uint32_t kZeroPiece = 5000;

}  // namespace storage
