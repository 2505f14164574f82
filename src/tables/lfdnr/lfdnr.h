// Running numbers: DB_SetLfdNr fills the running-number field of the current
// record with the next free number, found through the table's main index.
//
// Kinds by the field: a text number (type A) per prefix byte, plain or after a
// template whose '*' mark the digits; 16-bit numbers per date, per year or per
// group byte; 8-bit numbers; 32-bit numbers per prefix byte or within the
// table's number range. Only the number field changes: every other field of
// the record buffer is as the caller left it.
//
// A number that cannot go further (255 for 8 bits, 65,535 for 16 bits, a text
// number past "Z99..", a template that cannot take another digit) is reported
// with status 0 and leaves the field as it was: a number never wraps round to
// one that is in use.
#pragma once

#include <cstdint>

// The running-number procedure of the table (when present) with `force`, then
// DBI_SetLfdNr.
uint16_t DB_SetLfdNr(bool force, uint64_t code);

// The search: 1 (for a prefixed 32-bit number the status of the last record
// read), 0 when the numbers are exhausted. Without a running-number field, and
// without force, nothing happens (1); with force the main index's first key field
// is numbered.
uint16_t DBI_SetLfdNr(bool force, uint64_t code);

// True when the first n characters are digits and, when n is below the field
// length, the character after them ends the text.
bool DB_NurZiffern(const char* text, uint32_t n, uint32_t fieldLength);
