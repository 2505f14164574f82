// The DB error reporter: a DB message number shown through the standard error
// box (base/messages/errortext.h) with the current table and index named.
//
// The number selects the kind of box: up to 499 an internal error, 500-799 and
// 800-999 errors (kinds 1 and 2), 1000-1199 information, from 1200 on nothing is
// shown. Insert 1 is the current table's title and insert 2 the name of its
// current index (both empty when the current table number is not below the table
// count, insert 2 also when that index has no name); insert 3 is the function
// name ("ScanParam" for message 604 without one).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"

// The box kind of a DB message number.
int32_t DB_FehlerArt(int32_t number);

// Shows the message and returns the box's answer (1 when nothing is shown).
int DB_Fehlermeldung(int32_t number, CallCodeRec rec, const char* function);
