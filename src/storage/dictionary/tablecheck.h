// The table-number check at the start of every public table operation, and the
// check of a whole table definition before the table is opened.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"

// True when the current table number is below the table count and that table is
// defined. When it is not, "Tabelle ungültig (1) - Aufruf: %1/%2  Tabelle Nr: %3"
// (%1 the call number, %2 the call-code chain as text in the slot, %3 the current
// table number) goes to the database server's log; the check is made once more,
// and when it fails again "Tabellennummer bei Funktionsaufruf ungültig (2) -
// Aufruf: %1/%2  Tabelle Nr: %3" is shown in an information box and the answer is
// false. Each public operation passes its own call number (120 to 155).
bool DB_PruefeTabelle(int32_t callNumber, int32_t slot, uint64_t chain);

namespace storage {

// The same test without any report.
bool IsCurrentTableValid();

// Whether a defined table may be opened: no definition error was reported since
// its DB_Tabelle, and every index uses its key positions 1..n without gaps. A gap
// is shown in an error box "MU_DataB/DB_Open: Lücke in den Schlüsselpositionen von
// Index: " with the index and table names; a table with earlier definition errors
// is named in "MU_DataB/DB_Open: Tabellendefinition fehlerhaft: " and its name.
// False for a number that names no defined table.
bool CheckTableDefinition(uint16_t table, CallCodeRec rec);

}  // namespace storage
