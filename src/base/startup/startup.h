// The framework's start-up steps.
//
// The application calls, in this order, before it does anything else:
//   InitFrameworkGlobals();        // "Init-1".."Init-7"
//   AllocDBIBuffers();
//   LoadLanguageTexts(3000, nullptr, nullptr);
//   CheckProgramFolderWritable();  // "Init-8".."Init-10"
// "Init-3" and "Init-4" take the program's path and the temporary folder from the
// platform layer (platform/processes/sysinfo.h), which tests replace through its hooks.
// Each step first names itself through ShowDebugStep ("DEBUG: Init-n"), which
// shows only while the debug switch is on.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes/console.h"

// "Init-1".."Init-7": error mode and console events, the folder table (every
// folder the program's folder, '=' the temporary folder), the message caption,
// the hook pointers, the framework lock and the selection-file slots. (The
// access-data record belongs to the server client and is empty from the start.)
void InitFrameworkGlobals();

// Allocates "DBI_MainBuffer", "DBI_GlobalBlock" and "DBI_StringBuffer" zero-filled
// through the memory manager. False when one of them could not be had (the
// manager has reported it); blocks that exist already are left as they are.
bool AllocDBIBuffers();

namespace base {

// Loads the language texts. The loader is installed by the layer that can read the
// language table; without one the pool stays empty and every text number answers
// its "ERROR(" text. A loader that fails has shown its message; the process then
// ends with kErrorExitCode.
class LanguageTextLoader {
public:
    virtual ~LanguageTextLoader() = default;
    // Fills the language pool; false when the language table could not be opened.
    virtual bool Load(int32_t extraCount, const char* configFile, const char* section) = 0;
};
// Installs a loader (nullptr: none) and returns the one before. The caller keeps
// ownership.
LanguageTextLoader* SetLanguageTextLoader(LanguageTextLoader* loader);

}  // namespace base

void LoadLanguageTexts(int32_t extraCount, const char* configFile, const char* section);

// "Init-8".."Init-10": writes 2 bytes to "Test.Tmp" in the program folder and
// removes it again. When that fails (the folder cannot be written, or another
// instance holds the file), an error box says so and the process ends with
// kErrorExitCode. A "Test.Tmp" that is a symbolic link or a folder is never
// followed or removed: the test fails.
void CheckProgramFolderWritable();

namespace base {

// The test itself, without message or end.
bool ProgramFolderWriteTest();
// The text of the failure box.
inline constexpr const char* kProgramFolderNotWritableText =
    "Das Programm kann nicht gestartet werden. Entweder ist der Programmordner schreibgeschützt oder das "
    "Programm wurde mehrfach gestartet.";

}  // namespace base

// The console handler: the log-off event is answered as handled (1) and nothing
// else happens; every other event ends the process through FatalSystemErrorExit.
int ConsoleCtrlHandler(uint32_t event);

namespace base {

// The host's console signals (SIGINT -> Ctrl-C, SIGHUP -> close, SIGTERM ->
// shut-down) end the process at once from "Init-1" on, quietly, with 128 + the
// signal's number (platform::EndProcessOnConsoleEvents). Events noted otherwise
// (a program that watches the signals without that end) reach
// ConsoleCtrlHandler on the user-interface thread from whatever runs there:
// every event loop (a message box's own included, ui/app/console_events.h) and the
// message pump, which "Init-1" wraps, call DispatchConsoleEvents. Events that
// come while one is on its fatal road (its box open) are taken and dropped.
// Returns the number of events handed on.
int DispatchConsoleEvents();
// Whether a console event waits for DispatchConsoleEvents.
bool ConsoleEventPending();

}  // namespace base

// Replaces every blank of StationSectionName by '_'.
void ReplaceBlanksInStationName();
