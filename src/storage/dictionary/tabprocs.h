// The procedures a table entry holds: hooks through which the application takes
// part in reading, writing, checking, clearing, counting, running numbers, lists
// and masks. Each slot may be null (no procedure). The table layer and the
// dialogs call them; the dictionary only keeps them.
#pragma once

#include <cstdint>

// Before-write, after-write, after-read and record validation: (record buffer,
// structure version, 1 in a format conversion else 0); the validation refuses the
// record with 0.
using DB_SatzProc = int32_t (*)(void* record, uint16_t structureVersion, int32_t conversion);
// Clear, mask before-save, mask after-save and running number: (the caller's value).
using DB_WertProc = int32_t (*)(int32_t value);
// Table check: (structure version, the caller's value); 0 fails the check.
using DB_TabCheckProc = int32_t (*)(uint16_t structureVersion, int32_t value);
// Count: called with each record before the field test of a count; 0 leaves the
// record out.
using DB_CountProc = int32_t (*)(const void* record);
// Edit, before-list, reserve, mask A, dependency and mask B: no arguments.
using DB_PlainProc = void (*)();
// The choose procedure (a chosen or new record of a list) and the filter
// procedure (the list's filter dialog, with the filter parameter).
using DB_ChooseProc = int32_t (*)(int32_t value);
using DB_FilterProc = int32_t (*)(int32_t parameter);

// The first procedure group of a table entry, in this order.
struct DB_TabProcs1 {
    DB_SatzProc beforeWrite = nullptr;
    DB_SatzProc afterWrite = nullptr;
    DB_SatzProc afterRead = nullptr;
    DB_WertProc clear = nullptr;
    DB_TabCheckProc tableCheck = nullptr;
    DB_SatzProc validation = nullptr;
    DB_WertProc maskBeforeSave = nullptr;
    DB_WertProc maskAfterSave = nullptr;
    DB_CountProc count = nullptr;
};

// The second procedure group, in this order.
struct DB_TabProcs2 {
    DB_WertProc runningNumber = nullptr;
    DB_PlainProc maskA = nullptr;
    DB_PlainProc dependency = nullptr;
    DB_PlainProc maskB = nullptr;
    DB_PlainProc edit = nullptr;
    DB_PlainProc beforeList = nullptr;
    DB_PlainProc reserve = nullptr;
};

// The procedures the masks and record lists call besides the two groups above,
// each optional and called without arguments unless stated.
using DB_BoolProc = bool (*)();
// Compare: (the record remembered before the editing) -> true when the current
// record differs from it.
using DB_CompareProc = bool (*)(const void* remembered);
// Record copy: called with a copy of the record.
using DB_RecordCopyProc = void (*)(const void* copy);

struct DB_TabProcs3 {
    DB_BoolProc notFound = nullptr;             // after a failed seek; true = seek again
    DB_CompareProc compare = nullptr;           // remembered record -> changed
    DB_RecordCopyProc recordCopy = nullptr;     // with a copy of the record
    DB_PlainProc lookup = nullptr;              // a linked record was not found
    DB_PlainProc secondLookup = nullptr;        // the same, second form
    DB_BoolProc keyChangePermission = nullptr;  // false refuses a change of the key
    DB_BoolProc listPermission = nullptr;       // false refuses the record list
    DB_PlainProc afterEditStart = nullptr;      // after a record was prepared for editing or viewing
    DB_BoolProc deletePermission = nullptr;     // false refuses the delete
};
