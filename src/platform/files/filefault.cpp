/*
 * Holds the one active file fault and decides, for each write, flush, truncate and rename of the
 * platform layer, whether it runs, fails, is torn or stops the process. ParseFileFault turns the
 * text form into a FileFault; SetFileFault installs it and zeroes the counters. The Checked
 * helpers call CheckFileFault before their host call and act on the returned FaultDecision. A
 * single mutex guards the fault and both counters, so all threads share one count.
 */
#include "platform/files/filefault.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/files/filefault_internal.h"
#include "platform/files/find.h"
#include "platform/text/cp1252.h"

namespace platform {
namespace {

// Process-wide state; `matches` counts operations of the fault's op whose name matches, and `hits`
// counts those the fault acted on.
struct FaultState {
    std::mutex mutex;
    bool active = false;
    FileFault fault;
    uint32_t matches = 0;
    uint32_t hits = 0;
};

FaultState& FileFaults()
{
    static FaultState s;
    return s;
}

std::string_view LastPart(std::string_view hostPath)
{
    const size_t slash = hostPath.find_last_of('/');
    return slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
}

// An empty pattern matches even an empty path; otherwise an empty path never matches, which is how
// a rename without a second path is only matched by its source.
bool NameMatches(const std::string& pattern, std::string_view hostPath)
{
    if (pattern.empty())
        return true;
    if (hostPath.empty())
        return false;
    // The host path is UTF-8, so its last part is converted to CP1252 before it is compared with
    // the pattern.
    return MatchWildcard(pattern, Utf8ToCp1252(LastPart(hostPath)));
}

bool ParseNumber(std::string_view text, uint32_t& out)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole part must be a decimal number that fits 32 bits: "3x" and an overflowing value
    // both fail.
    return ec == std::errc() && end == text.data() + text.size();
}

// The next ':'-separated part; the pattern (last part) may itself hold no ':'.
std::string_view NextPart(std::string_view& rest)
{
    const size_t colon = rest.find(':');
    std::string_view part = rest.substr(0, colon);
    // Without a colon the rest becomes empty, so the optional fields after it are skipped.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    return part;
}

}  // namespace

bool ParseFileFault(std::string_view text, FileFault& out)
{
    FileFault f;
    std::string_view rest = text;
    const std::string_view op = NextPart(rest);
    if (op == "write")
        f.op = FileOp::kWrite;
    else if (op == "flush")
        f.op = FileOp::kFlush;
    else if (op == "truncate")
        f.op = FileOp::kTruncate;
    else if (op == "rename")
        f.op = FileOp::kRename;
    else
        return false;
    // "write:3:stop" gives nth 3 and the defaults error 112 and times 1.
    if (!ParseNumber(NextPart(rest), f.nth))
        return false;
    const std::string_view action = NextPart(rest);
    if (action == "fail")
        f.action = FaultAction::kFail;
    else if (action == "torn")
        f.action = FaultAction::kTornFail;
    else if (action == "stop")
        f.action = FaultAction::kStop;
    else if (action == "tornstop")
        f.action = FaultAction::kTornStop;
    else if (action == "stall")
        f.action = FaultAction::kStall;
    else
        return false;
    // An empty code field, as in "write:1:fail::0", keeps the default error and still lets times
    // be given.
    if (!rest.empty()) {
        const std::string_view code = NextPart(rest);
        if (!code.empty() && !ParseNumber(code, f.error))
            return false;
    }
    if (!rest.empty()) {
        const std::string_view times = NextPart(rest);
        if (!times.empty() && !ParseNumber(times, f.times))
            return false;
    }
    // Whatever follows times is the pattern, taken whole.
    f.pattern = std::string(rest);
    out = f;
    return true;
}

void SetFileFault(const FileFault& fault)
{
    FaultState& s = FileFaults();
    std::lock_guard lock(s.mutex);
    s.fault = fault;
    s.active = true;
    // The counters start over with each new fault; ClearFileFault leaves them, so a test can read
    // them after the fault is cleared.
    s.matches = s.hits = 0;
}

void ClearFileFault()
{
    FaultState& s = FileFaults();
    std::lock_guard lock(s.mutex);
    s.active = false;
    s.fault = FileFault{};
}

uint32_t FileFaultMatches()
{
    FaultState& s = FileFaults();
    std::lock_guard lock(s.mutex);
    return s.matches;
}

uint32_t FileFaultHits()
{
    FaultState& s = FileFaults();
    std::lock_guard lock(s.mutex);
    return s.hits;
}

namespace detail {

void StopProcessForFault()
{
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);  // not reached
}

namespace {

FaultDecision Decide(FileOp op, std::string_view hostPath, std::string_view otherHostPath, bool deferStop)
{
    FaultState& s = FileFaults();
    FaultDecision d;
    bool stall = false;
    {
        std::lock_guard lock(s.mutex);
        if (!s.active || s.fault.op != op)
            return d;
        if (!NameMatches(s.fault.pattern, hostPath) &&
            (otherHostPath.empty() || !NameMatches(s.fault.pattern, otherHostPath)))
            return d;
        const uint32_t n = ++s.matches;
        const FileFault& f = s.fault;
        // The fault acts on matches nth to nth + times - 1: with nth 3 and times 2, matches 3 and
        // 4 act and match 5 gives 5 - 3 = 2 >= 2 and runs normally.
        if (f.nth == 0 || n < f.nth || (f.times != 0 && n - f.nth >= f.times))
            return d;
        ++s.hits;
        // A torn half exists only for writes; elsewhere a torn stop is a stop.
        const bool write = op == FileOp::kWrite;
        const bool stopNow = f.action == FaultAction::kStop || (f.action == FaultAction::kTornStop && !write);
        if (f.action == FaultAction::kStall) {
            stall = true;
        } else if (!stopNow) {
            d.fail = true;
            d.torn = write && f.action != FaultAction::kFail;
            d.stopAfter = f.action == FaultAction::kTornStop;
            d.error = f.error;
            return d;
        }
    }
    // A stuck disk: this thread never comes back; the process ends from elsewhere.
    while (stall)
        ::pause();
    // A deferring caller gets stopBefore instead and must stop the process itself once it is
    // ready.
    if (!deferStop)
        StopProcessForFault();
    d.stopBefore = true;
    return d;
}

}  // namespace

FaultDecision CheckFileFault(FileOp op, std::string_view hostPath, std::string_view otherHostPath)
{
    return Decide(op, hostPath, otherHostPath, false);
}

FaultDecision CheckFileFaultDeferringStop(FileOp op, std::string_view hostPath)
{
    return Decide(op, hostPath, {}, true);
}

uint32_t WriteAllUnchecked(int fd, const char* buffer, size_t count, size_t& done, int64_t offset)
{
    done = 0;
    while (done < count) {
        // A negative offset writes at the file pointer; otherwise each continued write goes to
        // offset + done, leaving the pointer as it was.
        ssize_t n = offset < 0 ? ::write(fd, buffer + done, count - done)
                               : ::pwrite(fd, buffer + done, count - done, static_cast<off_t>(offset + int64_t(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The failure is left in errno; kHostCallFailed tells the caller to map errno, unlike
            // the Windows code a fault returns.
            return kHostCallFailed;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

uint32_t WriteAllChecked(int fd, const char* buffer, size_t count, size_t& done, std::string_view hostPath,
                         int64_t offset)
{
    done = 0;
    const FaultDecision d = CheckFileFault(FileOp::kWrite, hostPath);
    size_t limit = count;
    if (d.fail)
        limit = d.torn ? count / 2 : 0;
    if (WriteAllUnchecked(fd, buffer, limit, done, offset) != 0)
        return kHostCallFailed;
    if (d.stopAfter)
        StopProcessForFault();
    return d.fail ? d.error : 0;
}

uint32_t FsyncChecked(int fd, std::string_view hostPath)
{
    // Stops are not deferred here, so a decision that returns has either failed or lets the call
    // run.
    const FaultDecision d = CheckFileFault(FileOp::kFlush, hostPath);
    if (d.fail)
        return d.error;
    return ::fsync(fd) == 0 ? 0 : kHostCallFailed;
}

uint32_t TruncateChecked(int fd, int64_t length, std::string_view hostPath)
{
    const FaultDecision d = CheckFileFault(FileOp::kTruncate, hostPath);
    if (d.fail)
        return d.error;
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : kHostCallFailed;
}

uint32_t RenameChecked(const char* from, const char* to, bool noReplace)
{
    const FaultDecision d = CheckFileFault(FileOp::kRename, from, to);
    if (d.fail)
        return d.error;
    // RENAME_NOREPLACE makes an existing target fail in the same call, with no separate check
    // before the rename.
    const int r = noReplace ? ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) : ::rename(from, to);
    return r == 0 ? 0 : kHostCallFailed;
}

}  // namespace detail
}  // namespace platform
