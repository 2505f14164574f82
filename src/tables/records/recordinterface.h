// The record interface of the table layer: moving through the current index
// of the current table, searching and reading records into its record buffer.
//
// Every operation works on the current table (Dict().DBI_AktTabelle) and its
// current index, in one frame: a re-entry (DB_Aktiv already set) is logged to
// the server log and the operation goes on; DB_Aktiv is set for the call; the
// table is checked (DB_PruefeTabelle) and a failed check returns 0 without
// touching the storage layer. The operations that run without a table check
// (DB_GetLastAccessed, DB_IsOneAccessed) return 0 / false when the current table
// names no defined table.
//
// DB_Status holds the status of the last positioning: the table's at-end byte
// after DB_First, DB_Last, DB_Next, DB_Pred, DB_SeekNr, DB_Seek and DB_Read; 0
// after DB_NextGet read a record, else 1.
//
// Results of the reads: 1 read, 0 not found, 2 and more the storage layer's
// code. A damaged record (270) read with lock stays 270, and a storage error of
// DB_Read stays that error, in every display mode (a caller must not take
// either for a successful read or for "not found").
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/selection/counting.h"

struct SperrInhaber;

uint8_t& DB_Status();

void DB_First(const CallCodeRec& ctx);
void DB_FirstByCode(uint64_t code);
void DB_Last(uint64_t code);
void DB_Next(uint64_t code);
void DB_Pred(uint64_t code);
int32_t DB_GetLastSeekNr(uint64_t code);
int DB_SeekNr(int32_t& position, uint64_t code);
// Seeks the key built from the record buffer; when nothing is found and the
// table has 1 to 127 branches, the branch byte (first byte of the last main-key
// field) is varied over 0..n-1 (see recordinterface.cpp).
int DB_Seek(uint64_t code);
int DB_GoAndGet(int32_t position, bool lock, int displayMode, uint64_t code);
int DB_GoAndGetFast(int32_t position, bool lock, int displayMode, SperrInhaber* holder, uint64_t code);
int DB_Get(uint8_t lock, int displayMode, uint64_t code, int afterReadSwitch = 0, SperrInhaber* holder = nullptr,
           uint8_t flag = 0, int32_t slot = 0, int32_t passAlong = 0);
int DB_NextGet(int displayMode, int afterReadSwitch, uint64_t code, uint8_t flag = 0, int32_t slot = 0,
               int32_t passAlong = 0);
// The keyed read with its key variation (branches, leading zeros of a numeric
// first A field); readOption 1: no after-read procedure, no variation, no clear.
int DB_Read(uint8_t lock, int displayMode, uint64_t code, int32_t readOption = 0, SperrInhaber* holder = nullptr,
            uint8_t flag = 0, int32_t slot = 0, int32_t passAlong = 0);

// Counting over the current index range (the count leaves a selection that
// positions by ordinal, see storage/selection/counting.h). DB_Count without a
// field name counts every record of the range; with one ("F", "T.F", "T->F")
// only the records whose field value equals (equal != 0) or differs from
// (equal == 0) the compare value, the compare length being 1 for the types A,
// M and S and the field's storage length otherwise; a name that cannot be
// resolved gives 0. The table's count procedure sees each record read.
int32_t DB_Count(const char* field, uint8_t equal, uint64_t code, uint8_t compareValue, uint16_t tableCount = 0,
                 const uint16_t* tables = nullptr);
// The procedure count: test, start and end procedures, the selection file
// number, the reuse flag, the listed tables (null: none) and the initial level
// of similar matches; `reach` (not 0): the test looks only at the record's
// first `reach` bytes, and only those are read (Index_CountWithProc).
int32_t DB_CountWithProc(const storage::CountTestProc& test, const storage::CountStartProc& start, uint64_t code,
                         const storage::CountEndProc& end, uint8_t fileNumber, uint8_t reuse, uint16_t tableCount,
                         const uint16_t* tables, uint8_t initialLevel, uint32_t reach = 0);
// The data file's record count without a table check, an index or an access;
// 0 when no defined table is current.
uint32_t DB_CountSimple(uint64_t code);
int DB_GetLastAccessed(uint64_t code);
bool DB_IsOneAccessed(uint8_t* index, uint64_t code);

namespace tables {

// Seam: the retry question after a failed read (DB_HandleError unless a test
// installs its own). A keyed read that finds nothing clears the record with
// DB_ClearForRead (key fields kept) when the list and mask edit mode
// (DBI_ListenAktion, tables/globals/globals.h) is 7 or more; below it tries
// other key forms first.
using RetryProc = bool (*)(int status, int displayMode, const CallCodeRec& ctx, const char* errorName);
RetryProc SetRetryProc(RetryProc proc);
void ResetRecordInterface();

}  // namespace tables
