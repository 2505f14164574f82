// File fault injection: a test makes the n-th write, flush, truncate or rename of
// a file fail with a chosen Windows error code, or stops the process at that point,
// so that it can show what a failure or a crash at each step leaves on disk.
//
// Every host write, flush, truncate and rename of the platform layer passes one
// check (the file functions, the copy, the profile writer). A fault names:
//   - the operation it counts;
//   - a name pattern: Windows wildcards ('*', '?'), compared without regard to case
//     with the last part of the file's name; empty matches every file. A rename
//     matches by its source or its target;
//   - nth: the matching operation that fails, counted from 1 after the fault is
//     set; 0 only counts (see FileFaultMatches);
//   - times: how many operations fail from the nth on; 0 means every one after it
//     (a full disk);
//   - the action: fail with the error code (nothing of the operation is done); a
//     torn write (the first half of the bytes is written, then the error); stop the
//     process before the operation (SIGKILL, as a power loss would); or a torn
//     write followed by the stop.
//
// Only a program sets a fault: the layer reads no setting or environment for it,
// so a shipped program cannot be made to fail its writes from outside. The child
// programs of the tests take theirs from KV_FILE_FAULT through the test support
// (tests/support/filefault_setting.h), in the text form ParseFileFault reads:
//     op:nth:action[:code[:times[:pattern]]]
// with op write|flush|truncate|rename, action fail|torn|stop|tornstop|stall, the code
// decimal (default 112, disk full), e.g. "write:3:stop" or "rename:1:fail:5:1:*.ini".
//
// One fault is active at a time; SetFileFault replaces it. Calls from several
// threads are fine; the counting is one sequence over all of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class FileOp : uint8_t { kWrite, kFlush, kTruncate, kRename };

enum class FaultAction : uint8_t {
    kFail,      // the operation fails with the code, nothing is done
    kTornFail,  // writes: the first half is written, then the code
    kStop,      // the process is killed before the operation
    kTornStop,  // writes: the first half is written, then the process is killed
    kStall,     // the operation never returns (a stuck disk); nothing of it is done
};

inline constexpr uint32_t kFaultDiskFull = 112;  // ERROR_DISK_FULL

struct FileFault {
    FileOp op = FileOp::kWrite;
    std::string pattern;  // empty: every file
    uint32_t nth = 0;     // 0: count only
    uint32_t times = 1;   // 0: every one from nth on
    FaultAction action = FaultAction::kFail;
    uint32_t error = kFaultDiskFull;
};

void SetFileFault(const FileFault& fault);
void ClearFileFault();
// Matching operations seen since the fault was set (failed ones included).
uint32_t FileFaultMatches();
// Operations that the fault made fail.
uint32_t FileFaultHits();

// Parses the text form above; false for a malformed text.
bool ParseFileFault(std::string_view text, FileFault& out);

// Sets a fault for the scope and clears it at its end.
class ScopedFileFault {
public:
    explicit ScopedFileFault(const FileFault& fault) { SetFileFault(fault); }
    ~ScopedFileFault() { ClearFileFault(); }
    ScopedFileFault(const ScopedFileFault&) = delete;
    ScopedFileFault& operator=(const ScopedFileFault&) = delete;
};

}  // namespace platform
