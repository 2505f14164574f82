/*
 * Implements the packed date and time values. Calendar arithmetic counts days from 1 January of
 * year 0, using DaysBeforeYear and the month-start table, and weekdays, ISO weeks, day shifts and
 * the inverse conversion all go through that day number. Today's date comes from an override in
 * the module state or from the platform clock. The same state caches one year's holiday table,
 * rebuilding it when a date of another year is looked up, and holds an optional entry selection.
 * Parsing upper-cases typed text and reads numbers through NextDateNumber, whose shared position
 * moves from day to month to year, while text output builds each string in a small fixed buffer
 * and then copies it into a number-text ring slot or appends it to a CStr200.
 */
#include "base/format/date.h"

#include <cstring>
#include <ctime>

#include "base/callcode/callcode.h"
#include "base/format/callcodes_values.h"
#include "base/format/numtext.h"
#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/strings/digits.h"
#include "platform/clock.h"
#include "platform/files/file.h"
#include "platform/files/filetime.h"
#include "platform/processes/sysinfo.h"

namespace {

// Days before the first of each month, indexed by month 1..12 with index 0 unused; row 1 is for
// leap years, e.g. kMonthStart[1][3] is 60 because January and a 29-day February come first.
constexpr int kMonthStart[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
// Entry count of the holiday table; the cached table, the text numbers, the selection flags and
// BuildHolidayTable's list all use this count and this order.
constexpr int kHolidays = 58;
// Largest year an int16_t year field holds; FromDayNumber and Parse keep results at or below it.
constexpr int16_t kMaxYear = 32767;

// Module-wide state: the today override (day 0 means off), the cached holiday table with the year
// it was built for, and a borrowed pointer to 58 selection flags.
struct DateState {
    PackedDate todayOverride;
    PackedDate holidays[kHolidays];
    int16_t holidayYear = 0;
    bool holidaysBuilt = false;
    const uint8_t* holidaySelection = nullptr;
};
DateState g_date;

using base::IsDigit;
bool IsUpperAZ(char c) { return c >= 'A' && c <= 'Z'; }
// Letters of an upper-cased text: A-Z and the accented capitals of the code page.
bool IsLetter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return IsUpperAZ(c) || (u >= 0xC0 && u <= 0xDE && u != 0xD7) || u == 0x8A || u == 0x8C || u == 0x8E;
}

// Days before 1 January of year y (y >= 1), so that 1.1.y is this + 1.
int32_t DaysBeforeYear(int32_t y)
{
    if (y < 1)
        return 0;
    // The trailing +1 counts year 0 as a leap year, and the divisions count the leap years 4..y-1;
    // e.g. y=1 gives 366 and y=2 gives 731.
    return 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + 1;
}

// Day 1 is 1.1.0, so 1.1.1 gives 1 + 0 + 366 = 367. Only the ranges of day and month are checked,
// so 31.2 yields the number of 3 March (2 March in a leap year).
int32_t DayNumberOf(int day, int month, int year)
{
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    return day + kMonthStart[IsLeapYear(static_cast<uint16_t>(year)) ? 1 : 0][month] + DaysBeforeYear(year);
}

// Fixed-size text being built for a ring buffer.
struct Out {
    char t[base::kNumberTextSize];
    int len = 0;
    void Char(char c)
    {
        // Characters past kNumberTextMax are dropped silently, so the text never grows beyond that
        // length.
        if (len < base::kNumberTextMax)
            t[len++] = c;
    }
    void Str(const char* s)
    {
        while (s && *s)
            Char(*s++);
    }
    // The last n digits of v; with a fill character first filled on the left to n.
    void Num(uint32_t v, int n, char fill)
    {
        // Digits are collected least significant first; twelve places hold every uint32_t, which
        // has at most ten digits.
        char d[12];
        int k = 0;
        do {
            d[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (fill)
            for (int i = k; i < n; ++i)
                Char(fill);
        // Only the lowest min(k, n) digits are written, most significant first: Num(2024, 2, '0')
        // writes "24" and Num(5, 2, '0') writes "05".
        for (int i = (k < n ? k : n) - 1; i >= 0; --i)
            Char(d[i]);
    }
    // All digits of v, no fill.
    void Plain(uint32_t v) { Num(v, 10, 0); }
    // Copies the text into the next buffer of the slot's ring and records its length there;
    // without a buffer the caller gets a static empty string instead.
    const char* Emit(int32_t slot)
    {
        char* buf = base::NextNumberTextBuffer(slot);
        if (!buf)
            return "";
        std::memcpy(buf, t, static_cast<size_t>(len));
        buf[len] = 0;
        base::SetLastNumberTextLength(slot, len);
        return buf;
    }
};

// Two characters of a time part: filled with `fill`, "##" beyond two digits; no
// fill (0) writes the number as it is.
void TimePart(Out& o, uint8_t v, char fill)
{
    if (!fill) {
        o.Plain(v);
    } else if (v > 99) {
        o.Str("##");
    } else {
        o.Num(v, 2, fill);
    }
}

}  // namespace

bool IsLeapYear(uint16_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int month, int year)
{
    static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && IsLeapYear(static_cast<uint16_t>(year)))
        return 29;
    return kDays[month];
}

bool PackedDate::Equal(const PackedDate& a, const PackedDate& b)
{
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && b.IsEmpty();
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Fields are compared one by one with the year signed, so negative years and out-of-range days
// still get a consistent order.
bool PackedDate::Less(const PackedDate& a, const PackedDate& b)
{
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && !b.IsEmpty();
    const int16_t ya = a.year, yb = b.year;
    if (ya != yb)
        return ya < yb;
    if (a.month != b.month)
        return a.month < b.month;
    return a.day < b.day;
}

void base::SetTodayOverride(const PackedDate& d) { g_date.todayOverride = d; }
PackedDate base::GetTodayOverride() { return g_date.todayOverride; }

void PackedDate::SetToday(PackedDate& d)
{
    // Any non-zero override day wins, whatever its month and year hold.
    if (g_date.todayOverride.day != 0) {
        d = g_date.todayOverride;
        return;
    }
    platform::SystemTime st;
    platform::GetLocalTime(st);
    d = PackedDate(static_cast<uint8_t>(st.day), static_cast<uint8_t>(st.month), static_cast<int16_t>(st.year));
}

void PackedTime::SetNow(PackedTime& t)
{
    platform::SystemTime st;
    platform::GetLocalTime(st);
    t = PackedTime(static_cast<uint8_t>(st.hour), static_cast<uint8_t>(st.minute), static_cast<uint8_t>(st.second));
}

int32_t PackedDate::DayNumber(const PackedDate& d) { return DayNumberOf(d.day, d.month, d.year); }

PackedDate PackedDate::FromDayNumber(int32_t n)
{
    // Numbers past 31.12.32767 cannot be stored in the int16_t year and give an empty date.
    if (n <= 0 || n > DayNumberOf(31, 12, kMaxYear))
        return PackedDate();
    int32_t y = 0;
    // Numbers 1..366 lie in year 0, where DaysBeforeYear is 0, so the day number itself is the day
    // of the year.
    if (n > 366) {
        // An estimate from the mean year, then corrected.
        y = static_cast<int32_t>((static_cast<int64_t>(n) - 367) * 400 / 146097) + 1;
        // 146097 days make 400 years; the estimate can be off, and the two loops settle on the y
        // with DaysBeforeYear(y) < n <= DaysBeforeYear(y + 1).
        while (y > 1 && DaysBeforeYear(y) >= n)
            --y;
        while (y < kMaxYear && DaysBeforeYear(y + 1) < n)
            ++y;
    }
    int32_t doy = n - DaysBeforeYear(y);
    const int leap = IsLeapYear(static_cast<uint16_t>(y)) ? 1 : 0;
    int m = 12;
    // Finds the last month starting before doy: for doy 60 in a leap year month 3 starts at 60, so
    // m stops at 2 and the day is 60 - 31 = 29, i.e. 29 February.
    while (m > 1 && kMonthStart[leap][m] >= doy)
        --m;
    return PackedDate(static_cast<uint8_t>(doy - kMonthStart[leap][m]), static_cast<uint8_t>(m),
                      static_cast<int16_t>(y));
}

int PackedDate::DayOfYear(const PackedDate& d)
{
    const int32_t n = DayNumber(d);
    if (n == 0)
        return 0;
    return n - DaysBeforeYear(d.year < 1 ? 0 : d.year);
}

// 1.1.1 (day number 367) is a Monday: (367 + 4) % 7 + 1 = 1.
int PackedDate::Weekday(const PackedDate& d) { return (DayNumber(d) + 4) % 7 + 1; }

int PackedDate::WeekNumber(const PackedDate& d)
{
    const int32_t n = DayNumber(d);
    if (n == 0)
        return 0;
    // The week belongs to the year of its Thursday.
    const PackedDate thursday = FromDayNumber(n - (Weekday(d) - 1) + 3);
    if (thursday.IsEmpty())
        return 0;
    // Example: 1.1.2021 is a Friday, so its Thursday is 31.12.2020, day 366 of a leap year, and
    // (366 - 1) / 7 + 1 gives week 53.
    return (DayOfYear(thursday) - 1) / 7 + 1;
}

namespace {

// A day number moved by n days; outside the 32-bit range the result is empty.
PackedDate MoveDays(const PackedDate& d, int64_t n)
{
    const int64_t v = static_cast<int64_t>(PackedDate::DayNumber(d)) + n;
    // Results below day 1 or beyond the largest day number come back empty from FromDayNumber; an
    // empty start date counts as day 0.
    return PackedDate::FromDayNumber(v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : static_cast<int32_t>(v));
}

}  // namespace

PackedDate PackedDate::AddDays(const PackedDate& d, int32_t n) { return MoveDays(d, n); }
PackedDate PackedDate::SubDays(const PackedDate& d, int32_t n) { return MoveDays(d, -static_cast<int64_t>(n)); }

void PackedDate::NextMonth(PackedDate& d)
{
    if (d.IsEmpty())
        return;
    if (d.month >= 12) {
        d.month = 1;
        d.year = static_cast<int16_t>(d.year + 1);
    } else {
        d.month = static_cast<uint8_t>(d.month + 1);
    }
}

void PackedDate::PrevMonth(PackedDate& d)
{
    if (d.IsEmpty())
        return;
    if (d.month <= 1) {
        d.month = 12;
        d.year = static_cast<int16_t>(d.year - 1);
    } else {
        d.month = static_cast<uint8_t>(d.month - 1);
    }
}

bool PackedDate::IsMonthsAgo(const PackedDate& d, int16_t n)
{
    if (d.IsEmpty() || n == 0)
        return false;
    PackedDate today;
    SetToday(today);
    // Months are counted as year * 12 + month - 1, so one subtraction steps across years:
    // 15.3.2024 with n = 2 gives 24288, i.e. month 1 of 2024, and the limit is 15.1.2024.
    const auto index = static_cast<uint16_t>(today.year * 12 + today.month - n - 1);
    // The limit keeps today's day even in a shorter month; Less compares fields, so no valid date
    // is needed.
    const PackedDate limit(today.day, static_cast<uint8_t>(index % 12 + 1), static_cast<int16_t>(index / 12));
    return Less(d, limit);
}

int32_t PackedTime::ToSeconds(const PackedTime& t)
{
    if (t.IsEmpty() || t.IsUnknown())
        return 0;
    return t.hour * 3600 + t.minute * 60 + t.second;
}

bool DateTimeBefore(const PackedDate& da, const PackedTime& ta, const PackedDate& db, const PackedTime& tb)
{
    const int32_t a = PackedDate::DayNumber(da), b = PackedDate::DayNumber(db);
    // Empty and unknown times count as second 0, so they order as midnight of their day.
    return a < b || (a == b && PackedTime::ToSeconds(ta) < PackedTime::ToSeconds(tb));
}

void GetProgramFileTime(PackedDate& date, PackedTime& time)
{
    // The defaults are set first so that each early return below leaves 1.1.1900 00:00:00.
    date = PackedDate(1, 1, 1900);
    time = PackedTime(0, 0, 0);
    const std::optional<std::string> path = platform::GetModuleFileName();
    if (!path) {
        // Only an unknown path shows error 815 with this function's call code; a file that cannot
        // be opened or read returns silently.
        ShowErrorNumber(815, base::kErrorKindError,
                        CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_GetProgramFileTime)));
        PackedDate::SetToday(date);
        PackedTime::SetNow(time);
        return;
    }
    const platform::FileHandle h =
        platform::CreateFile(*path, platform::kFileRead, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenExisting, platform::kAttrNormal);
    if (h == platform::kInvalidFileHandle)
        return;
    platform::FileTime written = 0, local = 0;
    const bool known = platform::GetFileTime(h, nullptr, nullptr, &written);
    // The handle is closed before the result is checked, so no path below leaves it open.
    platform::CloseFile(h);
    platform::SystemTime st;
    // The stored write time is turned into local time before it is split into calendar fields.
    if (!known || !platform::FileTimeToLocalFileTime(written, &local) || !platform::FileTimeToSystemTime(local, &st))
        return;
    date = PackedDate(static_cast<uint8_t>(st.day), static_cast<uint8_t>(st.month), static_cast<int16_t>(st.year));
    time = PackedTime(static_cast<uint8_t>(st.hour), static_cast<uint8_t>(st.minute),
                      static_cast<uint8_t>(st.second > 59 ? 59 : st.second));
}

// ---- Holidays ----

PackedDate base::EasterSunday(int16_t year)
{
    // The Gregorian computus: golden number, century corrections, epact and the
    // weekday step, with the exceptions of 26 and 25 April built in.
    if (year < 1)
        return PackedDate();
    const int y = year;
    const int a = y % 19;
    const int b = y / 100;
    const int c = y % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    // For 2024: a=10, b=20, h=4, l=5, m=0, so 123 / 31 gives month 3 and 123 % 31 + 1 gives day
    // 31, i.e. 31 March.
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return PackedDate(static_cast<uint8_t>(day), static_cast<uint8_t>(month), year);
}

namespace {

// The first date from `from` (day of month) on with the weekday wd (1 Monday).
PackedDate FirstWeekdayFrom(int16_t year, uint8_t month, uint8_t from, int wd)
{
    const PackedDate start(from, month, year);
    // Days forward to the wanted weekday, 0..6; e.g. a start on a Sunday (7) with wd 3 gives (3 -
    // 7 + 7) % 7 = 3 days.
    const int step = (wd - PackedDate::Weekday(start) + 7) % 7;
    return PackedDate::AddDays(start, step);
}

// Language text number of each holiday entry in table order; GetHolidayName reads entry n at n -
// 1, so this list has to follow BuildHolidayTable's order.
constexpr int kHolidayText[kHolidays] = {
    1512, 1513, 1514, 1515, 1516, 1517, 1518, 1519, 1520, 1521, 1522, 1523, 1524, 1525, 1526,
    1527, 1528, 1529, 1530, 1532, 1533, 1534, 1536, 1537, 1538, 1539, 1540, 1541, 1542, 1543,
    1544, 1545, 1546, 1547, 1548, 1549, 1550, 1551, 1552, 1553, 1554, 1569, 1555, 1556, 1557,
    1558, 1559, 1560, 1570, 1561, 1562, 1563, 1564, 1565, 1566, 1567, 1571, 1568,
};

}  // namespace

void base::BuildHolidayTable(int16_t year, PackedDate table[58])
{
    const PackedDate easter = base::EasterSunday(year);
    auto fixed = [year](int day, int month) {
        return PackedDate(static_cast<uint8_t>(day), static_cast<uint8_t>(month), year);
    };
    auto fromEaster = [&easter](int n) { return PackedDate::AddDays(easter, n); };
    // The position in this list plus one is the number GetHolidayIndex returns. Entries can share
    // a date (11 November appears three times), and the first selected match wins.
    const PackedDate t[kHolidays] = {
        fixed(1, 1),
        fixed(6, 1),
        fromEaster(-52),
        fromEaster(-48),
        fromEaster(-47),
        fromEaster(-46),
        fromEaster(-3),
        fromEaster(-2),
        fromEaster(1),
        fixed(1, 5),
        fromEaster(39),
        fromEaster(50),
        fromEaster(60),
        fixed(15, 8),
        fixed(3, 10),
        fixed(31, 10),
        fixed(1, 11),
        FirstWeekdayFrom(year, 11, 16, 3),
        fixed(24, 12),
        fixed(25, 12),
        fixed(26, 12),
        fixed(31, 12),
        fixed(2, 1),
        fixed(19, 3),
        fixed(25, 4),
        fixed(30, 4),
        fixed(3, 5),
        fixed(4, 5),
        fromEaster(26),
        fixed(8, 5),
        fixed(2, 6),
        fixed(5, 6),
        fixed(6, 6),
        FirstWeekdayFrom(year, 6, 19, 5),
        FirstWeekdayFrom(year, 6, 20, 6),
        fixed(22, 6),
        fixed(25, 6),
        fixed(5, 7),
        fixed(6, 7),
        fixed(14, 7),
        fixed(21, 7),
        fixed(25, 7),
        fixed(1, 8),
        fixed(5, 8),
        fixed(24, 9),
        fixed(18, 9),
        fixed(8, 10),
        fixed(10, 10),
        fixed(12, 10),
        fixed(26, 10),
        fixed(28, 10),
        fixed(11, 11),
        fixed(11, 11),
        fixed(11, 11),
        fixed(15, 11),
        fixed(17, 11),
        fixed(6, 12),
        fixed(8, 12),
    };
    for (int i = 0; i < kHolidays; ++i)
        table[i] = t[i];
}

int GetHolidayIndex(const PackedDate& d)
{
    // Years before 1 have no calendar of feasts here.
    if (d.IsEmpty() || d.year < 1)
        return 0;
    // Only one year is cached, so lookups that alternate between years rebuild the table every
    // time.
    if (!g_date.holidaysBuilt || g_date.holidayYear != d.year) {
        base::BuildHolidayTable(d.year, g_date.holidays);
        g_date.holidayYear = d.year;
        g_date.holidaysBuilt = true;
    }
    for (int i = 0; i < kHolidays; ++i) {
        // A zero flag hides its entry. The array is read on every call, so it must hold 58 bytes
        // and stay alive while it is set.
        if (g_date.holidaySelection && !g_date.holidaySelection[i])
            continue;
        if (PackedDate::Equal(g_date.holidays[i], d))
            return i + 1;
    }
    return 0;
}

const char* GetHolidayName(int n)
{
    if (n < 1 || n > kHolidays)
        return "";
    return GetLanguageText(kHolidayText[n - 1]);
}

void base::SetHolidaySelection(const uint8_t* flags58) { g_date.holidaySelection = flags58; }

// Clears the override, the cached holiday table and the selection pointer together.
void base::ResetDateState() { g_date = DateState{}; }

// ---- Parsing ----

uint16_t NextDateNumber(const char* text, int& pos, int maxDigits)
{
    // Skips everything that is neither a digit nor A-Z, so punctuation, spaces and lower-case
    // letters all act as separators.
    auto skip = [text, &pos] {
        while (text[pos] && !IsDigit(text[pos]) && !IsUpperAZ(text[pos]))
            ++pos;
    };
    // A '.' anywhere in the rest lifts the digit limit: "010124" reads as 01, 01, 24 with limits
    // 2, 2, 4, while "1.1.2024" reads 2024 whole.
    const bool unlimited = std::strchr(text + pos, '.') != nullptr;
    skip();
    // A letter stops the reader without moving it, so the caller can look for a month word there.
    if (IsUpperAZ(text[pos]))
        return 0;
    uint32_t v = 0;
    int n = 0;
    while (IsDigit(text[pos]) && (unlimited || n < maxDigits)) {
        v = v * 10 + static_cast<uint32_t>(text[pos] - '0');
        if (v > 0xFFFF)
            v = 0xFFFF;  // a run of digits saturates instead of wrapping round
        ++pos;
        ++n;
    }
    skip();
    return static_cast<uint16_t>(v);
}

void PackedDate::Parse(const char* text, PackedDate& out, uint8_t kind)
{
    // At most 200 characters are copied and upper-cased, so month words and letters are matched in
    // capitals.
    CStr200 s;
    s.AssignN(text ? text : "", 200);
    s.MakeUpperLocale();
    if (s.IsEmpty()) {
        out = PackedDate();
        return;
    }
    const char* t = s.GetText();
    PackedDate today;
    SetToday(today);
    const int y0 = today.year;
    const int m0 = today.month;
    int day = 1, month = 1, year = y0;

    // The short form: month and four-digit year, and nothing else.
    int groups = 0, values[3] = {}, digits[3] = {};
    bool letters = false;
    // Counts digit groups and notes any letter; a value stops growing once it reaches 100000,
    // which still tells a four-digit year apart.
    for (int i = 0; t[i];) {
        if (IsDigit(t[i])) {
            uint32_t v = 0;
            int n = 0;
            while (IsDigit(t[i])) {
                if (v < 100000)
                    v = v * 10 + static_cast<uint32_t>(t[i] - '0');
                ++n;
                ++i;
            }
            if (groups < 3) {
                values[groups] = static_cast<int>(v);
                digits[groups] = n;
            }
            ++groups;
        } else {
            if (IsLetter(t[i]))
                letters = true;
            ++i;
        }
    }
    // Either order is accepted: "3/2024" and "2024-03" both give 1.3.2024.
    if (groups == 2 && !letters) {
        for (int k = 0; k < 2; ++k) {
            const int m = k, y = 1 - k;
            if (digits[m] <= 2 && values[m] >= 1 && values[m] <= 12 && digits[y] == 4 && values[y] >= 1800 &&
                values[y] <= 2100) {
                out = PackedDate(1, static_cast<uint8_t>(values[m]), static_cast<int16_t>(values[y]));
                return;
            }
        }
    }

    int pos = 0;
    const int d = NextDateNumber(t, pos, 2);
    // A first number outside 1..31, or a leading letter (read as 0), keeps day 1.
    if (d >= 1 && d <= 31)
        day = d;
    int m = NextDateNumber(t, pos, 2);
    static constexpr struct {
        const char* prefix;
        int month;
    } kMonthWords[] = {{"JAN", 1}, {"FEB", 2}, {"M", 3},  {"APR", 4}, {"MAI", 5}, {"JUN", 6}, {"JUL", 7},
                       {"AUG", 8}, {"SEP", 9}, {"O", 10}, {"NO", 11}, {"DE", 12}, {"MAY", 5}};
    // Every prefix is tried and the last match wins, so "MAI" and "MAY" first match "M" (3) and
    // are then set to 5; the order matters when words are added.
    for (const auto& w : kMonthWords)
        if (std::strncmp(t + pos, w.prefix, std::strlen(w.prefix)) == 0)
            m = w.month;
    // The rest of the month word, accented capitals included, is passed over before the year is
    // read.
    while (IsLetter(t[pos]))
        ++pos;
    if (m >= 1 && m <= 12)
        month = m;
    // Text left after the month holds the year. Without it, kind decides between this year and
    // next, e.g. kind 1 in July (m0 = 7) sends month 1 into next year because 1 <= 7 - 6.
    if (t[pos]) {
        year = NextDateNumber(t, pos, 4);
    } else if (kind == 1) {
        if (m0 > 6 && month <= m0 - 6)
            year = y0 + 1;
    } else if (kind == 2) {
        if (m0 > 2 && month <= m0 - 2)
            year = y0 + 1;
    }
    // Two-digit years go to today's century unless they lie more than ten years ahead: in 2024 (q
    // = 24), 30 gives 2030 and 50 gives 1950; late in a century (q > 90), years 0..9 move to the
    // next century.
    if (year >= 0 && year <= 99) {
        int k = y0 / 100;
        const int q = y0 % 100;
        if (year < 10 && q > 90)
            ++k;
        year = year <= q + 10 ? k * 100 + year : (k - 1) * 100 + year;
    }
    if (year > kMaxYear)
        year = kMaxYear;
    // The day is pulled into the month, so 31.2.2023 becomes 28.2.2023.
    const int last = DaysInMonth(month, year);
    if (day > last)
        day = last;
    out = PackedDate(static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year));
}

void PackedTime::Parse(const char* text, PackedTime& out)
{
    if (!text || !*text) {
        out = PackedTime(0, 0, kEmpty);
        return;
    }
    if (*text == '?') {
        out = PackedTime(0, 0, kUnknown);
        return;
    }
    int pos = 0;
    // Without a '.' in the text each part takes at most two digits, so "143005" reads as 14:30:05;
    // a part out of range becomes 0 below.
    int h = NextDateNumber(text, pos, 2);
    int m = NextDateNumber(text, pos, 2);
    int s = NextDateNumber(text, pos, 2);
    if (h >= 24)
        h = 0;
    if (m >= 60)
        m = 0;
    if (s >= 60)
        s = 0;
    out = PackedTime(static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s));
}

void PackedTimeHM::Parse(const char* text, PackedTimeHM& out)
{
    if (!text || !*text) {
        out = PackedTimeHM(0, kEmpty);
        return;
    }
    if (*text == '?') {
        out = PackedTimeHM(0, kUnknown);
        return;
    }
    int pos = 0;
    // Hours may take three digits so that durations up to 255 hours can be typed.
    int h = NextDateNumber(text, pos, 3);
    int m = NextDateNumber(text, pos, 2);
    if (h > 255)
        h = 0;
    if (m >= 60)
        m = 0;
    out = PackedTimeHM(static_cast<uint8_t>(h), static_cast<uint8_t>(m));
}

// ---- Texts ----

const char* PackedDate::ToTextSlot(int32_t slot, int style, const PackedDate& d)
{
    Out o;
    const uint32_t day = d.day, month = d.month;
    const int16_t y = d.year;
    // A negative year is written by its magnitude's digits after a '-'.
    auto year = [&o, y](int n, char fill) {
        if (y < 0)
            o.Char('-');
        o.Num(static_cast<uint32_t>(y < 0 ? -y : y), n, fill);
    };
    // Style 4 is the only style that writes a text for an empty date.
    if (style == 4 && d.IsEmpty()) {
        o.Str("00.00.0000");
        return o.Emit(slot);
    }
    if (d.IsEmpty() || style < 0 || style > 13)
        return o.Emit(slot);
    static constexpr char kShortMonths[] = "JanFebMrzAprMaiJunJulAugSepOktNovDez";
    // For 5.3.2024: 0 "050324", 1 "05032024", 2 "05.03.24", 3 and 4 "05.03.2024", 5 "5.3.24", 6
    // "5.3.2024", 7 " 5-Mrz-2024", 8 "5-Mrz-2024", 11 "2024-03-05", 12 "20240305", 13 "240305".
    switch (style) {
        case 0:
        case 1:
            o.Num(day, 2, '0');
            o.Num(month, 2, '0');
            year(style == 0 ? 2 : 4, '0');
            break;
        case 2:
        case 3:
        case 4:
            o.Num(day, 2, '0');
            o.Char('.');
            o.Num(month, 2, '0');
            o.Char('.');
            year(style == 2 ? 2 : 4, '0');
            break;
        case 5:
        case 6:
            o.Plain(day);
            o.Char('.');
            o.Plain(month);
            o.Char('.');
            // Without fill, Num still keeps only the last two digits, so 2005 is written "05".
            year(style == 5 ? 2 : 4, 0);
            break;
        case 7:
        case 8:
            if (style == 7)
                o.Num(day, 2, ' ');
            else
                o.Plain(day);
            o.Char('-');
            if (month >= 1 && month <= 12)
                for (int i = 0; i < 3; ++i)
                    o.Char(kShortMonths[(month - 1) * 3 + i]);
            else
                o.Str("???");
            o.Char('-');
            year(4, '0');
            break;
        case 9:
        case 10:
            if (style == 9)
                o.Num(day, 2, ' ');
            else
                o.Plain(day);
            o.Str(". ");
            if (month >= 1 && month <= 12)
                o.Str(GetLanguageText(38 + static_cast<int>(month)));
            // Style 9 pads the day and month name to 13 characters so the years line up in
            // columns.
            if (style == 9)
                while (o.len < 13)
                    o.Char(' ');
            o.Char(' ');
            year(4, '0');
            break;
        case 11:
            year(4, '0');
            o.Char('-');
            o.Num(month, 2, '0');
            o.Char('-');
            o.Num(day, 2, '0');
            break;
        case 12:
            year(4, '0');
            o.Num(month, 2, '0');
            o.Num(day, 2, '0');
            break;
        case 13:
            // The extra + 100 keeps the two-digit year non-negative for negative years.
            o.Num(static_cast<uint32_t>((y % 100 + 100) % 100), 2, '0');
            o.Num(month, 2, '0');
            o.Num(day, 2, '0');
            break;
    }
    return o.Emit(slot);
}

const char* PackedTime::ToTextSlot(int32_t slot, int style, const PackedTime& t)
{
    Out o;
    if (t.IsEmpty() || style < 0 || style > 13)
        return o.Emit(slot);
    if (t.IsUnknown()) {
        o.Str("??:??");
        return o.Emit(slot);
    }
    // Styles 6..11 repeat 0..5 without fill.
    const bool noFill = style >= 6 && style <= 11;
    const int base = noFill ? style - 6 : style;
    const bool words = base == 0 || base == 2 || base == 4 || base == 5;
    // Word styles fill with spaces, colon styles with '0'; e.g. 8:05:09 gives "08:05:09" in style
    // 1, "8:5:9" in style 7 and " 8 Stunden  5 Minuten  9 Sekunden" in style 0.
    const char fill = noFill ? 0 : words ? ' ' : '0';
    switch (base) {
        case 0:
        case 2:
        case 4:
        case 5:
            TimePart(o, t.hour, fill);
            if (base >= 4)
                o.Str(" Uhr ");
            else
                o.Str(t.hour == 1 ? " Stunde  " : " Stunden ");
            TimePart(o, t.minute, fill);
            o.Str(t.minute == 1 ? " Minute " : " Minuten");
            if (base == 0 || base == 4) {
                o.Char(' ');
                TimePart(o, t.second, fill);
                o.Str(t.second == 1 ? " Sekunde " : " Sekunden");
            }
            break;
        case 1:
        case 3:
            TimePart(o, t.hour, fill);
            o.Char(':');
            TimePart(o, t.minute, fill);
            if (base == 1) {
                o.Char(':');
                TimePart(o, t.second, fill);
            }
            break;
        // Styles 12 and 13 always fill with '0' and use no separators: "080509" and "0805".
        case 12:
        case 13:
            TimePart(o, t.hour, '0');
            TimePart(o, t.minute, '0');
            if (base == 12)
                TimePart(o, t.second, '0');
            break;
    }
    return o.Emit(slot);
}

namespace {

void AppendHourMinute(CStr200& out, uint8_t h, uint8_t m)
{
    Out o;
    TimePart(o, h, '0');
    o.Char(':');
    TimePart(o, m, '0');
    // Terminated in place because this text is appended to out, not emitted into a ring buffer.
    o.t[o.len] = 0;
    out.Append(o.t);
}

}  // namespace

void PackedTime::ToShortText(CStr200& out, const PackedTime& t)
{
    if (t.IsEmpty())
        return;
    if (t.IsUnknown()) {
        out.Append("??:??");
        return;
    }
    AppendHourMinute(out, t.hour, t.minute);
}

void PackedTimeHM::ToText(CStr200& out, const PackedTimeHM& t)
{
    if (t.minutes == kEmpty)
        return;
    if (t.minutes == kUnknown) {
        out.Append("??:??");
        return;
    }
    // Hours above 99, possible in a duration, are written as "##", e.g. 120:30 gives "##:30".
    AppendHourMinute(out, t.hours, t.minutes);
}
