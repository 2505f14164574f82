// The date picker from a date field of a running mask (F4, or the field's
// selection-list button): which field the command is for, its period's end
// field, and the command itself. The picker's own dialog is a mask of its own
// and lives above the masks; it is reached through the one function installed
// here (dialogs::InstallDatePicker at start-up).
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "base/format/date.h"

class CMaskDialog;
class CMaske;

namespace dialogs {

// Opens the picker on `start` (and `end` for a period; nullptr for one date),
// with `title` in its caption, at screen point (x, y); true when a choice was
// taken, with the dates written back.
using DatePickerDialog = bool (*)(PackedDate& start, PackedDate* end, const char* title, int x, int y);

// Installs the picker's dialog (nullptr: none); returns the one before.
DatePickerDialog SetDatePickerDialog(DatePickerDialog dialog);

// The picker from a date field of a running mask: the field of `dialog`'s page
// whose control or selection-list button has id `controlId` (-1: none).
int32_t PickerFieldOf(const CMaskDialog& dialog, intptr_t controlId);
// The end field of a period that starts at field `start` (VONBIS in the
// field's dictionary entry or options): the next date field of the main page
// after it; -1 for none.
int32_t PickerEndFieldOf(CMaske& mask, uint32_t start);
// The selection-list command (F4, 40101) on a date field: the dialog's data are
// saved (a failed save, or a locked field, ends the command), the picker opens
// just below the field's control with the field's title in its caption, seeded
// from the record (the end field too for a period), and a choice is written
// back into the record, each changed field notified and the dialog loaded.
// false when the command is not the picker's (no picker installed, no field,
// not a date field, or a selection-list button that runs a procedure): the
// record list takes it.
bool PickDateForField(CMaskDialog& dialog, intptr_t controlId);

}  // namespace dialogs
