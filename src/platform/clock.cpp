/*
 * Provides the platform layer's clock, sleep, random and exit calls. Each call goes through one
 * process-wide SystemHooks object whose defaults call the host (clock_gettime, nanosleep,
 * getrandom, exit or _Exit). Exit removals are kept in two stores: a mutex-guarded list of
 * callbacks, and sixteen path slots with atomic ids that can be drained without a lock or an
 * allocation. ExitProcess and ExitNormal both pass through DoExit, which runs the callbacks
 * last-added first, then the path slots, and only then the exit hook. The hooks are replaced
 * without a lock.
 */
#include "platform/clock.h"

#include "platform/hooks_internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sched.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDiffSeconds = 11644473600LL;
// At 10,000,000 counts per second, one count is 100 ns.
constexpr int64_t kPerfFrequency = 10'000'000;

WallClock HostWallClock()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return WallClock{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

uint64_t HostMonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

void HostSleepMs(uint32_t ms)
{
    // A zero wait only yields the processor.
    if (ms == 0) {
        sched_yield();
        return;
    }
    // kInfinite never returns: it repeats hour-long sleeps.
    if (ms == kInfinite) {
        for (;;) {
            timespec ts{3600, 0};
            nanosleep(&ts, nullptr);
        }
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    // On a signal, nanosleep writes the time remaining into ts, so the loop resumes with the
    // remainder instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void HostRandomBytes(void* buffer, size_t size)
{
    auto* p = static_cast<unsigned char*>(buffer);
    // getrandom may return fewer bytes than asked for, so the pointer advances by what arrived
    // until size reaches 0.
    while (size > 0) {
        ssize_t got = getrandom(p, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // No random source at all: nothing sensible can go on.
            std::fputs("getrandom failed\n", stderr);
            std::abort();
        }
        p += got;
        size -= static_cast<size_t>(got);
    }
}

void HostExit(uint32_t code, bool runDestructors)
{
    // std::exit runs atexit handlers and static destructors. _Exit runs neither and does not flush
    // stdio, hence the explicit flush first.
    if (runDestructors)
        std::exit(static_cast<int>(code));
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(code));
}

}  // namespace

SystemHooks& ActiveSystemHooks()
{
    // Built on first use, so the hooks exist even when called during another file's static
    // initialization.
    static SystemHooks hooks = DefaultSystemHooks();
    return hooks;
}

namespace {

SystemHooks& Hooks() { return ActiveSystemHooks(); }

SystemTime FromTm(const std::tm& tm, uint32_t nanoseconds)
{
    SystemTime st;
    st.year = static_cast<uint16_t>(tm.tm_year + 1900);
    st.month = static_cast<uint16_t>(tm.tm_mon + 1);
    st.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    st.day = static_cast<uint16_t>(tm.tm_mday);
    st.hour = static_cast<uint16_t>(tm.tm_hour);
    st.minute = static_cast<uint16_t>(tm.tm_min);
    // A leap second (60) shows as the last second of the minute, as Windows does.
    st.second = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    st.milliseconds = static_cast<uint16_t>(nanoseconds / 1'000'000u);
    return st;
}

struct ExitRemovals {
    std::mutex mutex;
    // Ids start at 1, so no id ever equals a slot's free marker 0. The list and the path slots
    // draw their ids from the same counter.
    uint32_t next = 1;
    std::vector<std::pair<uint32_t, std::function<void()>>> list;
};

ExitRemovals& Removals()
{
    static ExitRemovals* removals = new ExitRemovals;  // outlives every static destructor
    return *removals;
}

// The removals of paths, in fixed slots that the end at once reads without a
// lock or an allocation. A slot's id is 0 when free and kSlotFilling while its
// path is written.
struct PathRemoval {
    std::atomic<uint32_t> id{0};
    char path[PATH_MAX];
};
constexpr uint32_t kSlotFilling = ~0u;
// When all sixteen slots are taken, AddExitRemovalPath falls back to the list.
PathRemoval g_pathRemovals[16];

// Removes a file, or a folder with the files in it, by system calls only.
void RemovePathAtOnce(const char* path)
{
    // unlink fails on a folder. A path that is already gone counts as done.
    if (::unlink(path) == 0 || errno == ENOENT)
        return;
    // O_NOFOLLOW stops a symbolic link at path from being opened and emptied as if it were a
    // folder.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    // Removing entries while reading the folder can skip some: read it again
    // while a pass removed anything.
    alignas(dirent64) char buffer[4096];
    // At most eight passes; a pass that removes nothing ends the loop. unlinkat with flags 0 does
    // not remove subfolders, so rmdir then fails and the folder stays.
    for (int pass = 0; pass < 8; ++pass) {
        bool removed = false;
        ::lseek(fd, 0, SEEK_SET);
        for (ssize_t n; (n = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
                at += e->d_reclen;
                const char* name = e->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                if (::unlinkat(fd, name, 0) == 0)
                    removed = true;
            }
        }
        if (!removed)
            break;
    }
    ::close(fd);
    ::rmdir(path);
}

// Takes the path of a slot once (a second taker finds it free).
void TakePathRemoval(PathRemoval& slot)
{
    uint32_t id = slot.id.load(std::memory_order_acquire);
    // Exchanging the observed id for kSlotFilling lets only one caller take the slot. A slot being
    // filled, already taken, or changed meanwhile by DropExitRemoval is left alone.
    if (id == 0 || id == kSlotFilling || !slot.id.compare_exchange_strong(id, kSlotFilling))
        return;
    RemovePathAtOnce(slot.path);
    // The slot becomes free again only after the removal has finished.
    slot.id.store(0, std::memory_order_release);
}

void RunExitRemovals()
{
    std::vector<std::pair<uint32_t, std::function<void()>>> due;
    {
        std::lock_guard lock(Removals().mutex);
        // The list is swapped out under the lock and run outside it. A callback can therefore call
        // AddExitRemoval or DropExitRemoval, and a later run finds the list empty.
        due.swap(Removals().list);
    }
    for (auto it = due.rbegin(); it != due.rend(); ++it)
        if (it->second)
            it->second();
    RemoveExitPathsAtOnce();
}

[[noreturn]] void DoExit(uint32_t code, bool runDestructors)
{
    RunExitRemovals();
    // The removals have already run here, so they also happen when a test's hook throws.
    Hooks().exitProcess(code, runDestructors);
    // A replacement that returned: end the process anyway.
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(code));
}

}  // namespace

SystemHooks DefaultSystemHooks()
{
    SystemHooks h;
    h.wallClock = HostWallClock;
    h.monotonicNs = HostMonotonicNs;
    h.sleepMs = HostSleepMs;
    h.randomBytes = HostRandomBytes;
    h.exitProcess = HostExit;
    h.moduleFileName = HostModuleFileName;
    h.tempPath = HostTempPath;
    h.runnableThreads = HostRunnableThreads;
    return h;
}

void SetSystemHooks(const SystemHooks& hooks)
{
    // Empty members take the defaults, so a caller can set only the hooks it needs.
    SystemHooks h = hooks;
    SystemHooks d = DefaultSystemHooks();
    if (!h.wallClock)
        h.wallClock = d.wallClock;
    if (!h.monotonicNs)
        h.monotonicNs = d.monotonicNs;
    if (!h.sleepMs)
        h.sleepMs = d.sleepMs;
    if (!h.randomBytes)
        h.randomBytes = d.randomBytes;
    if (!h.exitProcess)
        h.exitProcess = d.exitProcess;
    if (!h.moduleFileName)
        h.moduleFileName = d.moduleFileName;
    if (!h.tempPath)
        h.tempPath = d.tempPath;
    if (!h.runnableThreads)
        h.runnableThreads = d.runnableThreads;
    Hooks() = std::move(h);
}

void ResetSystemHooks() { Hooks() = DefaultSystemHooks(); }

SystemHooks CurrentSystemHooks() { return Hooks(); }

void GetSystemTime(SystemTime& out)
{
    WallClock now = Hooks().wallClock();
    time_t t = static_cast<time_t>(now.seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    out = FromTm(tm, now.nanoseconds);
}

void GetLocalTime(SystemTime& out)
{
    WallClock now = Hooks().wallClock();
    time_t t = static_cast<time_t>(now.seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    out = FromTm(tm, now.nanoseconds);
}

FileTime GetSystemTimeAsFileTime()
{
    WallClock now = Hooks().wallClock();
    // The shift makes seconds count from 1601; times before 1601 give 0. At second 0 of 1970 the
    // result is 116,444,736,000,000,000.
    int64_t seconds = now.seconds + kEpochDiffSeconds;
    if (seconds < 0)
        return 0;
    return static_cast<FileTime>(seconds) * 10'000'000ULL + now.nanoseconds / 100u;
}

uint64_t GetTickCount64() { return Hooks().monotonicNs() / 1'000'000ULL; }

// Truncating to 32 bits wraps every 2^32 ms.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

int64_t QueryPerformanceCounter()
{
    // 1,000,000,000 / 10,000,000 = 100, so each count is 100 ns of the monotonic clock.
    return static_cast<int64_t>(Hooks().monotonicNs() / (1'000'000'000ULL / kPerfFrequency));
}

int64_t QueryPerformanceFrequency() { return kPerfFrequency; }

void Sleep(uint32_t ms) { Hooks().sleepMs(ms); }

void RandomBytes(void* buffer, size_t size)
{
    if (size > 0)
        Hooks().randomBytes(buffer, size);
}

uint32_t Random32()
{
    unsigned char b[4];
    RandomBytes(b, sizeof b);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// Keeping the low 15 bits gives 0..32767.
int Rand() { return static_cast<int>(Random32() & 0x7FFFu); }

uint32_t AddExitRemoval(std::function<void()> removal)
{
    std::lock_guard lock(Removals().mutex);
    const uint32_t id = Removals().next++;
    Removals().list.emplace_back(id, std::move(removal));
    return id;
}

uint32_t AddExitRemovalPath(const std::string& hostPath)
{
    std::lock_guard lock(Removals().mutex);
    const uint32_t id = Removals().next++;
    // A path of PATH_MAX bytes or longer, or one containing a NUL, cannot be stored as a C string
    // in a slot, so it goes to the list.
    if (hostPath.size() < PATH_MAX && hostPath.find('\0') == std::string::npos) {
        for (PathRemoval& slot : g_pathRemovals) {
            uint32_t free = 0;
            // Claiming the slot with 0 to kSlotFilling makes an exit-time taker skip it while the
            // path is copied. The release store of the id then publishes the path to the acquire
            // load in TakePathRemoval.
            if (!slot.id.compare_exchange_strong(free, kSlotFilling))
                continue;
            std::memcpy(slot.path, hostPath.c_str(), hostPath.size() + 1);
            slot.id.store(id, std::memory_order_release);
            return id;
        }
    }
    // No slot left (or no path a slot holds): removed at an orderly end only.
    Removals().list.emplace_back(id, [hostPath] { RemovePathAtOnce(hostPath.c_str()); });
    return id;
}

void DropExitRemoval(uint32_t id)
{
    std::lock_guard lock(Removals().mutex);
    auto& list = Removals().list;
    // An id that is not in the list leaves the list unchanged.
    list.erase(std::remove_if(list.begin(), list.end(), [id](const auto& r) { return r.first == id; }), list.end());
    for (PathRemoval& slot : g_pathRemovals) {
        uint32_t held = id;
        // Only a slot holding exactly this id is freed; a slot that is being filled or already
        // taken keeps its state.
        slot.id.compare_exchange_strong(held, 0);
    }
}

void RemoveExitPathsAtOnce()
{
    // Uses no lock and no allocation, so it can run where the callback list cannot. Each slot is
    // removed at most once.
    for (PathRemoval& slot : g_pathRemovals)
        TakePathRemoval(slot);
}

// Immediate end, without exit-time destructors; ExitNormal below runs them.
void ExitProcess(uint32_t code) { DoExit(code, false); }

void ExitNormal(uint32_t code) { DoExit(code, true); }

}  // namespace platform
