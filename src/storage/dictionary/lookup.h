// Lookups in the data dictionary: tables, indexes and fields by name or number,
// and the list of fields of other tables that refer to a table with SF_.
//
// Names are compared ignoring case (base/memory/stringpool.h). Only a defined
// table (below the table count, with a name) is ever found. A name that is not
// found gives the "none" value; only DB_SucheFeld reports, with DB message 548.
#pragma once

#include <cstdint>
#include <optional>

#include "base/callcode/callcode.h"

namespace storage {

// "None" of DB_SucheIndex, DB_TabelleVonFeld and DB_SucheSFFeld.
inline constexpr uint8_t kNoIndex = 255;
inline constexpr uint8_t kNoTable8 = 255;
inline constexpr int32_t kNoSFField = -1;

// The longest table-name part of a field name ("Tabelle->Feld", "Tabelle.Feld");
// a longer one names no table.
inline constexpr int kMaxTableNamePart = 199;

}  // namespace storage

// The first defined table, in number order, whose name equals the text; kNoTable
// (260) when none.
uint16_t DB_SucheTabelle(const char* name);

// The first index of the table whose name equals the text; kNoIndex when none,
// also when the number names no table.
uint8_t DB_SucheIndex(uint16_t table, const char* name);

// Resolves a field name. "T->F" and "T.F" name field F of table T ("->" is looked
// for first; the table part is everything before the first "->", else before the
// first '.'); a plain name is a field of the current table. A field matches when
// its identifier equals the name in the first 16 characters. table is set to
// kNoTable first and then to the table's number (kNoTable for an unknown table);
// field to the global field number when found. Not found: DB message 548 with the
// whole name as the function name and kCC_SucheFeldNichtGefunden pushed onto the
// caller's chain; false.
bool DB_SucheFeld(const char* name, uint16_t& table, uint32_t& field, CallCodeRec rec);

// The field's bytes in its table's record buffer; null when DB_SucheFeld fails
// or the table has no record buffer yet.
void* DB_SucheFeldAdresse(const char* name, CallCodeRec rec);

// The first defined table whose field range holds the field: kNoTable when none;
// DB_TabelleVonFeld gives the same as 8 bits with kNoTable8 for none.
uint16_t DB_TabNrVonFeld(uint32_t field);
uint8_t DB_TabelleVonFeld(uint32_t field);

// The table's number of main-key fields; 0 for a number at or above the table
// count.
uint8_t DB_HIFeldZahl(uint16_t table);

// The head of the sub-table group of `field`: the nearest field at or below it,
// down to the table's first field, that heads a group (SF_) linked to the same
// table as `field`; kNoSFField when there is none, when `field` has no link, lies
// outside the table, or the table number is invalid.
int32_t DB_SucheSFFeld(uint16_t table, uint32_t field);

// Appends a field of another table to the table's list of fields referring to it
// and returns the position it took (the count before). A table number that names
// no table, or a full list (1,750 entries), is refused with an error box
// "MU_DataB/DB_AddSFVerweis: zu viele Verweise auf Tabelle: " and the table's
// name (kCC_AddSFVerweisVoll pushed): nothing is added.
std::optional<uint16_t> DB_AddSFVerweis(uint16_t table, uint32_t field, CallCodeRec rec);
