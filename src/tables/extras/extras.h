// Table-definition extras (structure version, the table's procedures, the
// record list's secondary indexes) and the joins of sub-table groups: fields of
// the current table that together hold the main key of a record of another
// table (SF_).
#pragma once

#include <cstdint>

#include "storage/dictionary/tabprocs.h"

// Sets the structure version of the table defined last; before any table only
// the box "DB_Strukturversion keine Angabe".
void DB_Strukturversion(uint16_t version);

// Fills the 16 procedure slots of the table defined last, in this order.
void DB_SetTabProcs(DB_SatzProc beforeWrite, DB_SatzProc afterRead, DB_TabCheckProc tableCheck, DB_SatzProc validation,
                    DB_WertProc clear, DB_WertProc maskBeforeSave, DB_WertProc maskAfterSave, DB_CountProc count,
                    DB_PlainProc edit, DB_PlainProc beforeList, DB_SatzProc afterWrite, DB_PlainProc reserve,
                    DB_WertProc runningNumber, DB_PlainProc maskA, DB_PlainProc dependency, DB_PlainProc maskB);

// Offers an index of the current table for sorting the record list: it goes
// into the first free of the eight entries. An unknown index, and a ninth one,
// show "DB_VLSekundaerIndex: Index" and change nothing.
void DB_VLSekundaerIndex(const char* indexName);

// True when the letters are equal or both are among D, E and the umlaut date.
bool DB_TypKompatibel(uint8_t a, uint8_t b);

// Copies between the sub-table group that `field` belongs to and the sub-table's
// main key: mode 1 sub-table into the current record, mode 2 compares only
// (false on a difference), mode 0 current record into the sub-table's key and
// then reads (read set) or seeks the sub-table record; the current table and
// index are the same afterwards. A group without a sub-table reports 549.
bool SubTab_BackJoin(uint32_t field, int mode, bool read, uint64_t code);

// Reads the linked record of the group when its key (in `record`, or the
// current record buffer) differs from the sub-table's key; false when equal.
// The key is copied field by field like SubTab_BackJoin.
bool SubTab_Join(uint32_t field, uint64_t code, const void* record = nullptr);
