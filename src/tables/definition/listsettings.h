// The record list's own selection of a table: the three list settings of its
// entry (TabDef::listSettings) are the numbers of a select, a begin and an end
// procedure of a count (0: none), which the record list takes when its caller
// gives no count procedure of its own. The procedures are registered here and
// get their numbers from here; the table entry keeps only the numbers.
#pragma once

#include <cstdint>

#include "storage/selection/counting.h"

namespace tables {

// The three procedures of a selection; each may be empty.
struct ListSelection {
    storage::CountTestProc select;  // answer 2: the record belongs to the list
    storage::CountStartProc begin;  // before the count; false stops it
    storage::CountEndProc end;      // after the count
};

// Registers the procedures (empty ones stay 0) and puts their numbers into the
// list settings of the table; an undefined table changes nothing. Null
// procedures throughout clear the settings.
void DB_SetListSelection(uint16_t table, storage::CountTestProc select, storage::CountStartProc begin = nullptr,
                         storage::CountEndProc end = nullptr);

// The procedures the table's list settings name; a number that names no
// procedure of its kind gives an empty one.
ListSelection DB_ListSelection(uint16_t table);

}  // namespace tables
