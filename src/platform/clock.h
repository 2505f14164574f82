// Clock, sleep, random numbers and process exit of the platform layer, and the
// one struct of hooks through which the host's services are reached.
//
// Every call here goes through that struct, so that tests can replace the clock,
// make sleeps return at once, fix the random source or catch the process exit;
// the program's own path and the temporary folder (platform/processes/sysinfo.h) go
// through it as well. The defaults use the host: CLOCK_REALTIME,
// CLOCK_MONOTONIC, nanosleep, getrandom, the C library's exit, /proc/self/exe
// and $TMPDIR.
//
// A test replaces hooks like this and puts the defaults back at its end:
//
//     platform::SystemHooks hooks = platform::DefaultSystemHooks();
//     hooks.wallClock = [] { return platform::WallClock{1700000000, 0}; };
//     hooks.exitProcess = [](uint32_t code, bool) { throw ExitCalled{code}; };
//     platform::SetSystemHooks(hooks);
//     ...
//     platform::ResetSystemHooks();
//
// The exit hook must not return: throw (the exception leaves ExitProcess and
// ExitNormal, which are noreturn only for a hook that keeps to this) or longjmp out
// of it. A hook that returns anyway is followed by the host's immediate exit with
// the code. Hooks are set while no other thread uses this layer (at the start and
// end of a test); calls from several threads at once are fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/datetime.h"

namespace platform {

// Wall-clock time: seconds and nanoseconds since 1970-01-01 00:00 UTC.
struct WallClock {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;  // 0..999,999,999
};

struct SystemHooks {
    // The current wall-clock time (UTC).
    std::function<WallClock()> wallClock;
    // A monotonic time in nanoseconds from an arbitrary start; the tick count and
    // the performance counter are made from it.
    std::function<uint64_t()> monotonicNs;
    // Sleeps for the given milliseconds (kInfinite: for ever).
    std::function<void(uint32_t ms)> sleepMs;
    // Fills the buffer with random bytes.
    std::function<void(void* buffer, size_t size)> randomBytes;
    // Ends the process with the code; runDestructors: the run-time library's normal
    // exit (exit-time destructors run) rather than the immediate one.
    std::function<void(uint32_t code, bool runDestructors)> exitProcess;
    // The host path of the running program; nothing when the host cannot tell
    // (platform::GetModuleFileName).
    std::function<std::optional<std::string>()> moduleFileName;
    // The host path of the temporary folder, ending in '/' (platform::GetTempPath).
    std::function<std::string()> tempPath;
    // How many threads the machine has running or waiting for a processor now;
    // nothing when the host cannot tell (platform::GetRunnableThreadCount).
    std::function<std::optional<uint32_t>()> runnableThreads;
};

// Time-outs and the results of waits (processes, mutexes).
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// The host's hooks.
SystemHooks DefaultSystemHooks();
// Installs the hooks; a member left empty takes the host's default.
void SetSystemHooks(const SystemHooks& hooks);
// Back to the host's hooks.
void ResetSystemHooks();
// The hooks in force (to change one member and put them back afterwards).
SystemHooks CurrentSystemHooks();

// Wall time: the current date and time as UTC and as local time (the host's time
// zone), and as a Windows file time (100 ns since 1601-01-01 UTC).
void GetSystemTime(SystemTime& out);
void GetLocalTime(SystemTime& out);
FileTime GetSystemTimeAsFileTime();

// Milliseconds since an arbitrary start: 32-bit (wraps after 49.7 days) and 64-bit.
uint32_t GetTickCount();
uint64_t GetTickCount64();

// The performance counter and its frequency in counts per second (10,000,000).
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Sleeps for the milliseconds given; kInfinite sleeps for ever. Sleep(0) only
// yields.
void Sleep(uint32_t ms);

// Random numbers from the host's random source.
void RandomBytes(void* buffer, size_t size);
uint32_t Random32();
// 0..32767, the range of the Windows run-time library's rand().
int Rand();

// Ends the process: at once, without exit-time destructors (ExitProcess), or
// through the run-time library's normal exit with its destructors (ExitNormal).
// Both run the exit removals first (below).
[[noreturn]] void ExitProcess(uint32_t code);
[[noreturn]] void ExitNormal(uint32_t code);

// Removals that must happen however the process ends through ExitProcess or
// ExitNormal, also at once without exit-time destructors: the scratch folder of
// a load under way. Each runs once, before the exit hook (so also when a test's
// hook throws), the last added first. AddExitRemoval answers a number for
// DropExitRemoval, which forgets a removal its owner did itself (an unknown
// number is ignored). Any thread.
uint32_t AddExitRemoval(std::function<void()> removal);
void DropExitRemoval(uint32_t id);
// The same for a host path: a file, or a folder with the files in it (a folder
// within it stays, and so does the folder then). These are also removed when
// the process ends at once on a console signal (platform/processes/console.h), by system
// calls alone. DropExitRemoval forgets them too.
uint32_t AddExitRemovalPath(const std::string& hostPath);

}  // namespace platform
