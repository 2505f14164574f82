// Record checks before a record is stored: tidying of text fields, mandatory
// fields, date rules, referenced records, change marks, the table's check and
// validation procedures and the export-flag rule.
//
// Messages (language texts): 28 an empty mandatory text field, 29 an empty
// mandatory date, 30 a date older than the field's rule allows, 31 a mandatory
// number that is 0, 32 a referenced record that does not exist, 816 a delete
// refused by a date rule, 1034 the question before the export flag is cleared,
// 1035 the note that it is set.
#pragma once

#include <cstdint>

#include "base/strings/cstr.h"

// Tidies and checks the table's record buffer field by field; true when every
// check passed. With `text` the message of a failing check replaces the text
// instead of being shown, and referenced records are not looked up. A stamp
// switch of 0 gives the Ä fields today's date first. With `previous` the date
// rule is not applied and, for a table that keeps stamps, every field's change
// mark tells whether its bytes differ from the previous record's.
bool DB_SatzPruefung(uint16_t table, int stampSwitch, uint64_t code, bool keyFieldsOnly, const void* previous,
                     CStr1000* text, bool runningNumberDate);

// The tidying of the text fields (A, M, S) alone, for every field of the table.
void DB_SatzBereinigen(uint16_t table);

// The date rule before a delete: the first D or E field with a rule value
// decides; false (with message 816) when its date is older than the rule allows.
bool DB_DatumRegelPruefen(uint16_t table, uint64_t code);

// The current table's check procedure with the value; true without one (the
// name of the procedure's type is taken by the table entry's slot).
bool DB_TabCheckProcRufen(int32_t value);

// The flag-byte rule: 0 refused, 1 rule off, 2 done.
int DB_SatzFlagRegel(uint8_t& flag, bool setting);
// Record validation: the table's validation procedure, then the flag-byte rule
// on the first EXPFLAG4 field (unless an EXPFLAG3 field holds 0 before it).
int DB_SatzFlagPruefenPuffer(void* record);
int DB_SatzFlagPruefen(int32_t value);

// The switch of the flag-byte rule (off at start).
uint8_t& DB_SatzFlagRegelAn();

// The main-key value and the export fields of the current record; each pointer
// is null when the table has no such field.
struct DB_ExpFlagFelderRec {
    uint8_t* key = nullptr;
    uint32_t keyLength = 0;
    uint8_t* branch = nullptr;  // the branch byte, or the leading field before the key
    uint8_t* changeDate = nullptr;
    uint8_t* flags[8] = {};  // EXPFLAG1 .. EXPFLAG8
};
void DB_ExpFlagFelder(DB_ExpFlagFelderRec& out);

// The value of a field's date rule: RSIZE_ in the low byte, ROFFS_ in the high.
uint16_t DB_DatumRegelWert(uint32_t field);
