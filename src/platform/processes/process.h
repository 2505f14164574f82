// Starting programs from a Windows-style command line.
//
// The command line (CP1252, as all text inside the system) is split by the
// Windows quoting rules (cmdline.h) and the program started with posix_spawn,
// never through a shell: no text of the command line is ever interpreted by
// anything but the started program. The program name (the first argument) is a
// Windows path, mapped to a host path (path.h). The child gets everything in the
// host's form: as its first argument the host path it was started from (UTF-8,
// '/' only), then the other arguments converted to UTF-8 (their separators are
// left alone: an argument is no path to this layer); this process's environment
// and its standard input, output and error; no other descriptor is inherited.
//
// Failures leave a Windows code in the last error and return null/false:
//   2   ERROR_FILE_NOT_FOUND   the program does not exist
//   3   ERROR_PATH_NOT_FOUND   the program path cannot be mapped, or a folder on it is missing
//   5   ERROR_ACCESS_DENIED    the program exists but cannot be run (no permission, a folder)
//   193 ERROR_BAD_EXE_FORMAT   the file is not a program the host can run
//   267 ERROR_DIRECTORY        the working folder does not exist
//   87  ERROR_INVALID_PARAMETER an empty command line or program name
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/clock.h"

namespace platform {

// The exit code while the process runs.
inline constexpr uint32_t kStillActive = 259;

// A started child process. Closing it (destroying the object) does not end the
// child; a child that ends later is reaped by this layer as soon as it ends (a
// thread waits for it), so that it never stays behind as a zombie.
class ChildProcess {
public:
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Waits up to timeoutMs milliseconds (kInfinite: no limit; 0: only looks) for
    // the child to end: kWaitObject0 when it has ended, kWaitTimeout, or kWaitFailed.
    // The wait uses the host's clock, not the replaceable one.
    uint32_t Wait(uint32_t timeoutMs);

    // The exit code: kStillActive while the child runs; its exit status when it
    // ended; 128 + the signal number when a signal ended it.
    uint32_t ExitCode();

private:
    friend std::unique_ptr<ChildProcess> StartProcess(std::string_view, std::string_view);
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    enum class PollResult { kRunning, kEnded, kFailed };
    PollResult Poll(bool block);

    pid_t pid_;
    bool ended_ = false;
    uint32_t exitCode_ = kStillActive;
};

// Starts the command line. workingFolder is a Windows path mapped like the
// program's (empty: this process's current folder).
std::unique_ptr<ChildProcess> StartProcess(std::string_view commandLine, std::string_view workingFolder = {});

// Starts the command line and lets the child run on its own. Returns a value above
// 31 on success, else the Windows code of the failure, with a program that is not
// a host program reported as 11 (ERROR_BAD_FORMAT). The show state is accepted for
// the callers' sake; there are no windows to show here.
uint32_t WinExec(std::string_view commandLine, uint32_t showCommand);

inline constexpr uint32_t kSwShow = 5;

}  // namespace platform
