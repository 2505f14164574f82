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
int DB_GetLastAccessed(uint64_t code);
bool DB_IsOneAccessed(uint8_t* index, uint64_t code);

// Seams: the retry question after a failed read (DB_HandleError unless a test
// installs its own), the record clear of DB_Read
// (DB_Clear once it is built; the default zero-fills every field but the
// main-key fields) and the list and mask edit mode.
using RetryProc = bool (*)(int status, int displayMode, const CallCodeRec& ctx, const char* errorName);
RetryProc SetRetryProc(RetryProc proc);
using ClearProc = void (*)(uint16_t table);
ClearProc SetClearProc(ClearProc proc);
int32_t& EditMode();
void ResetRecordInterface();
