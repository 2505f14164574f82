// Date-time records of the platform layer, as the Windows services hand them out.
#pragma once

#include <cstdint>

namespace platform {

// 100 ns units since 1601-01-01 00:00 UTC.
using FileTime = uint64_t;

// A broken-down date and time (UTC or local, as the call says).
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;      // 1..12
    uint16_t dayOfWeek = 0;  // 0 = Sunday
    uint16_t day = 0;        // 1..31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

}  // namespace platform
