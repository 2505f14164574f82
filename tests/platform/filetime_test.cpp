/*
 * Tests the time conversions: SystemTime fields to and from FileTime, a 64-bit count of 100 ns
 * units since 1601-01-01 (the 1601 case gives 0), host timespec values to and from FileTime,
 * CompareFileTime, and the shift to local time. Each conversion is checked on known values, round
 * trips, range limits and its failure code.
 */
#include "platform/files/filetime.h"

#include "platform/error.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

using namespace platform;

namespace {

SystemTime Make(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms)
{
    SystemTime st;
    st.year = y;
    st.month = mo;
    st.day = d;
    st.hour = h;
    st.minute = mi;
    st.second = s;
    st.milliseconds = ms;
    return st;
}

}  // namespace

TEST(FileTime, KnownDates)
{
    struct Case {
        SystemTime st;
        FileTime ft;
        uint16_t dayOfWeek;
    };
    // 1970-01-01 is 11,644,473,600 seconds after 1601; at 10^7 units per second that gives
    // 116444736000000000. The last case is the latest accepted moment, since year 30828 is
    // rejected below.
    const Case cases[] = {
        {Make(1601, 1, 1, 0, 0, 0, 0), 0, 1},                        // a Monday
        {Make(1970, 1, 1, 0, 0, 0, 0), 116444736000000000ULL, 4},    // Thursday
        {Make(2000, 2, 29, 12, 0, 0, 0), 125962992000000000ULL, 2},  // Tuesday
        {Make(2024, 2, 29, 13, 45, 30, 123), 133536879301230000ULL, 4},
        {Make(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ULL, 5},
    };
    for (const Case& c : cases) {
        // Starts at 1 so the 1601 case, which expects 0, proves the value was written.
        FileTime ft = 1;
        ASSERT_TRUE(SystemTimeToFileTime(c.st, &ft)) << c.st.year;
        EXPECT_EQ(ft, c.ft) << c.st.year;
        SystemTime back;
        ASSERT_TRUE(FileTimeToSystemTime(c.ft, &back));
        EXPECT_EQ(back.year, c.st.year);
        EXPECT_EQ(back.month, c.st.month);
        EXPECT_EQ(back.day, c.st.day);
        EXPECT_EQ(back.hour, c.st.hour);
        EXPECT_EQ(back.minute, c.st.minute);
        EXPECT_EQ(back.second, c.st.second);
        EXPECT_EQ(back.milliseconds, c.st.milliseconds);
        EXPECT_EQ(back.dayOfWeek, c.dayOfWeek) << c.st.year;
    }
}

TEST(FileTime, SubMillisecondUnitsAreCutInSystemTime)
{
    SystemTime st;
    // 10,000 units make a millisecond, so 9,999 extra units cut to 0 and 10,000 give 1.
    ASSERT_TRUE(FileTimeToSystemTime(116444736000000000ULL + 9'999, &st));
    EXPECT_EQ(st.milliseconds, 0);
    ASSERT_TRUE(FileTimeToSystemTime(116444736000000000ULL + 10'000, &st));
    EXPECT_EQ(st.milliseconds, 1);
}

TEST(FileTime, OutOfRangeValuesFail)
{
    // Rejected: years outside 1601..30827, 29 February of a non-leap year, month 0 or 13, 31
    // April, day 0, hour 24, minute or second 60, and 1000 ms.
    const SystemTime bad[] = {
        Make(1600, 12, 31, 0, 0, 0, 0), Make(30828, 1, 1, 0, 0, 0, 0),   Make(2023, 2, 29, 0, 0, 0, 0),
        Make(2024, 13, 1, 0, 0, 0, 0),  Make(2024, 0, 1, 0, 0, 0, 0),    Make(2024, 4, 31, 0, 0, 0, 0),
        Make(2024, 1, 0, 0, 0, 0, 0),   Make(2024, 1, 1, 24, 0, 0, 0),   Make(2024, 1, 1, 0, 60, 0, 0),
        Make(2024, 1, 1, 0, 0, 60, 0),  Make(2024, 1, 1, 0, 0, 0, 1000),
    };
    for (const SystemTime& st : bad) {
        SetLastError(0);
        FileTime ft = 7;
        EXPECT_FALSE(SystemTimeToFileTime(st, &ft)) << st.year << "-" << st.month << "-" << st.day;
        EXPECT_EQ(GetLastError(), kErrInvalidParameter);
        // A failed conversion leaves the output as it was.
        EXPECT_EQ(ft, 7u);
    }
    SystemTime st;
    // A value with the top bit set is out of range; the largest signed value still converts.
    EXPECT_FALSE(FileTimeToSystemTime(0x8000000000000000ULL, &st));
    EXPECT_EQ(GetLastError(), kErrInvalidParameter);
    EXPECT_TRUE(FileTimeToSystemTime(0x7FFFFFFFFFFFFFFFULL, &st));
}

TEST(FileTime, HostTimesConvertExactlyTo100ns)
{
    timespec ts{};
    ts.tv_sec = 1'700'000'000;
    ts.tv_nsec = 123'456'789;
    FileTime ft = FileTimeFromTimespec(ts);
    // Seconds shift by 11,644,473,600 to the 1601 base, and 123,456,789 ns become 1,234,567 units.
    EXPECT_EQ(ft, (1'700'000'000ULL + 11'644'473'600ULL) * 10'000'000ULL + 1'234'567ULL);
    timespec back = FileTimeToTimespec(ft);
    EXPECT_EQ(back.tv_sec, ts.tv_sec);
    EXPECT_EQ(back.tv_nsec, 123'456'700);  // the 89 ns below the unit are cut

    // Times before 1601 clamp to 0, and 100 ns past the base is one unit.
    ts.tv_sec = -11'644'473'601;  // before 1601
    ts.tv_nsec = 0;
    EXPECT_EQ(FileTimeFromTimespec(ts), 0u);
    ts.tv_sec = -11'644'473'600;
    EXPECT_EQ(FileTimeFromTimespec(ts), 0u);
    ts.tv_nsec = 100;
    EXPECT_EQ(FileTimeFromTimespec(ts), 1u);
    EXPECT_EQ(FileTimeToTimespec(0).tv_sec, -11'644'473'600);
}

TEST(FileTime, Compare)
{
    EXPECT_EQ(CompareFileTime(1, 2), -1);
    EXPECT_EQ(CompareFileTime(2, 2), 0);
    // Compared unsigned: the all-ones value is greater than 0.
    EXPECT_EQ(CompareFileTime(0xFFFFFFFFFFFFFFFFULL, 0), 1);
}

TEST(FileTime, LocalTimeUsesTheOffsetInForceAtThatMoment)
{
    // Central European rule: +1 h in winter, +2 h from the last Sunday of March (29 March 2026) at
    // 01:00 UTC.
    kvtest::ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        SystemTime utc;
        int hours;
    } cases[] = {
        {Make(2026, 1, 15, 12, 0, 0, 0), 1},   // winter time
        {Make(2026, 7, 15, 12, 0, 0, 0), 2},   // summer time
        {Make(2026, 3, 29, 0, 59, 59, 0), 1},  // a second before the change
        {Make(2026, 3, 29, 1, 0, 0, 0), 2},    // the change
    };
    for (const auto& c : cases) {
        FileTime utc = 0, local = 0;
        ASSERT_TRUE(SystemTimeToFileTime(c.utc, &utc));
        ASSERT_TRUE(FileTimeToLocalFileTime(utc, &local));
        EXPECT_EQ(local - utc, uint64_t(c.hours) * 3600 * kFileTimeUnitsPerSecond) << c.utc.month << "/" << c.utc.hour;
    }
    FileTime local = 0;
    // An out-of-range UTC value fails instead of being shifted.
    EXPECT_FALSE(FileTimeToLocalFileTime(0x8000000000000000ULL, &local));
}
