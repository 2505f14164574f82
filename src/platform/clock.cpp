#include "platform/clock.h"

#include "platform/hooks_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sched.h>
#include <sys/random.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDiffSeconds = 11644473600LL;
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
    if (ms == 0) {
        sched_yield();
        return;
    }
    if (ms == kInfinite) {
        for (;;) {
            timespec ts{3600, 0};
            nanosleep(&ts, nullptr);
        }
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void HostRandomBytes(void* buffer, size_t size)
{
    auto* p = static_cast<unsigned char*>(buffer);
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
    if (runDestructors)
        std::exit(static_cast<int>(code));
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(code));
}

}  // namespace

SystemHooks& ActiveSystemHooks()
{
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
    uint32_t next = 1;
    std::vector<std::pair<uint32_t, std::function<void()>>> list;
};

ExitRemovals& Removals()
{
    static ExitRemovals* removals = new ExitRemovals;  // outlives every static destructor
    return *removals;
}

void RunExitRemovals()
{
    std::vector<std::pair<uint32_t, std::function<void()>>> due;
    {
        std::lock_guard lock(Removals().mutex);
        due.swap(Removals().list);
    }
    for (auto it = due.rbegin(); it != due.rend(); ++it)
        if (it->second)
            it->second();
}

[[noreturn]] void DoExit(uint32_t code, bool runDestructors)
{
    RunExitRemovals();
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
    return h;
}

void SetSystemHooks(const SystemHooks& hooks)
{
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
    int64_t seconds = now.seconds + kEpochDiffSeconds;
    if (seconds < 0)
        return 0;
    return static_cast<FileTime>(seconds) * 10'000'000ULL + now.nanoseconds / 100u;
}

uint64_t GetTickCount64() { return Hooks().monotonicNs() / 1'000'000ULL; }

uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

int64_t QueryPerformanceCounter()
{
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

int Rand() { return static_cast<int>(Random32() & 0x7FFFu); }

uint32_t AddExitRemoval(std::function<void()> removal)
{
    std::lock_guard lock(Removals().mutex);
    const uint32_t id = Removals().next++;
    Removals().list.emplace_back(id, std::move(removal));
    return id;
}

void DropExitRemoval(uint32_t id)
{
    std::lock_guard lock(Removals().mutex);
    auto& list = Removals().list;
    list.erase(std::remove_if(list.begin(), list.end(), [id](const auto& r) { return r.first == id; }), list.end());
}

void ExitProcess(uint32_t code) { DoExit(code, false); }

void ExitNormal(uint32_t code) { DoExit(code, true); }

}  // namespace platform
