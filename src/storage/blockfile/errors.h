// The numbered error boxes of the block-file layer.
//
// Numbers below 500 are internal errors (kind 0, counted by the standard error
// box); from 500 on they are errors of their own kind (kind 1). A box that obeys
// the silent flag (state.h) is left out while that flag is set.
//
// Numbers used by this layer beyond the ones its primitives list:
//   546  a write would take a data file past its limit of 2 GiB (name, offset,
//        length); nothing is written;
//   547  a record number above 99,999,999 (number, name); nothing is changed;
//   586  a data file is shorter than its header says (name, size, size in the
//        header): the records behind its end are lost;
//   587  a stored record's number is above 99,999,999 (name, number): the
//        record is left out of the record-number table;
//   589  a record's stored byte count was damaged and could not be found again
//        from its bytes (name, number): the record reads as empty from now on;
//   590  one of a table's own records (1 to 9) was missing while records with
//        higher numbers exist, and was made anew (name, number).
//   591  two records carried one number and cannot be one record caught in a
//        move: the second keeps its contents under a new number (name, number,
//        new number);
//   592  a record's number lies so far beyond the others that the record-number
//        table cannot be made that long (a damaged number): the record keeps its
//        contents under a new number (name, number, new number);
//   593  the same where the record cannot be given a new number (no repair): it
//        is left out of the record-number table until the next open (name,
//        number).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/callcode/callcode.h"

namespace storage {

inline constexpr int kErrDataFileFull = 546;
inline constexpr int kErrRecordNumberLimit = 547;
inline constexpr int kErrDataFileCut = 586;
inline constexpr int kErrRecordNumberSkipped = 587;
inline constexpr int kErrRecordBytesLost = 589;
inline constexpr int kErrOwnRecordMissing = 590;
inline constexpr int kErrRecordRenumbered = 591;
inline constexpr int kErrRecordNumberUnheld = 592;
inline constexpr int kErrRecordLeftOut = 593;

void BlockFileError(int n, bool obeysSilent, const CallCodeRec& ctx, std::initializer_list<std::string> inserts);

// Decimal text of a number, for inserts.
std::string Dec(uint64_t v);
// The text of a string-pool handle ("" for none).
std::string PoolText(uint32_t handle);
// The operating system's text of the thread's last error, with a file name.
std::string OSText(const std::string& fileName);

// Internal error `code` with the insert "code  /  a  /  +b  /  text", then the
// process ends through the fatal exit. For memory that cannot be had.
[[noreturn]] void BlockFileFatal(int32_t code, int32_t a, int32_t b, const std::string& text, const CallCodeRec& ctx);

}  // namespace storage
