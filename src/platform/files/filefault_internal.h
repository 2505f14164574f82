// The platform layer's side of file fault injection (platform/files/filefault.h): each
// host write, flush, truncate and rename asks CheckFileFault first. Not for use
// outside src/platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files/filefault.h"

namespace platform::detail {

struct FaultDecision {
    bool fail = false;        // the operation does not happen (or only its torn half)
    bool torn = false;        // writes: write the first half first
    bool stopAfter = false;   // after the torn half: kill the process
    uint32_t error = 0;       // the Windows code to fail with
    bool stopBefore = false;  // CheckFileFaultDeferringStop: stop before the operation
};

// Counts the operation against the active fault. A stop before the operation
// kills the process here and does not return.
FaultDecision CheckFileFault(FileOp op, std::string_view hostPath, std::string_view otherHostPath = {});

// As CheckFileFault, but a stop before the operation is handed back (stopBefore)
// instead of done, for a caller that first finishes the operations that came
// before this one (platform/files/flushset.h) and then calls StopProcessForFault.
FaultDecision CheckFileFaultDeferringStop(FileOp op, std::string_view hostPath);

// Ends the process at once, as a power loss would (no handlers, no flush).
[[noreturn]] void StopProcessForFault();

// write() of the whole buffer with EINTR retries and short writes continued, under
// the fault check; with an offset of 0 or more, pwrite() at that offset (the file
// pointer stays). Returns 0 or the Windows code; `done` is the number of bytes
// written.
uint32_t WriteAllChecked(int fd, const char* buffer, size_t count, size_t& done, std::string_view hostPath,
                         int64_t offset = -1);
// The same write without the fault check, for a caller that made it already
// (platform/files/writeset.h): 0, or kHostCallFailed with errno set.
uint32_t WriteAllUnchecked(int fd, const char* buffer, size_t count, size_t& done, int64_t offset);
// fsync / ftruncate / rename under the fault check: 0, or the Windows code of the
// fault; a failing host call leaves errno and returns UINT32_MAX.
inline constexpr uint32_t kHostCallFailed = UINT32_MAX;
uint32_t FsyncChecked(int fd, std::string_view hostPath);
uint32_t TruncateChecked(int fd, int64_t length, std::string_view hostPath);
uint32_t RenameChecked(const char* from, const char* to, bool noReplace);

}  // namespace platform::detail
