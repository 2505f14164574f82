// Defining tables: DB_Tabelle opens a new entry of the table catalogue
// (storage/dictionary/catalogue.h) whose fields DB_Feld then adds, and the
// change stamps that a table with stamp mode keeps per field.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/dictionary/tabprocs.h"

// Defines a new table and makes it the current table; it gets the number of
// tables defined so far. The name is the table's name, optionally followed by a
// point and an extension (a point in the first place is part of the name); a
// null title means the whole name text. The name, title and extension (when not
// empty) go to the string pool in this order, and the pool level after them is
// kept in the entry, which is set up as a fresh table without fields.
//
// The first call allocates the catalogue (EnsureCatalogue, which ends the process
// on a wrong size setting). A table beyond the catalogue's DBI_TabZahl entries
// ends the process after the error box "MU_DataB/DB_Tabelle: zu viele Tabellen,
// Tabelle: " and the name.
void DB_Tabelle(const char* name, const char* title = nullptr, DB_ChooseProc choose = nullptr,
                const uint8_t* rights = nullptr, uint8_t appFlag = 1, uint8_t stampMode = 0,
                const uint8_t* sortChoice = nullptr, uint8_t* recentKeys = nullptr);

// Defines the memory-only table "MemVar2" with the default arguments.
void DB_TabelleMemVar2();

// After a record of the current table was read, cleared or locked: for a table
// that keeps field stamps, clears every field's changed bit (flags2 bit 2) and
// sets every stamp dated after today back to today. Nothing for a current table
// number that names no defined table.
void ClearUpdateFlags(CallCodeRec rec);

// After a record of the current table was written or created: every field whose
// changed bit is set gets today's date as its stamp (when the table keeps field
// stamps) and the bit is cleared; without field stamps the bits of all fields are
// cleared. Nothing for a current table number that names no defined table.
void SetUpdateFlags(CallCodeRec rec);
