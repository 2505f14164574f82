// The date picker apart from its windows: texts, hit test, key machine, choices.
#include <cstdlib>
#include <string>

#include "base/language/language.h"
#include "dialogs/picker/datepicker.h"
#include "ui/app/virtual_keys.h"

namespace dialogs {

namespace {

// Counts months from year 0, so the difference of two indexes is their distance in months; March
// 2024 gives 2024 * 12 + 2 = 24290.
int MonthIndex(const PackedDate& d) { return d.year * 12 + (d.month - 1); }

// Index (Monday = 0) of the cell that holds the 1st of a month.
int FirstCell(const PackedDate& month) { return PackedDate::Weekday(PackedDate(1, month.month, month.year)) - 1; }

// In range mode while the end is being chosen this is a reference to the chosen end, otherwise to
// the chosen start; outside range mode choosingStart has no effect.
PackedDate& MovingDate(DatePickerState& s, bool choosingStart)
{
    return s.range && !choosingStart ? s.chosenEnd : s.chosenStart;
}

// Before a move: an empty start becomes today, an empty end (while it moves)
// the start.
void PrepareMove(DatePickerState& s, bool choosingStart)
{
    // A step applied to an empty date would have nothing to start from, so every key move and
    // wheel turn starts from a real date.
    if (s.chosenStart.IsEmpty())
        s.chosenStart = PackedDate::Today();
    if (s.range && !choosingStart && s.chosenEnd.IsEmpty())
        s.chosenEnd = s.chosenStart;
}

// A month step keeps the day, but never beyond the month's last day (31
// January one month on is 28 or 29 February, not an invalid 31 February).
void KeepInMonth(PackedDate& d)
{
    const int last = DaysInMonth(d.month, d.year);
    // A non-positive result from DaysInMonth leaves the day as it is.
    if (last > 0 && d.day > last)
        d.day = static_cast<uint8_t>(last);
}

}  // namespace

DatePickerState*& PickerState()
{
    // One pointer shared by every caller; it is returned by reference so the opening code can set
    // it and reset it to null.
    static DatePickerState* state = nullptr;
    return state;
}

void DatePickerDateText(CStr200& text, const PackedDate& date)
{
    // Cleared first, so an empty date leaves the text empty rather than keeping an older one.
    text.Clear();
    if (date.IsEmpty())
        return;
    text.Assign(PackedDate::ToText(3, date));
    text.Append(" ");
    // A non-zero holiday index means the date is a holiday.
    if (const int holiday = GetHolidayIndex(date))
        text.Append(GetHolidayName(holiday));
    else
        text.Append(GetLanguageText(72 + PackedDate::Weekday(date)));
    text.Append(" (KW ");
    text.Append(std::to_string(PackedDate::WeekNumber(date)).c_str());
    text.Append(")");
}

void DatePickerStayText(CStr200& text, const PackedDate& start, const PackedDate& end)
{
    text.Clear();
    if (start.IsEmpty() || end.IsEmpty())
        return;
    if (PackedDate::Equal(start, end)) {
        text.Assign("1 Tag");
        return;
    }
    if (PackedDate::Less(end, start)) {
        text.Assign("-");
        return;
    }
    // Equal dates were answered above, so nights is at least 1 here; the 3rd to the 5th gives 2
    // nights and "3 Tage (2 Nächte)".
    const int32_t nights = PackedDate::DayNumber(end) - PackedDate::DayNumber(start);
    const std::string s = std::to_string(nights + 1) + " Tage (" + std::to_string(nights) + " Nächte)";
    text.Assign(s.c_str());
}

PackedDate PickerMonthPlus(const PackedDate& month, int i)
{
    const int m = MonthIndex(month) + i;
    // Floor division, so negative indexes still give a month from 1 to 12: index -1 gives year -1
    // and month -1 + 12 + 1 = 12. For March 2024 plus 11, index 24301 gives year 2025 and month 2.
    const int year = m >= 0 ? m / 12 : (m - 11) / 12;
    return PackedDate(1, static_cast<uint8_t>(m - year * 12 + 1), static_cast<int16_t>(year));
}

PickerHit PickerHitTest(const DatePickerState& s, const PickerHeaderSpans& spans, int x, int y)
{
    PickerHit hit;
    // The grid starts below the header and the weekday row.
    const int top = s.headerHeight + s.cellHeight;  // below the weekday row
    // The limit of 12 keeps i inside the span arrays.
    for (int i = 0; i < s.monthsShown && i < 12; ++i) {
        const int x0 = i * s.monthWidth;
        if (x < x0 || x >= x0 + s.monthWidth)
            continue;
        const PackedDate month = PickerMonthPlus(s.firstMonth, i);
        const int first = FirstCell(month);
        const int days = DaysInMonth(month.month, month.year);
        // Rows the month's days occupy; a month of 31 days whose 1st is a Sunday (first = 6) gives
        // 36 / 7 + 1 = 6 rows.
        const int spanRows = (first + days - 1) / 7 + 1;
        // 1. The day grid.
        const int gridLeft = x0 + s.DayColumnsLeft();
        // A point at grid height right of the week column is answered here even when it misses a
        // day, so the header and week-column tests never see it.
        if (x >= gridLeft && y >= top) {
            const int col = (x - gridLeft) / s.cellWidth;
            const int row = (y - top) / s.cellHeight;
            const int cell = row * 7 + col;
            // Cells before the 1st and after the last day are blank; with first = 2 the 1st is in
            // cell 2.
            if (col < 7 && row < 6 && cell >= first && cell < first + days) {
                hit.hit = true;
                hit.start = PackedDate(static_cast<uint8_t>(cell - first + 1), month.month, month.year);
                const int l = gridLeft + col * s.cellWidth;
                const int t = top + row * s.cellHeight;
                hit.area = {l, t, l + s.cellWidth, t + s.cellHeight};
                return hit;
            }
            return hit;
        }
        // Outside range mode only single days can be chosen, so the header and the week column
        // give no hit.
        if (!s.range)
            return hit;
        // 2. The header: the month name or the year.
        if (spans.valid && y > 2 && y <= s.headerHeight - 3) {
            if (x >= spans.nameStart[i] && x < spans.nameEnd[i]) {
                hit.hit = true;
                hit.start = month;
                hit.end = PackedDate(static_cast<uint8_t>(days), month.month, month.year);
                hit.area = {spans.nameStart[i], 3, spans.nameEnd[i], s.headerHeight - 3};
                return hit;
            }
            if (x >= spans.yearStart[i] && x < spans.yearEnd[i]) {
                hit.hit = true;
                hit.start = PackedDate(1, 1, month.year);
                hit.end = PackedDate(31, 12, month.year);
                hit.area = {spans.yearStart[i], 3, spans.yearEnd[i], s.headerHeight - 3};
                return hit;
            }
        }
        // 3. The week-number column.
        if (x >= x0 + s.margin && x < x0 + s.margin + s.weekColumn && y >= top) {
            const int row = (y - top) / s.cellHeight;
            if (row >= spanRows)
                return hit;
            const PackedDate firstDay(1, month.month, month.year);
            const int32_t base = PackedDate::DayNumber(firstDay);
            int32_t monday;
            // Both branches equal base + 7 * row - first, the day number of the row's Monday; with
            // first = 2, row 1 gives the 6th of the month.
            if (row == 0)
                monday = base + (7 - first - 1) - 6;  // the Sunday of the row and the six days before
            else
                monday = base + (7 * row - first + 1) - 1;
            hit.hit = true;
            hit.start = PackedDate::FromDayNumber(monday);
            hit.end = PackedDate::FromDayNumber(monday + 6);
            const int t = top + row * s.cellHeight;
            // The area spans from the block's left edge to the first day column, covering the
            // margin and the gap.
            hit.area = {x0, t, x0 + s.DayColumnsLeft(), t + s.cellHeight};
            return hit;
        }
        // The point lies in this block but in no region; other blocks are not tried.
        return hit;
    }
    return hit;
}

void PickerFollow(DatePickerState& s, const PackedDate& date)
{
    if (date.IsEmpty())
        return;
    const int want = MonthIndex(date);
    // Moves one month per pass. With two months shown from March and a date in June, it passes
    // April and stops at May, showing May and June; going forward the date ends in the last shown
    // month, going back in the first.
    while (want >= MonthIndex(s.firstMonth) + s.monthsShown)
        s.firstMonth = PickerMonthPlus(s.firstMonth, 1);
    while (want < MonthIndex(s.firstMonth))
        s.firstMonth = PickerMonthPlus(s.firstMonth, -1);
}

void PickerUpdate(DatePickerState& s, bool choosingStart)
{
    if (s.range) {
        // Only two real dates swap, so an empty start or end keeps its place. The months then
        // follow the field being chosen, which after a swap holds the other date.
        if (!s.chosenStart.IsEmpty() && !s.chosenEnd.IsEmpty() && PackedDate::Greater(s.chosenStart, s.chosenEnd))
            std::swap(s.chosenStart, s.chosenEnd);
        PickerFollow(s, choosingStart ? s.chosenStart : s.chosenEnd);
    } else {
        PickerFollow(s, s.chosenStart);
    }
}

PickerKeyResult PickerConfirm(DatePickerState& s, bool& choosingStart)
{
    // In range mode the first confirm only moves on to the end; the confirmed flag is set only on
    // a confirm while the end is being chosen or outside range mode.
    if (s.range && choosingStart) {
        choosingStart = false;
        return PickerKeyResult::kSwitchedToEnd;
    }
    s.confirmed = 1;
    return PickerKeyResult::kConfirmed;
}

PickerKeyResult PickerKey(DatePickerState& s, bool& choosingStart, int vk)
{
    // Prepare, step, then reorder and follow: the step works on the reference into the state, so
    // the order matters for empty dates and for the swap.
    auto move = [&](auto step) {
        PrepareMove(s, choosingStart);
        PackedDate& d = MovingDate(s, choosingStart);
        step(d);
        PickerUpdate(s, choosingStart);
        return PickerKeyResult::kUpdated;
    };
    switch (vk) {
        case ui::VK_DOWN:
            return move([](PackedDate& d) { d = PackedDate::AddDays(d, 7); });
        case ui::VK_UP:
            return move([](PackedDate& d) { d = PackedDate::SubDays(d, 7); });
        case ui::VK_RIGHT:
            return move([](PackedDate& d) { d = PackedDate::AddDays(d, 1); });
        case ui::VK_LEFT:
            return move([](PackedDate& d) { d = PackedDate::SubDays(d, 1); });
        // Page keys step a month and then clamp the day to that month's length.
        case ui::VK_NEXT:
            return move([](PackedDate& d) {
                PackedDate::NextMonth(d);
                KeepInMonth(d);
            });
        case ui::VK_PRIOR:
            return move([](PackedDate& d) {
                PackedDate::PrevMonth(d);
                KeepInMonth(d);
            });
        case 'H':
            return move([](PackedDate& d) { d = PackedDate::Today(); });
        // Restores a given date without PrepareMove: the given end in range mode when there is
        // one, else the given start, whichever date is being chosen.
        case '0':
            if (s.range && !s.givenEnd.IsEmpty())
                s.chosenEnd = s.givenEnd;
            else if (!s.givenStart.IsEmpty())
                s.chosenStart = s.givenStart;
            else
                return PickerKeyResult::kNotHandled;
            PickerUpdate(s, choosingStart);
            return PickerKeyResult::kUpdated;
        case ui::VK_F4:
            return PickerKeyResult::kCancel;
        case ui::VK_DELETE:
            // Neither date is followed afterwards, so the shown months stay where they were.
            s.chosenStart = PackedDate();
            s.chosenEnd = PackedDate();
            if (s.range)
                choosingStart = true;
            return PickerKeyResult::kCleared;
        case ui::VK_F12:
            return PickerConfirm(s, choosingStart);
        default:
            return PickerKeyResult::kNotHandled;
    }
}

void PickerWheel(DatePickerState& s, bool choosingStart, int delta)
{
    PrepareMove(s, choosingStart);
    PackedDate& d = MovingDate(s, choosingStart);
    // A positive delta moves one day back.
    d = delta > 0 ? PackedDate::SubDays(d, 1) : PackedDate::AddDays(d, 1);
    PickerUpdate(s, choosingStart);
}

bool PickerChoose(DatePickerState& s, bool& choosingStart, const PickerHit& hit)
{
    if (!hit.hit)
        return false;
    if (!s.range) {
        s.chosenStart = hit.start;
        return true;
    }
    // A header or week hit sets the whole period at once and leaves choosingStart unchanged.
    if (!hit.end.IsEmpty()) {
        s.chosenStart = hit.start;
        s.chosenEnd = hit.end;
        return false;
    }
    if (choosingStart) {
        s.chosenStart = hit.start;
        choosingStart = false;
        return false;
    }
    // A day before the chosen start becomes the start and the old start the end: start on the 10th
    // and a click on the 5th give the 5th to the 10th.
    if (!s.chosenStart.IsEmpty() && PackedDate::Less(hit.start, s.chosenStart)) {
        s.chosenEnd = s.chosenStart;
        s.chosenStart = hit.start;
    } else {
        s.chosenEnd = hit.start;
    }
    return true;
}

PickerFrame PickerFrameOf(const DatePickerState& s, const PackedDate& day)
{
    PickerFrame f;
    const bool isStart = !s.chosenStart.IsEmpty() && PackedDate::Equal(day, s.chosenStart);
    const bool isEnd = !s.chosenEnd.IsEmpty() && PackedDate::Equal(day, s.chosenEnd);
    const bool between = s.range && !s.chosenStart.IsEmpty() && !s.chosenEnd.IsEmpty() &&
                         PackedDate::GreaterOrEqual(day, s.chosenStart) && PackedDate::LessOrEqual(day, s.chosenEnd);
    f.framed = isStart || isEnd || between;
    // Sides open only for a real period with the start strictly before the end; the start opens
    // right, the end left and the days between on both sides, so the frames join into one band.
    if (!f.framed || !s.range || s.chosenStart.IsEmpty() || s.chosenEnd.IsEmpty() ||
        !PackedDate::Less(s.chosenStart, s.chosenEnd))
        return f;
    f.openRight = !isEnd;
    f.openLeft = !isStart;
    return f;
}

COLORREF PickerFrameColour(COLORREF day)
{
    const int r = GetRValue(day), g = GetGValue(day), b = GetBValue(day);
    const int cr = 255 - r, cg = 255 - g, cb = 255 - b;
    // Sums |255 - 2c| over the channels. The day colour (255, 252, 228) gives 705, so its inverse
    // (0, 3, 27) is used; mid-grey (128, 128, 128) gives 3, and since its sum 384 is below 451 the
    // pen is white.
    const int distance = std::abs(cr - r) + std::abs(cg - g) + std::abs(cb - b);
    if (distance < 100)
        return r + g + b < 451 ? RGB(255, 255, 255) : RGB(0, 0, 0);
    return RGB(cr, cg, cb);
}

}  // namespace dialogs
