// Dates and times: the packed values stored in records, their arithmetic
// (leap years, day numbers, weekdays, ISO weeks, month steps), today's date, the
// holiday table built per year around Easter, parsing of typed dates and times,
// and the fourteen text styles.
//
// Texts are written into the number-text rings (numtext.h): a returned pointer
// stays valid until 16 further texts were made in the same slot.
//
// The packed records lie in files as they are: access their fields by value
// (copy them out, assign them in), never by a reference to a member.
#pragma once

#include <cstdint>

#include "base/strings/cstr.h"

// 4 bytes: year (signed 16-bit), month 1..12, day 1..31; day 0 marks an empty
// date. Read as a little-endian 32-bit value: day << 24 | month << 16 | year.
#pragma pack(push, 1)
struct PackedDate {
    int16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;

    PackedDate() = default;
    PackedDate(uint8_t day_, uint8_t month_, int16_t year_) : year(year_), month(month_), day(day_) {}

    bool IsEmpty() const { return day == 0; }
    // The 32-bit value of the four bytes.
    uint32_t Raw() const
    {
        return static_cast<uint32_t>(day) << 24 | static_cast<uint32_t>(month) << 16 | static_cast<uint16_t>(year);
    }
    static PackedDate FromRaw(uint32_t v)
    {
        return PackedDate(static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                          static_cast<int16_t>(v & 0xFFFF));
    }
    static void Assign(PackedDate& to, const PackedDate& from) { to = from; }

    // Comparison year, then month, then day; an empty date lies before every
    // other date and equals every empty date.
    static bool Equal(const PackedDate& a, const PackedDate& b);
    static bool NotEqual(const PackedDate& a, const PackedDate& b) { return !Equal(a, b); }
    static bool Less(const PackedDate& a, const PackedDate& b);
    static bool Greater(const PackedDate& a, const PackedDate& b) { return Less(b, a); }
    static bool LessOrEqual(const PackedDate& a, const PackedDate& b) { return !Less(b, a); }
    static bool GreaterOrEqual(const PackedDate& a, const PackedDate& b) { return !Less(a, b); }

    // The today override when set, else the local date of the platform clock.
    static void SetToday(PackedDate& d);
    static PackedDate Today()
    {
        PackedDate d;
        SetToday(d);
        return d;
    }
    // Day 1 is 1 January of year 0 (a leap year); 0 for an invalid date. The day
    // is checked against 1..31 only, not against the month.
    static int32_t DayNumber(const PackedDate& d);
    // The inverse; empty for n <= 0 and for days after 31.12.32767.
    static PackedDate FromDayNumber(int32_t n);
    static int DayOfYear(const PackedDate& d);   // 1..366, 0 when empty or invalid
    static int Weekday(const PackedDate& d);     // 1 Monday .. 7 Sunday
    static int WeekNumber(const PackedDate& d);  // ISO 8601 week, 0 when empty or invalid
    static PackedDate AddDays(const PackedDate& d, int32_t n);
    static PackedDate SubDays(const PackedDate& d, int32_t n);
    // One month on (back); the day stays, also where the month is shorter.
    static void NextMonth(PackedDate& d);
    static void PrevMonth(PackedDate& d);
    // d lies before the date n months before today (same day of month).
    static bool IsMonthsAgo(const PackedDate& d, int16_t n);

    // Typed dates: numbers in any common order, month names, two-digit years.
    // kind 0: a missing year is this year; 1: next year for a month at least six
    // months back; 2: next year for a month at least two months back.
    static void Parse(const char* text, PackedDate& out, uint8_t kind);

    // Styles 0..13 (see date.cpp); an empty date gives "" (style 4:
    // "00.00.0000"), as does a style above 13.
    static const char* ToTextSlot(int32_t slot, int style, const PackedDate& d);
    static const char* ToText(int style, const PackedDate& d) { return ToTextSlot(0, style, d); }
};
static_assert(sizeof(PackedDate) == 4);

// 3 bytes: hour, minute, second; a second byte of 0xFF marks an empty time and
// 0xFE an unknown one.
struct PackedTime {
    static constexpr uint8_t kEmpty = 0xFF;
    static constexpr uint8_t kUnknown = 0xFE;

    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = kEmpty;

    PackedTime() = default;
    PackedTime(uint8_t h, uint8_t m, uint8_t s) : hour(h), minute(m), second(s) {}

    bool IsEmpty() const { return second == kEmpty; }
    bool IsUnknown() const { return second == kUnknown; }
    uint32_t Raw() const
    {
        return static_cast<uint32_t>(hour) | static_cast<uint32_t>(minute) << 8 | static_cast<uint32_t>(second) << 16;
    }
    static void Assign(PackedTime& to, const PackedTime& from) { to = from; }

    static void SetNow(PackedTime& t);
    static int32_t ToSeconds(const PackedTime& t);  // 0 for an empty or unknown time
    // '' empty, '?...' unknown, else hour, minute, second; impossible parts are 0.
    static void Parse(const char* text, PackedTime& out);
    static const char* ToTextSlot(int32_t slot, int style, const PackedTime& t);
    static const char* ToText(int style, const PackedTime& t) { return ToTextSlot(0, style, t); }
    // Appends 'hh:mm'.
    static void ToShortText(CStr200& out, const PackedTime& t);
};
static_assert(sizeof(PackedTime) == 3);

// 2 bytes: hours 0..255 (a duration or a time of day), minutes; a minute byte of
// 0xFF marks empty, 0xFE unknown.
struct PackedTimeHM {
    static constexpr uint8_t kEmpty = 0xFF;
    static constexpr uint8_t kUnknown = 0xFE;

    uint8_t hours = 0;
    uint8_t minutes = kEmpty;

    PackedTimeHM() = default;
    PackedTimeHM(uint8_t h, uint8_t m) : hours(h), minutes(m) {}

    static void Parse(const char* text, PackedTimeHM& out);
    // Appends 'hh:mm'.
    static void ToText(CStr200& out, const PackedTimeHM& t);
};
static_assert(sizeof(PackedTimeHM) == 2);
#pragma pack(pop)

bool IsLeapYear(uint16_t year);
int DaysInMonth(int month, int year);  // 0 for a month outside 1..12

// a lies before b (day number, then seconds of the day).
bool DateTimeBefore(const PackedDate& da, const PackedTime& ta, const PackedDate& db, const PackedTime& tb);

// The last-change date and time of the running program's file. 1.1.1900
// 00:00:00 when the file cannot be looked at; today and now after an error box
// when the program's path is unknown.
void GetProgramFileTime(PackedDate& date, PackedTime& time);

namespace base {

// The today override: while its day is non-zero it is today's date. An empty
// date switches it off.
void SetTodayOverride(const PackedDate& d);
PackedDate GetTodayOverride();

}  // namespace base

// Holidays and feast days 1..58 of a date's year (0: none). With a selection set
// (58 flag bytes), only entries with a non-zero flag are found.
int GetHolidayIndex(const PackedDate& d);
const char* GetHolidayName(int n);

namespace base {

void SetHolidaySelection(const uint8_t* flags58);
// Easter Sunday of a Gregorian year.
PackedDate EasterSunday(int16_t year);
// The holiday table of a year, entries 1..58 in table[0..57].
void BuildHolidayTable(int16_t year, PackedDate table[58]);

}  // namespace base

// The number reader of the date and time parsers: passes over separators,
// reads digits (at most maxDigits unless a '.' follows somewhere), passes over
// the separators after it. A letter at the position gives 0 and stays.
uint16_t NextDateNumber(const char* text, int& pos, int maxDigits);

namespace base {

// Puts the module's process-wide state back to its start (tests).
void ResetDateState();

}  // namespace base
