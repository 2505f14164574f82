// Defining fields: DB_Feld reads one definition string and fills the next field
// entry of the catalogue for the table defined last, with the table's indexes and
// the shared enumeration texts.
//
// A definition string is a name, a type letter, optionally a length and
// decimals, and keywords, separated by blanks; a token in apostrophes may hold
// blanks. Examples: "LfdNr U -6 HI LFDNR SI_SILang_2",
// "IDBezeich S 40 VL_40 IA IN SI_SILang_1", "L^Text2 M 200", "PWSpeichern B".
//
// The limits of the catalogue are checked, each with an error box in the form
// "MU_DataB/DB_Feld: ..." naming the table and field:
// - more fields than the catalogue holds end the process (kErrorExitCode);
// - a field before the first table is not defined;
// - a thirteenth index, a key position outside 1..8 or one already taken, a key
//   field longer than 255 bytes, a key longer than 80 bytes (76 with the M
//   flag's counter), a main key longer than 255 bytes, a storage length above
//   65,535 bytes, a 512th enumeration text, FILTER_ without an SF_ that named a
//   defined table or without a field of that name, VL_ after an SF_ that named
//   an unknown table, and a full list of referring fields leave that keyword
//   without effect and mark the table's definition faulty (CheckTableDefinition
//   refuses to let it be opened).
// Unknown keywords are ignored.
//
// Index membership is settled once the whole string is read, with the field's
// final length and flags, so that every index's stored key length is the sum of
// the part lengths the key builder writes (keybuild/keybuild.h).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"

// Defines the next field of the table defined last. In the name, '^' stands for
// the repeat index (also 0), '~' for the repeat index when it is above 0 and '§'
// for the section number when it is above 0; a repeat index other than 0 that
// replaced nothing is appended to the name. In the other tokens '~' and '§' are
// replaced the same way (when above 0). A default length other than 0 acts as a
// length given right after the type letter. The export word is the field's
// initial export word.
void DB_Feld(const char* definition, int32_t repeat = 0, int32_t defaultLength = 0, int32_t section = 0,
             uint16_t exportWord = 0);

namespace tables {

// What became of a field's membership in an index.
enum class IndexFeldResult {
    kAdded,    // the field holds its key position
    kRefused,  // a limit was reached: nothing changed (reported, table marked faulty)
};

}  // namespace tables

// Makes a field of the table defined last a member of the index named by
// `name` (cut at its first '_'; a decimal number after it is the key position, 0
// appends the field after the positions in use). An index of a new name is
// created with the M and J flags given; a J flag is also set on an existing
// index. The index's key length becomes the sum of its part lengths.
tables::IndexFeldResult DB_IndexFeld(uint32_t field, const char* name, uint8_t mFlag, uint8_t jFlag, CallCodeRec rec);
