// The framework's process-wide objects.
//
// They are all defined in globals.cpp, in the order in which they must be built;
// the run-time library destroys them in the reverse order at process end. The
// objects of the table, server-client and dialog layers that the framework keeps
// for them live here too, so that the base (which links only downward) can set
// them at start-up.
//
// Built elsewhere, because their modules own them (their order against these is
// not fixed, and none of them depends on it):
// - the folder table (folders.h), the language table (language.h) and the string
//   pool "DBI_StringBuffer" (stringpool.h), which frees its block at exit itself;
// - the memory manager (memmanager.h), built on first use (globals.cpp uses it
//   while the globals are built) and never destroyed, so that every block can be
//   freed into it up to the very end;
// - the framework lock (guards.h), usable from process start on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/memory/memmanager.h"
#include "base/strings/cstr.h"

namespace base {

// The table number that means "no table"; also the table limit of the engine.
inline constexpr uint16_t kNoTable = 260;

// Work buffers of the storage layer, allocated by AllocDBIBuffers.
inline constexpr uint32_t kMainBufferSize = 1'800'000;
inline constexpr uint32_t kGlobalBlockSize = 200'016;

}  // namespace base

extern PtrRec DBI_MainBuffer;
extern PtrRec DBI_GlobalBlock;

// The last call-code chains of the database calls: the running access (LZCC), the
// last one given to a table switch (LUCC) and the last table use object (LUOCC).
// (Written by the table layer's switches and use objects.)
extern uint64_t LZCC;
extern uint64_t LUCC;
extern uint64_t LUOCC;

// The workstation section name: "Rechner-" or "TSClient-" and a name.
extern CStr200 StationSectionName;

// The session number (0: none chosen).
extern uint8_t SessionNr;

namespace base {

// The alternative layout of the dialogs, answered by the application at start-up
// (read by the mask dialogs once they are there).
extern uint8_t AltLayoutEnabled;

// The process error mode (kSemFailCriticalErrors once "Init-1" ran). The host
// shows no critical-error boxes, so nothing reads it: it records the step.
inline constexpr uint32_t kSemFailCriticalErrors = 0x0001;
extern uint32_t ProcessErrorMode;

// Hook pointers that the application may set after start-up: a callback and a
// text of the mask dialogs, and a table of the date functions. (Called by the
// mask dialogs and the date picker once they are there.)
extern void (*MaskDialogCallback)();
extern const char* MaskDialogText;
extern const void* DateFunctionsTable;

// Fixed texts of the program.
inline constexpr const char* kProgramTitle = "KorvandiStarter 3.0";
inline constexpr const char* kProgramName = "KorvandiStarter";

}  // namespace base

// Frees the storage layer's work buffers at process end (the string pool is freed
// by its own module). One instance, defined after the blocks it frees.
class CDBIBufferOwner {
public:
    CDBIBufferOwner() = default;
    ~CDBIBufferOwner();
    CDBIBufferOwner(const CDBIBufferOwner&) = delete;
    CDBIBufferOwner& operator=(const CDBIBufferOwner&) = delete;

    // Frees both buffers now (they may be allocated again).
    static void FreeAll();
};
