// The record-number table ("BAT"): for each record number n, the offset of the
// block that holds record n (entry n - 1), or empty, or "freed": the offset of a
// free block listed under a number that no record uses (batelement.h).
//
// The table lives only in memory, in a memory-manager block "BAT: " + bare name
// (BDatei::batHolder; it grows in steps of 500 entries). It is rebuilt from the
// block headers when a file is opened or repaired (CheckBATElemente) and kept
// current by every write and delete. The bookkeeping in BDatei (field 6) is kept
// exact: m_BATAnzNew entries are defined; m_BATFreiNew of them are empty, all
// within [m_BATFreiMin, m_BATFreiMax]; m_BATFreedNew are freed, all within
// [m_BATFreedMin, m_BATFreedMax] (indexes, not numbers); after a delete or a
// rebuild the last defined entry is never empty.
//
// Record numbers run from 1 to 99,999,999 (storage/limits.h); 1 to 9 are the
// table's own records and are never handed out as new numbers.
//
// Errors go through the standard error box: 108 (number, name) for a number
// outside the table, 267 (number, 4 * number + 80, name) for a number outside the
// format, 547 (number, name) for one above the limit, 148 and 149 (bare name) for
// counts that cannot be right, 534 (bare name) for a count without an access.
// Memory for the table that cannot be had ends the process after internal error
// 44, except in the rebuild from the block headers (CheckBATElemente), where a
// damaged file must not end the process. Inconsistent bookkeeping is reported by test messages; the operations go on.
#pragma once

#include <cstdint>
#include <vector>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"

namespace storage {

// All counts and bounds 0 and the ordinal cursor reset (before a full rebuild);
// the entries stay allocated.
void ResetBATCounts(BDatei& table);

// The highest record number a rebuild from the block headers gives a place in
// the table of a file of `fileSize` bytes: a block numbered higher is taken for
// one whose number is damaged (CheckBATElemente), so that the table built at an
// open stays in proportion to the file.
uint32_t RecordNumbersHeldBy(const BDatei& table, uint64_t fileSize);

// A count raised by every change to any table's record-number table (its
// entries, counts or memory): what was worked out from a table stays right
// while the count stands.
uint64_t BATChanges();

// Makes room for at least `entries` entries (never shrinks); false, with the
// table as it was, when the memory cannot be had.
bool TryBATCapacity(BDatei& table, uint32_t entries, const CallCodeRec& ctx);
// The same, ending the process after internal error 44 when it fails.
void EnsureBATCapacity(BDatei& table, uint32_t entries, const CallCodeRec& ctx);
// Frees the table; capacity 0, counts 0, the cursor reset.
void FreeBAT(BDatei& table, const CallCodeRec& ctx);

}  // namespace storage

// The entry of number n. Number 0: error 108 and false, whatever the silent flag;
// a number beyond the count: false, and 108 unless the silent flag is set.
bool FileSub_GetBATElement(BDatei& table, BATElement& out, uint32_t n, const CallCodeRec& ctx);

// Stores a block offset or a freed offset (bit 31) as the entry of number n and
// keeps the counts; entries between the old count and n become empty. The write
// mark is lowered to the offset. Refused: number 0 (267) and numbers above
// 99,999,999 (547). A value of 0 empties the entry as FileSub_LöscheBATElement.
bool FileSub_PutBATElement(BDatei& table, uint32_t n, BATElement v, const CallCodeRec& ctx);

// Empties the entry of number n; the write mark becomes 1. Deleting the last
// number drops it and every empty entry before it from the count. Refused:
// numbers at or above 0x20000000 and 0 (267).
bool FileSub_LöscheBATElement(BDatei& table, uint32_t n, const CallCodeRec& ctx);

namespace storage {

// Results of CheckBATElemente.
inline constexpr int kCheckBATOk = 1;
inline constexpr int kCheckBATDuplicates = 2;  // duplicate numbers left unrepaired

}  // namespace storage

// Walks the blocks from max(from, 84) below `to` and enters each in the table.
// Full mode (incremental false) expects the counts reset (ResetBATCounts); a
// number found twice is a duplicate: logged to the server, a free block yields to
// a used one, and of two used blocks the later keeps the number; with `repair`
// the earlier is made free (and the write mark set to 1), without, the result is
// kCheckBATDuplicates. Incremental mode replaces entries. Blocks numbered 0 or
// above 99,999,999 are left out (incremental mode restarts in full mode at 84).
// A used block whose number lies beyond the table where the table cannot be made
// that long (beyond storage::RecordNumbersHeldBy for the file's size, or the
// memory cannot be had, as for a damaged number far beyond the others) never
// ends the process: with `repair` it gets the next number behind
// the table after the walk (592), without it is left out of the table (593); a
// free one is left out.
// The walk stops at a header that lies outside the known size, has a wrong CRC
// byte or a Kette below 16. Afterwards LetzterSatz is the last block walked and
// trailing empty entries are dropped.
// `walked`, when given, holds the blocks of the image from offset 84 on in chain
// order as a walk over the unchanged image found them (the header's CRC byte
// right, a Kette of 16 or more, a number below 0x80000000): the walk takes their
// number, mark and Kette from there instead of reading and checking each header
// again.
namespace storage {
struct WalkedBlock {
    static constexpr uint32_t kFreeBit = 0x80000000u;
    uint32_t numberAndFree = 0;  // the number, with kFreeBit for a free block
    uint32_t kette = 0;

    uint32_t TextNr() const { return numberAndFree & ~kFreeBit; }
    bool IsFree() const { return (numberAndFree & kFreeBit) != 0; }
};
}  // namespace storage
int CheckBATElemente(BDatei& table, uint32_t from, uint32_t to, bool incremental, bool repair, const CallCodeRec& ctx,
                     const std::vector<storage::WalkedBlock>* walked = nullptr);

// Looks up number n or hands out a new one.
//   1 <= n <= count: within the table; offset = the entry when it holds a block,
//     else 0 (a freed entry under a number of 10 or more is logged and the
//     number replaced by a new one); new = no block.
//   n = 0: the lowest empty number of 10 or more, else a new number behind the
//     table: count + 1, but at least 10 (1 to 9 stay the table's own).
//   n = 0xFFFFFFFF: a new number behind the table.
//   n > count: n itself, new.
// The resulting number comes back in n and storeNumber. False (547) when a new
// number would lie above 99,999,999.
bool SucheDatensatzPosition(BDatei& table, uint32_t& n, uint32_t& offset, uint32_t& storeNumber, bool& isNew,
                            bool& withinTable, const CallCodeRec& ctx);

// The ordinal cursor: from its number, the nearest existing record in the
// direction of `step` (+1 or -1), or 0 when there is none; the cursor is then
// clamped into 1..count. The read access around it is the caller's.
bool FileSub_NaechsteTextNr(BDatei& table, uint32_t& number, int step, const CallCodeRec& ctx);

// The number of records (entries less empty and freed ones) and the cursor on
// the first record. Needs an access level (else 534, 0); 148 when the counts do
// not add up.
uint32_t FileSub_GetSatzZahl(BDatei& table, const CallCodeRec& ctx);

// The same without an access and without a message; 1 when there is none.
uint32_t FileSub_GetSatzZahlOhneZugriff(const BDatei& table);

// The number of the k-th existing record (from 1); the cursor ends on it. 149
// (bare name) and 0 when there is no k-th record.
uint32_t GetTextNr_OhneBATCacheUse(BDatei& table, uint32_t k, const CallCodeRec& ctx);
