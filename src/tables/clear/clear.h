// Clearing the record buffer: DB_SatzLeeren clears one table's record, DB_Clear
// the current table's and, when asked, those of its sub-tables.
//
// A cleared field gets: today's date (E and Ä), its preset value (S: length
// byte limited to the field), the empty time (Z: 0, 0, 0xFF), else zero bytes.
// Main-key fields that hold a value keep it unless the key fields are cleared
// too (or the table is cleared as a sub-table); with the branch-key option off a
// main-key EFILIALE field with a preset value is cleared. In copy mode only
// NOCOPY fields, export-flag fields and E and Ä dates are cleared.
#pragma once

#include <cstdint>

void DB_SatzLeeren(bool clearKeys, bool copyMode, bool branchKeyOption, bool subTable, int procSwitch, uint64_t code);

// The sub-tables are the linked tables of the current table's own sub-table
// fields (not those of the sub-tables), any table number the catalogue holds.
void DB_Clear(bool clearKeys, bool withSubTables, uint64_t code, bool copyMode = false, bool branchKeyOption = false,
              int procSwitch = 0);

// The clear of a record that a keyed read did not find (key fields kept), as
// DB_Read does it.
void DB_ClearForRead(uint16_t table);
