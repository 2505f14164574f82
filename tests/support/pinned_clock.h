// The wall clock pinned to one moment for the tests and fuzz drivers that
// compare what was written at two moments (file bytes, headers with their
// creation time, logs with times): a clock second that ends between the two
// would otherwise tell them apart.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace kvtest {

// 2024-06-15 10:30:05 UTC.
inline constexpr int64_t kPinnedWallClockSeconds = 1718447405;

// `hooks` with the wall clock standing at `seconds` (since 1970, UTC).
inline platform::SystemHooks PinWallClock(platform::SystemHooks hooks, int64_t seconds = kPinnedWallClockSeconds)
{
    hooks.wallClock = [seconds] { return platform::WallClock{seconds, 0}; };
    return hooks;
}

}  // namespace kvtest
