// Reading, writing and deleting records of a data file.
//
// Each operation takes a per-call access (records/access.h) and ends it before it
// returns; it locates the record through the record-number table, checks its
// block, packs or unpacks the data and keeps the header's counters current.
//
// Write and delete modes: 1 the record must be locked and the lock is given up
// with the operation; 2 (write only) it must be locked and the lock stays; 3 no
// lock is needed or touched.
//
// Crash ordering: a record that no longer fits its block is written to its new
// block first, its entry then points there, and only then is the old block freed;
// every block is written whole in one write (header, stored bytes, zeros to the
// end of the block), so no other bytes than the record's reach the file. A write
// that fails at any step leaves the file, the image and the record-number table
// as they were.
//
// Errors (standard error box): 191 a stored form whose check does not match, or
// no stored bytes under the header of a record that had some (read 270); 190 a
// length that does not match (silent flag obeyed by both); 520
// writing and 526 deleting a record that is not locked (kind 1).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"

struct SperrInhaber;

namespace storage {

inline constexpr int kRecordOk = 1;
inline constexpr int kRecordDamaged = 270;
inline constexpr int kRecordNotLocked = 520;

}  // namespace storage

// Reads record n into dest (capacity bytes). Codes: 1, the lock result (lock flag
// 1), 270 damaged, 3 no block or a short record, the access codes. `length` is
// the record's length cut to the capacity; `isNew` true when no such record.
int FileSub_LeseBlock(BDatei& table, uint8_t* dest, uint32_t number, uint32_t capacity, int lockFlag, uint32_t& length,
                      bool& isNew, SperrInhaber* holder, const CallCodeRec& ctx);

// Writes a record (number 0: a new number, returned). Codes: 1; 520 not locked;
// 515 no write access; 512 no position, a header that does not check or a
// stored form above 200,000 bytes; 517 the old block could not be freed (the
// record as before, or, when the old block is freed all the same, as written in
// its new block); 518 an
// in-place write failed; 519 no new place; 554 the new block's write failed; 555
// its entry; 556 the header write (the record is written: its new bytes stand in
// the file and its entry names them; its number is returned). Without an outer access the call's own
// access end flushes the file: when that flush fails, 518 for a record written
// in its place, 554 for one written to a new block (the record stays written).
int FileSub_SchreibeBlock(BDatei& table, const uint8_t* data, uint32_t& number, uint32_t length, int mode,
                          const CallCodeRec& ctx, SperrInhaber* holder = nullptr);

// Deletes a record; false when not locked (526), no access, or a failed step
// (also a failed flush at the call's own access end: the record is deleted).
bool Loesche_Block(BDatei& table, uint32_t number, int mode, const CallCodeRec& ctx);
