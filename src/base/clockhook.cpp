/*
 * Keeps one process-wide pair of clock functions, starting with the host's steady clock and local
 * time. SetBaseClockHooks swaps in replacements and GetBaseClockHooks hands out the current pair
 * by reference.
 */
#include "base/clockhook.h"

#include <chrono>
#include <ctime>

namespace {

uint64_t DefaultCounter()
{
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

void DefaultLocalTime(platform::SystemTime& out)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    out.year = static_cast<uint16_t>(tm.tm_year + 1900);
    out.month = static_cast<uint16_t>(tm.tm_mon + 1);
    out.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    out.day = static_cast<uint16_t>(tm.tm_mday);
    out.hour = static_cast<uint16_t>(tm.tm_hour);
    out.minute = static_cast<uint16_t>(tm.tm_min);
    // tm_sec may read 60 during a leap second, so it is clamped to 59.
    out.second = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The sub-second part comes from the same instant, e.g. 1234567 ms since the epoch gives 567.
    out.milliseconds = static_cast<uint16_t>(ms % 1000);
}

BaseClockHooks g_hooks{DefaultCounter, DefaultLocalTime};

}  // namespace

BaseClockHooks SetBaseClockHooks(BaseClockHooks hooks)
{
    const BaseClockHooks before = g_hooks;
    // A null member falls back to the default, so neither stored pointer is ever null.
    g_hooks.performanceCounter = hooks.performanceCounter ? hooks.performanceCounter : DefaultCounter;
    g_hooks.localTime = hooks.localTime ? hooks.localTime : DefaultLocalTime;
    return before;
}

const BaseClockHooks& GetBaseClockHooks() { return g_hooks; }
