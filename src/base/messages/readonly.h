// Read-only mode and the folder getters.
//
// While read-only mode is on, operations that would change stored data are
// refused (with an information box) or stop the process (with an error box).
// The folder getters append a folder of the folder table as drive, ':' and
// folder text.
#pragma once

#include <cstdint>

#include "base/strings/cstr.h"

namespace base {

// The process-wide read-only mode flag (off at start).
bool IsReadOnlyMode();
void SetReadOnlyMode(bool on);

}  // namespace base

// In read-only mode: error box (message 807 naming the operation, 806 without a
// name) and the end of the process with kErrorExitCode; else returns at once.
void AbortIfReadOnlyMode(const char* operation);
// In read-only mode: information box (message 808 naming the operation) and true;
// else false.
bool RefuseIfReadOnlyMode(const char* operation);

// Appends "X:" (when the drive is a letter), the folder text and a closing
// backslash unless the result is empty or already ends with one.
void FormatFolderPath(CStr200& text, uint8_t drive, const char* folder);

void GetWorkFolder(CStr200& text);     // '^'
void GetTempFolder(CStr200& text);     // '='
void GetProgramFolder(CStr200& text);  // '§'
void GetBaseFolder(CStr200& text);     // '#'
void GetDataFolder(CStr200& text);     // '$'
