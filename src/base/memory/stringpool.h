// The string pool "DBI_StringBuffer": one managed block into which the database
// layers append the names and texts of their tables, fields, indexes and files.
// A text is referred to by its handle: the offset of its first byte + 1; 0 means
// "no text". The fill level is public: the table layer saves it when it defines a
// table and sets it back when it closes that table.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/memory/memmanager.h"
#include "base/strings/cstr.h"

extern PtrRec DBI_StringBuffer;
extern uint32_t DBI_StringBufferCapacity;  // bytes; 1,500,000 at start, +50,000 per growth
extern uint32_t DBI_StringBufferFill;      // bytes used

// Allocates the pool (start-up); true when it has its block.
bool DBI_StringBufferInit(CallCodeRec ctx);
// Frees the pool and sets capacity and fill level back to their start values.
void DBI_StringBufferFreeAll();

// Appends the text and returns its handle; null or empty gives 0. Ends the
// process when the pool cannot be used or grown.
uint32_t DBI_StringBufferAdd(const char* text, CallCodeRec ctx);
// The text of the handle (cut at 200 characters); handle 0 clears the target.
void DBI_StringBufferGet(CStr200& target, uint32_t handle);
// Appends the text of the handle, cut at the target's capacity.
void DBI_StringBufferAppendTo(CStr200& target, uint32_t handle);
// The pool text equals the text, case ignored; false for handle 0.
bool DBI_StringBufferEquals(uint32_t handle, const char* text);
// The same over the first 16 characters.
bool DBI_StringBufferEquals16(uint32_t handle, const char* text);
// The pool text of a handle, or null for 0 and handles beyond the fill level.
const char* DBI_StringBufferText(uint32_t handle);
