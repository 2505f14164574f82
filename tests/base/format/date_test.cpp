/*
 * Tests the packed date and time types: their byte layout, field-wise comparison, calendar
 * arithmetic through day numbers, weekdays and ISO weeks, Easter and holiday lookup, parsing, and
 * the numbered text styles. The fixture swaps the platform's wall-clock hook for a fixed instant,
 * so every use of "today" gives 15.10.2025. It resets the date state before and after each test,
 * and the language pool afterwards, because several tests add texts or change the holiday
 * selection and would otherwise affect the next test. Tests without the fixture call the resets
 * themselves.
 */
#include "base/format/date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/language/language.h"
#include "platform/clock.h"

namespace {

// Fixes the platform clock at noon UTC of a day (the same local date in every
// time zone within eleven hours of UTC).
class DateTest : public ::testing::Test {
protected:
    // The date state is cleared before the clock is installed, so nothing cached from an earlier
    // test's "today" carries over.
    void SetUp() override
    {
        base::ResetDateState();
        // 1760529600 / 86400 = 20376.5 days since 1970, and the half day is the noon.
        SetClock(1760529600);  // 15.10.2025 12:00 UTC
    }
    // Restoring the default hooks lets later tests read the real clock. Clearing the language pool
    // removes the texts that HolidayLookup and EveryDateStyle add.
    void TearDown() override
    {
        platform::ResetSystemHooks();
        base::ResetDateState();
        base::LanguagePool_Reset();
    }
    // Only the wall-clock hook of a copy of the defaults is replaced. The lambda captures the
    // seconds by value, so it stays valid after this call returns.
    static void SetClock(int64_t seconds)
    {
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        hooks.wallClock = [seconds] { return platform::WallClock{seconds, 0}; };
        platform::SetSystemHooks(hooks);
    }
};

// Style 6 writes day.month.year without leading zeros, for example "5.3.2024", so traces and
// expectations stay readable.
std::string Text(const PackedDate& d) { return PackedDate::ToText(6, d); }
// Arguments come in written order: day, month, year. The casts narrow to the field widths, so year
// -1 stays a negative int16_t.
PackedDate D(int day, int month, int year)
{
    return PackedDate(static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year));
}

// The year 2024 is 0x07E8 and is stored low byte first, then the month, then the day. Read as one
// 32-bit value, this gives 0x050307E8 with the day in the top byte. In 0x00FFFFFF the day byte is
// 0, which alone makes the date empty.
TEST_F(DateTest, RecordLayoutIsYearMonthDayLittleEndian)
{
    const PackedDate d = D(5, 3, 2024);
    unsigned char bytes[4];
    std::memcpy(bytes, &d, 4);
    EXPECT_EQ(bytes[0], 0xE8);
    EXPECT_EQ(bytes[1], 0x07);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 5);
    EXPECT_EQ(d.Raw(), 0x050307E8u);
    EXPECT_TRUE(PackedDate::Equal(PackedDate::FromRaw(0x050307E8u), d));
    EXPECT_TRUE(PackedDate::FromRaw(0x00FFFFFFu).IsEmpty());

    // Only the third byte is checked; it holds the same 0xFF that parsing empty text leaves in the
    // seconds field.
    const PackedTime t;
    std::memcpy(bytes, &t, 3);
    EXPECT_EQ(bytes[2], 0xFF);  // a new time is empty
}

// Expected results of all six relations for the ordered pair a, b.
struct CompareCase {
    PackedDate a, b;
    bool equal, less, greater, lessOrEqual, greaterOrEqual;
};

// Dates compare by year, then month, then day. An empty date (day 0) ranks below every filled date
// and equals any other empty date, whatever its month and year.
TEST_F(DateTest, ComparisonIsFieldByFieldWithEmptyFirst)
{
    const PackedDate empty;
    const PackedDate emptyOtherYear = D(0, 5, 1999);
    const CompareCase cases[] = {
        {empty, D(1, 1, 2000), false, true, false, true, false},
        {D(1, 1, 2000), empty, false, false, true, false, true},
        {empty, emptyOtherYear, true, false, false, true, true},
        // A whole-number comparison of the four bytes would put the day first.
        {D(31, 1, 2024), D(1, 2, 2024), false, true, false, true, false},
        {D(1, 12, 2023), D(1, 1, 2024), false, true, false, true, false},
        {D(1, 1, -1), D(1, 1, 1), false, true, false, true, false},
        {D(5, 3, 2024), D(5, 3, 2024), true, false, false, true, true},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(Text(c.a) + " vs " + Text(c.b));
        EXPECT_EQ(PackedDate::Equal(c.a, c.b), c.equal);
        EXPECT_EQ(PackedDate::NotEqual(c.a, c.b), !c.equal);
        EXPECT_EQ(PackedDate::Less(c.a, c.b), c.less);
        EXPECT_EQ(PackedDate::Greater(c.a, c.b), c.greater);
        EXPECT_EQ(PackedDate::LessOrEqual(c.a, c.b), c.lessOrEqual);
        EXPECT_EQ(PackedDate::GreaterOrEqual(c.a, c.b), c.greaterOrEqual);
    }
}

// Year 0 counts as leap because it is divisible by 400, like 2000 and 2400. The day of year of 31
// December shows 365 or 366.
TEST_F(DateTest, LeapYearsAndCenturyRules)
{
    const struct {
        int year;
        bool leap;
    } cases[] = {{0, true}, {1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}, {2400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(IsLeapYear(static_cast<uint16_t>(c.year)), c.leap);
        EXPECT_EQ(DaysInMonth(2, c.year), c.leap ? 29 : 28);
        EXPECT_EQ(PackedDate::DayOfYear(D(31, 12, c.year)), c.leap ? 366 : 365);
    }
    EXPECT_EQ(DaysInMonth(4, 2024), 30);
    EXPECT_EQ(DaysInMonth(12, 2024), 31);
    // A month outside 1..12 has 0 days, which would also end the day loop in the four-century walk
    // at once.
    EXPECT_EQ(DaysInMonth(0, 2024), 0);
    EXPECT_EQ(DaysInMonth(13, 2024), 0);
}

// Day 1 is 1.1.0. Year 0 has 366 days, so 1.1.1 is day 367. A day of 31 in April carries into 1
// May, but month 13, day 32 or an empty date give 0. 29.2.2024 plus 365 days lands on 28.2.2025.
TEST_F(DateTest, DayNumbers)
{
    EXPECT_EQ(PackedDate::DayNumber(D(1, 1, 0)), 1);
    EXPECT_EQ(PackedDate::DayNumber(D(31, 12, 0)), 366);
    EXPECT_EQ(PackedDate::DayNumber(D(1, 1, 1)), 367);
    EXPECT_EQ(PackedDate::DayNumber(D(1, 1, 2024)), 739252);
    EXPECT_EQ(PackedDate::DayNumber(D(31, 4, 2024)), PackedDate::DayNumber(D(1, 5, 2024)));
    EXPECT_EQ(PackedDate::DayNumber(D(1, 13, 2024)), 0);
    EXPECT_EQ(PackedDate::DayNumber(D(32, 1, 2024)), 0);
    EXPECT_EQ(PackedDate::DayNumber(PackedDate()), 0);
    EXPECT_EQ(Text(PackedDate::FromDayNumber(PackedDate::DayNumber(D(29, 2, 2024)) + 365)), "28.2.2025");
    EXPECT_TRUE(PackedDate::FromDayNumber(0).IsEmpty());
    EXPECT_TRUE(PackedDate::FromDayNumber(-5).IsEmpty());
    EXPECT_EQ(Text(PackedDate::FromDayNumber(366)), "31.12.0");
    EXPECT_EQ(Text(PackedDate::FromDayNumber(367)), "1.1.1");
    // Beyond the last year a date can hold there is no date.
    EXPECT_TRUE(PackedDate::FromDayNumber(INT32_MAX).IsEmpty());
    // 32767 is the largest int16_t year, and INT32_MAX lies beyond its last day.
    const PackedDate last = PackedDate::FromDayNumber(PackedDate::DayNumber(D(31, 12, 32767)));
    EXPECT_TRUE(PackedDate::Equal(last, D(31, 12, 32767)));
    EXPECT_STREQ(PackedDate::ToText(6, last), "31.12.2767");  // four-digit styles keep the last four
}

// Every day from 1.1.1 through 31.12.2401 must have the next day number and convert back
// unchanged. ASSERT stops at the first gap instead of reporting every later day.
TEST_F(DateTest, EveryDayOfFourCenturiesFollowsItsPredecessor)
{
    PackedDate d = D(1, 1, 1);
    int32_t n = PackedDate::DayNumber(d);
    for (int year = 1; year <= 2401; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= DaysInMonth(month, year); ++day) {
                const PackedDate cur = D(day, month, year);
                const int32_t k = PackedDate::DayNumber(cur);
                ASSERT_EQ(k, n) << Text(cur);
                ASSERT_TRUE(PackedDate::Equal(PackedDate::FromDayNumber(k), cur)) << Text(cur);
                ++n;
            }
    EXPECT_EQ(Text(PackedDate::AddDays(D(28, 2, 2100), 1)), "1.3.2100");
    EXPECT_EQ(Text(PackedDate::SubDays(D(1, 3, 2000), 1)), "29.2.2000");
    // An empty date acts as day number 0, so adding 367 gives the same date as FromDayNumber(367).
    EXPECT_EQ(Text(PackedDate::AddDays(PackedDate(), 367)), "1.1.1");
}

// Weekdays run from 1 for Monday (1.1.2024) to 7 for Sunday (3.1.2021). In ISO weeks, week 1 holds
// the year's first Thursday, so 29.12.2025 falls in week 1 and 1.1.2021 in week 53 of the previous
// year.
TEST_F(DateTest, WeekdaysAndIsoWeeksAcrossTheYearEnd)
{
    const struct {
        PackedDate d;
        int weekday;
        int week;
    } cases[] = {
        {D(1, 1, 2024), 1, 1},    {D(29, 12, 2025), 1, 1}, {D(1, 1, 2021), 5, 53},   {D(3, 1, 2021), 7, 53},
        {D(4, 1, 2021), 1, 1},    {D(31, 12, 2024), 2, 1}, {D(28, 12, 2020), 1, 53}, {D(31, 12, 2026), 4, 53},
        {D(1, 1, 2027), 5, 53},   {D(4, 1, 2027), 1, 1},   {D(1, 1, 2023), 7, 52},   {D(2, 1, 2023), 1, 1},
        {D(31, 12, 2023), 7, 52}, {D(1, 1, 2016), 5, 53},  {D(5, 3, 2024), 2, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.d));
        EXPECT_EQ(PackedDate::Weekday(c.d), c.weekday);
        EXPECT_EQ(PackedDate::WeekNumber(c.d), c.week);
    }
    EXPECT_EQ(PackedDate::WeekNumber(PackedDate()), 0);
}

// The cases include both ends of the possible range, 22 March and 25 April.
TEST_F(DateTest, EasterForKnownYears)
{
    const struct {
        int year, day, month;
    } cases[] = {
        {1818, 22, 3}, {1886, 25, 4}, {1954, 18, 4}, {1981, 19, 4}, {2000, 23, 4}, {2008, 23, 3}, {2011, 24, 4},
        {2019, 21, 4}, {2024, 31, 3}, {2025, 20, 4}, {2038, 25, 4}, {2049, 18, 4}, {2076, 19, 4}, {2285, 22, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(Text(base::EasterSunday(static_cast<int16_t>(c.year))), Text(D(c.day, c.month, c.year)));
    }
}

// Holiday entries are numbered from 1, and 0 means no holiday. Easter 2008 was 23 March: going
// back 22 days reaches 1 March, 1 more reaches 29 February, and 29 more reach 31 January, 52 days
// in all.
TEST_F(DateTest, HolidayLookup)
{
    EXPECT_EQ(GetHolidayIndex(PackedDate()), 0);  // the very first lookup
    const struct {
        PackedDate d;
        int index;
    } cases[] = {
        {D(31, 1, 2008), 3},                                               // Easter 2008 - 52
        {D(21, 3, 2008), 8},                                               // Good Friday
        {D(1, 5, 2025), 10},   {D(18, 4, 2025), 8},  {D(29, 3, 2024), 8},  // another year: the table is rebuilt
        {D(20, 11, 2024), 18},                                             // the Wednesday from 16 to 22 November
        {D(21, 6, 2024), 34},  {D(22, 6, 2024), 35}, {D(11, 11, 2024), 52}, {D(12, 11, 2024), 0}, {D(31, 12, 2024), 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.d));
        EXPECT_EQ(GetHolidayIndex(c.d), c.index);
    }
    // selection[n-1] switches entry n. The expectation at 420 changes the array after it was
    // passed in, without calling SetHolidaySelection again, so the lookup must keep reading the
    // caller's array. That is why the selection is cleared before the array goes out of scope.
    uint8_t selection[58];
    std::memset(selection, 1, sizeof selection);
    selection[51] = 0;  // entry 52 left out: the next entry of that date is found
    base::SetHolidaySelection(selection);
    EXPECT_EQ(GetHolidayIndex(D(11, 11, 2024)), 53);
    selection[0] = 0;
    EXPECT_EQ(GetHolidayIndex(D(1, 1, 2024)), 0);
    base::SetHolidaySelection(nullptr);
    EXPECT_EQ(GetHolidayIndex(D(1, 1, 2024)), 1);

    // Entry 1 takes its name from language text 1512. Indices 0 and 59 lie outside the entries and
    // give empty text.
    base::LanguagePool_AddText(1512, "Neujahr");
    EXPECT_STREQ(GetHolidayName(1), "Neujahr");
    EXPECT_STREQ(GetHolidayName(0), "");
    EXPECT_STREQ(GetHolidayName(59), "");
}

TEST_F(DateTest, TodayComesFromTheClockUnlessOverridden)
{
    PackedDate today;
    PackedDate::SetToday(today);
    EXPECT_EQ(Text(today), "15.10.2025");
    base::SetTodayOverride(D(1, 2, 2003));
    PackedDate::SetToday(today);
    EXPECT_EQ(Text(today), "1.2.2003");
    base::SetTodayOverride(PackedDate());
    PackedDate::SetToday(today);
    EXPECT_EQ(Text(today), "15.10.2025");
}

// NextMonth keeps day 31 even in February and carries the year over at December. An empty date
// stays empty.
TEST_F(DateTest, MonthStepsAndMonthsAgo)
{
    PackedDate d = D(31, 1, 2024);
    PackedDate::NextMonth(d);
    EXPECT_EQ(d.day, 31);  // the day stays
    EXPECT_EQ(d.month, 2);
    d = D(15, 12, 2024);
    PackedDate::NextMonth(d);
    EXPECT_EQ(Text(d), "15.1.2025");
    PackedDate::PrevMonth(d);
    EXPECT_EQ(Text(d), "15.12.2024");
    PackedDate empty;
    PackedDate::NextMonth(empty);
    EXPECT_TRUE(empty.IsEmpty());

    // Today 15.10.2025.
    EXPECT_TRUE(PackedDate::IsMonthsAgo(D(14, 7, 2025), 3));
    // With today 15.10.2025, three months back is 15.7.2025, and only dates strictly before it
    // count. Zero months and an empty date give false.
    EXPECT_FALSE(PackedDate::IsMonthsAgo(D(15, 7, 2025), 3));
    EXPECT_TRUE(PackedDate::IsMonthsAgo(D(14, 12, 2024), 10));
    EXPECT_FALSE(PackedDate::IsMonthsAgo(D(15, 12, 2024), 10));
    EXPECT_FALSE(PackedDate::IsMonthsAgo(D(1, 1, 1990), 0));
    EXPECT_FALSE(PackedDate::IsMonthsAgo(PackedDate(), 3));
}

// kind decides which year is filled in when the text omits it.
struct ParseCase {
    const char* text;
    int kind;
    const char* expected;  // style 6; "" for empty
};

TEST_F(DateTest, ParsingShortAndPartialDates)
{
    // Today 15.10.2025.
    const ParseCase cases[] = {
        {"3.4", 1, "3.4.2026"},
        {"3.4", 0, "3.4.2025"},
        {"3.5", 1, "3.5.2025"},
        {"3.8", 2, "3.8.2026"},
        {"3.9", 2, "3.9.2025"},
        {"1.1.35", 0, "1.1.2035"},
        {"1.1.36", 0, "1.1.1936"},
        {"03 2024", 0, "1.3.2024"},
        {"2024 3", 0, "1.3.2024"},
        {"5 MAI 2024", 0, "5.5.2024"},
        {"5 mai 2024", 0, "5.5.2024"},
        {"5 May 2024", 0, "5.5.2024"},
        {"1. März 2024", 0, "1.3.2024"},
        {"24 dez", 0, "24.12.2025"},
        {"2 nov 99", 0, "2.11.1999"},
        {"31.2.2024", 0, "29.2.2024"},
        {"31.2.2023", 0, "28.2.2023"},
        {"31.4.2025", 0, "30.4.2025"},
        {"15", 0, "15.1.2025"},
        {"24122024", 0, "24.12.2024"},
        {"241224", 0, "24.12.2024"},
        {"24/12/2024", 0, "24.12.2024"},
        {"", 0, ""},
        {"40.13.2024", 0, "1.1.2024"},
        {"7.10.1", 0, "7.10.2001"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        PackedDate d = D(9, 9, 1999);
        PackedDate::Parse(c.text, d, static_cast<uint8_t>(c.kind));
        EXPECT_EQ(Text(d), c.expected);
    }
}

// 3969518400 / 86400 = 45943.5, noon again. The two-digit window follows today rather than a fixed
// century, so 3 maps to 2103.
TEST_F(DateTest, TwoDigitYearsNearTheCenturyEnd)
{
    SetClock(3969518400);  // 15.10.2095
    PackedDate d;
    PackedDate::Parse("1.1.3", d, 0);
    EXPECT_EQ(Text(d), "1.1.2103");
    PackedDate::Parse("1.1.50", d, 0);
    EXPECT_EQ(Text(d), "1.1.2050");
}

// The third argument caps the digits read, so "24122024" yields 24 and leaves pos at 2. Leading
// spaces are skipped. After "123." pos points at the '4', index 6. A letter gives 0 and leaves pos
// unmoved.
TEST_F(DateTest, NextDateNumberReadsTokens)
{
    int pos = 0;
    EXPECT_EQ(NextDateNumber("24122024", pos, 2), 24);
    EXPECT_EQ(pos, 2);
    pos = 0;
    EXPECT_EQ(NextDateNumber("  123.4", pos, 2), 123);  // a '.' lifts the limit
    EXPECT_EQ(pos, 6);                                  // on the next number
    pos = 0;
    EXPECT_EQ(NextDateNumber("MAI 5", pos, 2), 0);  // a letter stays
    EXPECT_EQ(pos, 0);
    pos = 0;
    EXPECT_EQ(NextDateNumber("99999999.", pos, 2), 65535);  // held, not wrapped
}

// An hour or minute out of range becomes 0 while the other fields are kept. Empty text leaves 0xFF
// and "?" leaves 0xFE in the seconds. "123456" is split into pairs.
TEST_F(DateTest, ParsingTimes)
{
    const struct {
        const char* text;
        uint8_t h, m, s;
    } cases[] = {
        {"25:61:10", 0, 0, 10}, {"", 0, 0, 0xFF},         {"?", 0, 0, 0xFE}, {"7.5", 7, 5, 0},
        {"123456", 12, 34, 56}, {"23:59:59", 23, 59, 59}, {"8", 8, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PackedTime t;
        PackedTime::Parse(c.text, t);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.m);
        EXPECT_EQ(t.second, c.s);
    }
    const struct {
        const char* text;
        uint8_t h, m;
    } hm[] = {{"100:30", 100, 30}, {"256:10", 0, 10}, {"8:60", 8, 0}, {"", 0, 0xFF}, {"?", 0, 0xFE}};
    for (const auto& c : hm) {
        SCOPED_TRACE(c.text);
        PackedTimeHM t;
        PackedTimeHM::Parse(c.text, t);
        EXPECT_EQ(t.hours, c.h);
        EXPECT_EQ(t.minutes, c.m);
    }
}

// Styles run from 0 to 13. Style 9 and style 10 take the month name from language text 41, added
// first. Only style 4 writes zeros for an empty date, and style 14 gives empty text.
TEST_F(DateTest, EveryDateStyle)
{
    base::LanguagePool_AddText(41, "März");
    const PackedDate d = D(5, 3, 2024);
    const char* expected[14] = {
        "050324",      "05032024",   "05.03.24",           "05.03.2024",   "05.03.2024", "5.3.24",   "5.3.2024",
        " 5-Mrz-2024", "5-Mrz-2024", " 5. März      2024", "5. März 2024", "2024-03-05", "20240305", "240305",
    };
    for (int style = 0; style < 14; ++style) {
        SCOPED_TRACE(style);
        EXPECT_STREQ(PackedDate::ToText(style, d), expected[style]);
        EXPECT_STREQ(PackedDate::ToText(style, PackedDate()), style == 4 ? "00.00.0000" : "");
    }
    EXPECT_STREQ(PackedDate::ToText(14, d), "");
    EXPECT_STREQ(PackedDate::ToText(8, D(24, 12, 2024)), "24-Dez-2024");
    EXPECT_STREQ(PackedDate::ToTextSlot(3, 13, D(1, 1, 2009)), "090101");
}

TEST_F(DateTest, EveryTimeStyle)
{
    const PackedTime one(1, 1, 1);
    const PackedTime t(13, 5, 9);
    const struct {
        int style;
        const char* one;
        const char* t;
    } cases[] = {
        {0, " 1 Stunde   1 Minute   1 Sekunde ", "13 Stunden  5 Minuten  9 Sekunden"},
        {1, "01:01:01", "13:05:09"},
        {2, " 1 Stunde   1 Minute ", "13 Stunden  5 Minuten"},
        {3, "01:01", "13:05"},
        {4, " 1 Uhr  1 Minute   1 Sekunde ", "13 Uhr  5 Minuten  9 Sekunden"},
        {5, " 1 Uhr  1 Minute ", "13 Uhr  5 Minuten"},
        {6, "1 Stunde  1 Minute  1 Sekunde ", "13 Stunden 5 Minuten 9 Sekunden"},
        {7, "1:1:1", "13:5:9"},
        {8, "1 Stunde  1 Minute ", "13 Stunden 5 Minuten"},
        {9, "1:1", "13:5"},
        {10, "1 Uhr 1 Minute  1 Sekunde ", "13 Uhr 5 Minuten 9 Sekunden"},
        {11, "1 Uhr 1 Minute ", "13 Uhr 5 Minuten"},
        {12, "010101", "130509"},
        {13, "0101", "1305"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_STREQ(PackedTime::ToText(c.style, one), c.one);
        EXPECT_STREQ(PackedTime::ToText(c.style, t), c.t);
        EXPECT_STREQ(PackedTime::ToText(c.style, PackedTime()), "");
        EXPECT_STREQ(PackedTime::ToText(c.style, PackedTime(0, 0, PackedTime::kUnknown)), "??:??");
    }
    EXPECT_STREQ(PackedTime::ToText(14, t), "");
    // Hour 100 does not fit the two-digit style 1 and shows as "##", while the unpadded style 7
    // prints it.
    EXPECT_STREQ(PackedTime::ToText(1, PackedTime(100, 5, 0)), "##:05:00");
    EXPECT_STREQ(PackedTime::ToText(7, PackedTime(100, 5, 0)), "100:5:0");

    CStr200 out("at ");
    PackedTime::ToShortText(out, t);
    EXPECT_STREQ(out.GetText(), "at 13:05");
    out.Clear();
    PackedTime::ToShortText(out, PackedTime());
    EXPECT_STREQ(out.GetText(), "");
    PackedTimeHM::ToText(out, PackedTimeHM(123, 5));
    PackedTimeHM::ToText(out, PackedTimeHM(0, PackedTimeHM::kUnknown));
    PackedTimeHM::ToText(out, PackedTimeHM(7, 30));
    PackedTimeHM::ToText(out, PackedTimeHM(7, PackedTimeHM::kEmpty));
    EXPECT_STREQ(out.GetText(), "##:05??:??07:30");
}

TEST_F(DateTest, SecondsAndDateTimeOrder)
{
    // 1*3600 + 2*60 + 3 = 3723. Empty and unknown times count as 0.
    EXPECT_EQ(PackedTime::ToSeconds(PackedTime(1, 2, 3)), 3723);
    EXPECT_EQ(PackedTime::ToSeconds(PackedTime()), 0);
    EXPECT_EQ(PackedTime::ToSeconds(PackedTime(5, 0, PackedTime::kUnknown)), 0);
    const PackedTime early(8, 0, 0), late(9, 0, 0);
    // The date decides first and the time only on the same day. Equal moments are not "before".
    EXPECT_TRUE(DateTimeBefore(D(1, 1, 2024), late, D(2, 1, 2024), early));
    EXPECT_TRUE(DateTimeBefore(D(1, 1, 2024), early, D(1, 1, 2024), late));
    EXPECT_FALSE(DateTimeBefore(D(1, 1, 2024), late, D(1, 1, 2024), early));
    EXPECT_FALSE(DateTimeBefore(D(1, 1, 2024), early, D(1, 1, 2024), early));
}

// Restoring the real hooks makes both the file time and today real. The program file's date must
// lie after 2020 and not after today.
TEST_F(DateTest, ProgramFileTimeIsTheTestProgramsDate)
{
    platform::ResetSystemHooks();
    PackedDate d;
    PackedTime t;
    GetProgramFileTime(d, t);
    PackedDate today;
    PackedDate::SetToday(today);
    EXPECT_TRUE(PackedDate::Greater(d, D(1, 1, 2020)));
    EXPECT_TRUE(PackedDate::LessOrEqual(d, today));
    EXPECT_FALSE(t.IsEmpty());
}

}  // namespace
