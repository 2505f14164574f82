/*
 * Converts between file times (100 ns units from 1601), host timespecs, broken-down UTC dates and
 * the host's local time. The date conversions work on a day count since 1970 through the
 * civil-calendar helpers, and kEpochDays shifts that count to start at 1601. The timespec
 * conversions shift by kFileTimeUnixEpochSeconds instead. Every failure sets the last error to
 * kErrInvalidParameter and returns false.
 */
#include "platform/files/filetime.h"

#include "platform/error.h"

namespace platform {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March so the leap day falls at the end of a year, and an era is 400
    // years of 146097 days. Example: 1970-01-01 gives y=1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: z is days since 1970, m comes out 1..12 and d 1..31; z=0 gives
// 1970, 1, 1.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12; SystemTimeToFileTime tests the month range before this call, so kDays is not
// indexed out of range there.
unsigned DaysInMonth(unsigned y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDays = kFileTimeUnixEpochSeconds / 86400;

}  // namespace

FileTime FileTimeFromTimespec(const timespec& ts)
{
    const int64_t sec = static_cast<int64_t>(ts.tv_sec);
    // Times before 1601 clamp to 0 instead of wrapping in the unsigned result.
    if (sec < -kFileTimeUnixEpochSeconds)
        return 0;
    const uint64_t s = static_cast<uint64_t>(sec + kFileTimeUnixEpochSeconds);
    // Saturates at UINT64_MAX; the bound leaves room for the largest tv_nsec/100 (9,999,999), so
    // the sum below cannot wrap.
    if (s > (UINT64_MAX - 9'999'999) / kFileTimeUnitsPerSecond)
        return UINT64_MAX;
    return s * kFileTimeUnitsPerSecond + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

timespec FileTimeToTimespec(FileTime ft)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ft / kFileTimeUnitsPerSecond) - kFileTimeUnixEpochSeconds);
    ts.tv_nsec = static_cast<long>((ft % kFileTimeUnitsPerSecond) * 100);
    return ts;
}

bool FileTimeToSystemTime(FileTime ft, SystemTime* st)
{
    if (!st || ft >= 0x8000000000000000ULL) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    const uint64_t totalMs = ft / 10'000;
    const uint64_t days = totalMs / 86'400'000;
    const uint64_t msOfDay = totalMs % 86'400'000;
    int64_t y;
    unsigned m, d;
    // days counts from 1601; taking off kEpochDays (134774) gives the days since 1970 that
    // CivilFromDays expects.
    CivilFromDays(static_cast<int64_t>(days) - kEpochDays, y, m, d);
    st->year = static_cast<uint16_t>(y);
    st->month = static_cast<uint16_t>(m);
    st->day = static_cast<uint16_t>(d);
    // Weekday 0 is Sunday, so day 0 (a Monday) maps to 1.
    st->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    st->hour = static_cast<uint16_t>(msOfDay / 3'600'000);
    st->minute = static_cast<uint16_t>(msOfDay / 60'000 % 60);
    st->second = static_cast<uint16_t>(msOfDay / 1000 % 60);
    st->milliseconds = static_cast<uint16_t>(msOfDay % 1000);
    return true;
}

bool FileTimeToLocalFileTime(FileTime utc, FileTime* local)
{
    if (!local || utc >= 0x8000000000000000ULL) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    const time_t t =
        static_cast<time_t>(static_cast<int64_t>(utc / kFileTimeUnitsPerSecond) - kFileTimeUnixEpochSeconds);
    std::tm tm{};
    // localtime_r only sees whole seconds; tm_gmtoff is the offset east of UTC in force at that
    // moment, e.g. +3600 s adds 36,000,000,000 units, and a result below 0 clamps to 0.
    if (!localtime_r(&t, &tm)) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    const int64_t shifted = static_cast<int64_t>(utc) + static_cast<int64_t>(tm.tm_gmtoff) * 10'000'000LL;
    *local = shifted < 0 ? 0 : static_cast<FileTime>(shifted);
    return true;
}

bool SystemTimeToFileTime(const SystemTime& st, FileTime* ft)
{
    if (!ft || st.year < 1601 || st.year > 30827 || st.month < 1 || st.month > 12 || st.day < 1 ||
        st.day > DaysInMonth(st.year, st.month) || st.hour > 23 || st.minute > 59 || st.second > 59 ||
        st.milliseconds > 999) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    // Example: 1601-01-01 gives DaysFromCivil -134774, plus kEpochDays 0, so the file time is 0.
    const int64_t days = DaysFromCivil(st.year, st.month, st.day) + kEpochDays;
    const uint64_t ms = static_cast<uint64_t>(days) * 86'400'000 + st.hour * 3'600'000ULL + st.minute * 60'000ULL +
                        st.second * 1000ULL + st.milliseconds;
    *ft = ms * 10'000;
    return true;
}

int CompareFileTime(FileTime a, FileTime b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace platform
