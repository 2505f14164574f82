// Console events of the platform layer. The host's console signals stand for
// the console events of Windows: SIGINT for Ctrl-C (kCtrlCEvent), SIGHUP for the
// console window's close (kCtrlCloseEvent), SIGTERM for shut-down
// (kCtrlShutdownEvent). The signal handler only notes an event; the program
// takes the noted events where it may act on them (on its user-interface thread).
// A noted event also makes a descriptor readable (ConsoleEventDescriptor), so that
// every event loop of the window layer can wake up for it.
//
// Windows ends a process a few seconds after a close, Ctrl-C or shut-down event,
// whatever its handler does. A program that wants the same calls
// EndProcessAfterConsoleEvents: from then on the first signal noted starts a
// deadline, and when it has passed the process ends at once (no exit-time
// destructors, no exit hook) with 128 + the signal's number. Locks held by the
// process die with it.
//
// Tests raise the signals themselves (std::raise) once WatchConsoleSignals has
// run, and take the events with TakeConsoleEvents; they do not set a deadline.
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
// event n), and forgets them; the descriptor is emptied first. Safe against a
// signal arriving meanwhile: such an event is either in this answer or in the
// next, and the descriptor then stays readable.
uint32_t TakeConsoleEvents();

// Whether an event is noted and not yet taken.
bool ConsoleEventsPending();

// A descriptor that is readable while a noted event may wait (read it only
// through TakeConsoleEvents); -1 before WatchConsoleSignals.
int ConsoleEventDescriptor();

// How long after the first signal the process ends, when a program asks for it.
inline constexpr uint32_t kConsoleEndDelayMs = 3000;

// From now on the first signal noted ends the process `delayMs` milliseconds
// later with 128 + its number, unless it ended before (once per process; later
// calls of it or of EndProcessOnConsoleEvents do nothing).
void EndProcessAfterConsoleEvents(uint32_t delayMs = kConsoleEndDelayMs);

// From now on the first signal ends the process at once, from a thread of its
// own, with 128 + the signal's number: the event loops never see the signal and
// so no box comes for it. `lastWords` runs on that thread first, with the
// scratch-file hold taken (no scratch file is begun meanwhile, and every one
// begun before is there to be found); it may remove scratch files and write a
// log line. Should it not return within kConsoleEndDelayMs the process ends all
// the same. Installs the signal handler (WatchConsoleSignals). Once per process,
// and the first of it and EndProcessAfterConsoleEvents called holds.
void EndProcessOnConsoleEvents(void (*lastWords)(int sig));

// Held while a scratch file (a copy's or a download's temporary file) is
// created: the end at once waits for a creation under way, and none begins after
// it started. Short holds only, never nested.
class ScratchFileHold {
public:
    ScratchFileHold();
    ~ScratchFileHold();
    ScratchFileHold(const ScratchFileHold&) = delete;
    ScratchFileHold& operator=(const ScratchFileHold&) = delete;
};

}  // namespace platform
