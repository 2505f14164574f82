// Console events of the platform layer. The host's console signals stand for
// the console events of Windows: SIGINT for Ctrl-C (kCtrlCEvent), SIGHUP for the
// console window's close (kCtrlCloseEvent), SIGTERM for shut-down
// (kCtrlShutdownEvent). The signal handler only notes an event; the program
// takes the noted events where it may act on them (on its user-interface thread).
//
// Tests raise the signals themselves (std::raise) once WatchConsoleSignals has
// run, and take the events with TakeConsoleEvents.
#pragma once

#include <cstdint>

namespace platform {

// Console events, as the system numbers them.
inline constexpr uint32_t kCtrlCEvent = 0;
inline constexpr uint32_t kCtrlBreakEvent = 1;
inline constexpr uint32_t kCtrlCloseEvent = 2;
inline constexpr uint32_t kCtrlLogoffEvent = 5;
inline constexpr uint32_t kCtrlShutdownEvent = 6;

// Installs the signal handler for SIGINT, SIGHUP and SIGTERM (once per process;
// later calls do nothing).
void WatchConsoleSignals();

// The events noted since the last call, one bit per event number (bit n for
// event n), and forgets them. Safe against a signal arriving meanwhile: such an
// event is either in this answer or in the next.
uint32_t TakeConsoleEvents();

// Whether an event is noted and not yet taken.
bool ConsoleEventsPending();

}  // namespace platform
