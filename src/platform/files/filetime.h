// Windows file times (100 ns units since 1601-01-01 00:00 UTC) and their
// conversions to host times and to broken-down UTC dates.
#pragma once

#include "platform/datetime.h"

#include <cstdint>
#include <ctime>

namespace platform {

inline constexpr uint64_t kFileTimeUnitsPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kFileTimeUnixEpochSeconds = 11'644'473'600;

// A host time as a file time; times before 1601 become 0. Nanoseconds below the
// 100 ns unit are cut off.
FileTime FileTimeFromTimespec(const timespec& ts);
// A file time as a host time (exact: the host keeps nanoseconds).
timespec FileTimeToTimespec(FileTime ft);

// A file time as a UTC date and time (milliseconds cut off). Fails with 87 for file
// times from 0x8000000000000000 on, as on Windows.
bool FileTimeToSystemTime(FileTime ft, SystemTime* st);
// A UTC date and time as a file time; the day of the week is not looked at. Fails
// with 87 when a field is out of range (years 1601..30827).
bool SystemTimeToFileTime(const SystemTime& st, FileTime* ft);

// A UTC file time as the local time of the host's time zone at that moment (the
// offset in force then, summer time included). Fails with 87 like
// FileTimeToSystemTime.
bool FileTimeToLocalFileTime(FileTime utc, FileTime* local);

// -1, 0 or 1.
int CompareFileTime(FileTime a, FileTime b);

}  // namespace platform
