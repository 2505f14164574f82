// Field values as display text, and the readable text of an index key.
//
// A value is shown by its field's definition: a branch field (EFILIALE) as its
// branch number, an enumeration field ('Y', 'W' with a PROP_ text) as one item of
// its text, anything else through the typed-field formatter
// (base/format/fieldformat.h) with the field's type letter, display width and
// decimals.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/strings/cstr.h"

// The two decimal counts the formatter takes, for fields of type 'L' and 'N':
// both the field's decimals ('N': the first is always 3). A field with NKSI takes
// them from the nearest 'Y' field with NKSI below it in its table: that field's
// value c in its table's record buffer selects Dict().nksiDecimals[256 + c] and
// Dict().nksiDecimals[c]. Other types leave both outputs as they are.
void DB_FeldNachkommastellen(uint32_t field, uint8_t& decimals, uint8_t& decimals2);

// The field's value in `record` (a record of its table) as display text. A branch
// byte b shows b + 1 below 200, else (b + 67) mod 256, in at least two digits.
// The slot selects the scratch-text rings of the formatter.
void DB_FeldAlsText(CStr200& out, uint32_t field, const void* record, int32_t slot);

// The same for a value held elsewhere (the field's bytes at `value`).
void DB_WertAlsText(CStr20000& out, uint32_t field, const void* value);

// The field's value in its table's record buffer (no branch case; a memo 'M' is
// shown to its storage length). Empty when the table has no record buffer.
void DB_SatzFeldAlsText(CStr200& out, uint16_t table, uint32_t field);

// The text of "Memvar2->FeldTyp" in the memory table's record buffer, or "ERROR!"
// when that field cannot be found (DB_SucheFeld reports it).
void DB_FeldTypText(CStr200& out, uint64_t chain);

// The readable text of the key of the key-building context's index
// (keybuild/keybuild.h) for a record: one part per key field, joined by ',' (no
// ',' while the text so far is empty). A folded text field ('IN', 'INUMMER',
// 'IPLZ') shows its text, an 'S' padded with blanks to its length (with IPLZ its
// leading blanks and digits removed), other types up to the field's length with
// control characters as '?'; a 'D' field of a short-date index its year in four
// digits; any other field DB_FeldAlsText. Its form is that of IndexDeskriptor's
// key-text procedure.
void DB_SchluesselText(CStr200& out, const uint8_t* record, int32_t slot);
