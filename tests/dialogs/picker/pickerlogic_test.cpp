// The date picker apart from its windows: the texts, the hit test, the key
// machine, the wheel, the choices by the mouse and the selection frames.
#include <gtest/gtest.h>

#include <string>

#include "base/format/date.h"
#include "base/language/language.h"
#include "dialogs/picker/datepicker.h"
#include "picker_support.h"
#include "ui/app/virtual_keys.h"

using namespace dialogs;

namespace {

using pickertest::D;
using pickertest::Str;

// Fixes today at 15 June 2026, so the 'H' key and a key on an empty start land on known days. It
// adds only the weekday texts 75 and 77, which the date-text test expects as Mittwoch and Freitag.
// The destructor sets the override back to an empty date and resets the pool, as the other picker
// fixture does, so neither carries into later tests.
class PickerLogicTest : public ::testing::Test {
protected:
    PickerLogicTest()
    {
        base::SetTodayOverride(D(15, 6, 2026));
        base::LanguagePool_AddText(75, "Mittwoch");
        base::LanguagePool_AddText(77, "Freitag");
    }
    ~PickerLogicTest() override
    {
        base::SetTodayOverride(PackedDate());
        base::LanguagePool_Reset();
    }

    // A picker on January 2026 (January and February shown).
    DatePickerState State(bool range)
    {
        // Only range and firstMonth are set here. monthWidth, headerHeight and cellHeight keep
        // their defaults, and the hit test derives its grid origin 51 and first week row 81 from
        // them.
        DatePickerState s;
        s.range = range ? 1 : 0;
        s.firstMonth = D(1, 1, 2026);
        return s;
    }
    // Header spans as a paint would leave them: the name at 100..160, the year
    // at 170..210 of each month.
    PickerHeaderSpans Spans(const DatePickerState& s)
    {
        PickerHeaderSpans h;
        // valid must be true for the header to be hit at all; the last check of the hit test
        // passes default spans and gets no hit at x 120, y 20. Each band is shifted by monthWidth
        // for the second block, so February's name lies at monthWidth+100..monthWidth+160.
        h.valid = true;
        for (int i = 0; i < 2; ++i) {
            h.nameStart[i] = i * s.monthWidth + 100;
            h.nameEnd[i] = i * s.monthWidth + 160;
            h.yearStart[i] = i * s.monthWidth + 170;
            h.yearEnd[i] = i * s.monthWidth + 210;
        }
        return h;
    }
};

// The stay counts days inclusively and nights as one less. 1 to 3 March gives 3 days and 2 nights.
// 28 February to 1 March 2024 also gives 3, because 29 February lies between. A single day has no
// nights part. A reversed pair gives "-", and either date empty gives an empty text.
TEST_F(PickerLogicTest, StayTexts)
{
    // The expected texts are split after the \xE4 escape because a hex escape swallows every
    // following hex digit, and the c of the next letter would join it.
    struct Case {
        PackedDate start, end;
        const char* text;
    } cases[] = {
        {D(1, 3, 2026), D(1, 3, 2026), "1 Tag"},
        {D(1, 3, 2026), D(3, 3, 2026),
         "3 Tage (2 N\xE4"
         "chte)"},
        {D(28, 2, 2024), D(1, 3, 2024),
         "3 Tage (2 N\xE4"
         "chte)"},  // over a leap day
        {D(31, 12, 2025), D(1, 1, 2026),
         "2 Tage (1 N\xE4"
         "chte)"},
        {D(3, 3, 2026), D(1, 3, 2026), "-"},
        {PackedDate(), D(1, 3, 2026), ""},
        {D(1, 3, 2026), PackedDate(), ""},
    };
    for (const Case& c : cases) {
        CStr200 t;
        // The buffer starts as "old" so the cases expecting "" prove the text is replaced, not
        // appended to.
        t.Assign("old");
        DatePickerStayText(t, c.start, c.end);
        EXPECT_STREQ(t.GetText(), c.text) << Str(c.start) << " " << Str(c.end);
    }
}

// 28 January 2026 reads as the date in format 3, the weekday and its calendar week 5. For 25
// December 2026, a Friday, the test only checks that Freitag is absent and that week 52 is named.
// An empty date gives an empty text.
TEST_F(PickerLogicTest, DateTextsNameTheWeekdayOrTheHolidayAndTheWeek)
{
    CStr200 t;
    DatePickerDateText(t, D(28, 1, 2026));
    EXPECT_EQ(std::string(t.GetText()), std::string(PackedDate::ToText(3, D(28, 1, 2026))) + " Mittwoch (KW 5)");
    DatePickerDateText(t, D(25, 12, 2026));
    const std::string christmas = t.GetText();
    EXPECT_EQ(christmas.find("Freitag"), std::string::npos) << christmas;
    EXPECT_NE(christmas.find("(KW 52)"), std::string::npos) << christmas;
    DatePickerDateText(t, PackedDate());
    EXPECT_STREQ(t.GetText(), "");
}

// January 2026 starts on a Thursday (cell 3); February on a Sunday (cell 6).
TEST_F(PickerLogicTest, HitTestTable)
{
    // Cells are 38 wide and high. The 1 January case hits x 51+3*38+5 = 170, y 86. The 31 January
    // case probes offsets 1 and 37 inside its cell to pin both edges.
    DatePickerState s = State(false);
    DatePickerState r = State(true);
    const int grid = s.DayColumnsLeft();            // 51
    const int top = s.headerHeight + s.cellHeight;  // 81
    const int feb = s.monthWidth;
    struct Case {
        const char* what;
        const DatePickerState* state;
        int x, y;
        bool hit;
        PackedDate start, end;
    } cases[] = {
        {"1 January, cell 3", &s, grid + 3 * 38 + 5, top + 5, true, D(1, 1, 2026), {}},
        {"a cell before the 1st", &s, grid + 2 * 38 + 5, top + 5, false, {}, {}},
        {"31 January, row 4 cell 5", &s, grid + 5 * 38 + 1, top + 4 * 38 + 37, true, D(31, 1, 2026), {}},
        {"after the 31st", &s, grid + 6 * 38 + 5, top + 4 * 38 + 5, false, {}, {}},
        {"row 6 is empty", &s, grid + 5, top + 5 * 38 + 5, false, {}, {}},
        {"1 February, second month", &s, feb + grid + 6 * 38 + 5, top + 5, true, D(1, 2, 2026), {}},
        {"weekday row", &s, grid + 5, s.headerHeight + 5, false, {}, {}},
        {"month name outside range mode", &s, 120, 20, false, {}, {}},
        {"month name", &r, 120, 20, true, D(1, 1, 2026), D(31, 1, 2026)},
        {"February's name", &r, feb + 120, 20, true, D(1, 2, 2026), D(28, 2, 2026)},
        {"year", &r, 180, 20, true, D(1, 1, 2026), D(31, 12, 2026)},
        {"above the name band", &r, 120, 2, false, {}, {}},
        {"week row 0: Monday before the 1st", &r, 10, top + 5, true, D(29, 12, 2025), D(4, 1, 2026)},
        {"week row 1", &r, 10, top + 38 + 5, true, D(5, 1, 2026), D(11, 1, 2026)},
        {"week row 4", &r, 10, top + 4 * 38 + 5, true, D(26, 1, 2026), D(1, 2, 2026)},
        {"week row 5 not spanned", &r, 10, top + 5 * 38 + 5, false, {}, {}},
        {"week column outside range mode", &s, 10, top + 5, false, {}, {}},
        {"February's week row 0", &r, feb + 10, top + 5, true, D(26, 1, 2026), D(1, 2, 2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PickerHit h = PickerHitTest(*c.state, Spans(*c.state), c.x, c.y);
        EXPECT_EQ(h.hit, c.hit);
        if (!c.hit)
            continue;
        EXPECT_EQ(Str(h.start), Str(c.start));
        EXPECT_EQ(Str(h.end), Str(c.end));
    }
    // The area of a day is its cell.
    const PickerHit h = PickerHitTest(s, Spans(s), grid + 3 * 38 + 5, top + 5);
    EXPECT_EQ(h.area, (ui::Bounds{grid + 3 * 38, top, grid + 4 * 38, top + 38}));
    // Before a paint filled the spans the header hits nothing.
    EXPECT_FALSE(PickerHitTest(r, PickerHeaderSpans{}, 120, 20).hit);
}

TEST_F(PickerLogicTest, KeysMoveTheDateAndTheMonthsFollow)
{
    // Down and Up move 7 days, Right and Left move 1, and PgDn and PgUp move a month, clamping 31
    // January to 28 February. H jumps to today. The months move only once the date leaves both
    // shown blocks. Going forward, the date's month becomes the second block: 7 March gives first
    // month February, and 15 June gives May. Going back, it becomes the first block: 27 December
    // gives December.
    struct Case {
        const char* what;
        bool range;
        bool choosingStart;
        PackedDate start, end;
        int key;
        PackedDate wantStart, wantEnd;
        PackedDate wantFirstMonth;
    } cases[] = {
        {"Down on 28 January", false, true, D(28, 1, 2026), {}, ui::VK_DOWN, D(4, 2, 2026), {}, D(1, 1, 2026)},
        {"Down on 28 February follows", false, true, D(28, 2, 2026), {}, ui::VK_DOWN, D(7, 3, 2026), {}, D(1, 2, 2026)},
        {"Up", false, true, D(3, 1, 2026), {}, ui::VK_UP, D(27, 12, 2025), {}, D(1, 12, 2025)},
        {"Right", false, true, D(31, 1, 2026), {}, ui::VK_RIGHT, D(1, 2, 2026), {}, D(1, 1, 2026)},
        {"Left", false, true, D(1, 1, 2026), {}, ui::VK_LEFT, D(31, 12, 2025), {}, D(1, 12, 2025)},
        {"PgDn", false, true, D(31, 1, 2026), {}, ui::VK_NEXT, D(28, 2, 2026), {}, D(1, 1, 2026)},
        {"PgUp", false, true, D(15, 1, 2026), {}, ui::VK_PRIOR, D(15, 12, 2025), {}, D(1, 12, 2025)},
        {"H", false, true, D(15, 1, 2026), {}, 'H', D(15, 6, 2026), {}, D(1, 5, 2026)},
        {"empty start becomes today first", false, true, {}, {}, ui::VK_RIGHT, D(16, 6, 2026), {}, D(1, 5, 2026)},
        {"range: the end moves", true, false, D(10, 1, 2026), D(12, 1, 2026), ui::VK_RIGHT, D(10, 1, 2026),
         D(13, 1, 2026), D(1, 1, 2026)},
        {"range: the end passes the start back: swapped", true, false, D(10, 1, 2026), D(12, 1, 2026), ui::VK_UP,
         D(5, 1, 2026), D(10, 1, 2026), D(1, 1, 2026)},
        {"range: an empty end starts at the start",
         true,
         false,
         D(10, 1, 2026),
         {},
         ui::VK_RIGHT,
         D(10, 1, 2026),
         D(11, 1, 2026),
         D(1, 1, 2026)},
        {"range: the start moves while 180 is checked", true, true, D(10, 1, 2026), D(12, 1, 2026), ui::VK_DOWN,
         D(12, 1, 2026), D(17, 1, 2026), D(1, 1, 2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh state on January 2026. choosingStart is a mutable copy
        // because PickerKey can change it, as OtherKeys shows.
        DatePickerState s = State(c.range);
        s.chosenStart = c.start;
        s.chosenEnd = c.end;
        bool choosingStart = c.choosingStart;
        EXPECT_EQ(PickerKey(s, choosingStart, c.key), PickerKeyResult::kUpdated);
        EXPECT_EQ(Str(s.chosenStart), Str(c.wantStart));
        EXPECT_EQ(Str(s.chosenEnd), Str(c.wantEnd));
        EXPECT_EQ(Str(s.firstMonth), Str(c.wantFirstMonth));
    }
}

// An empty date never takes part in a swap and never drags the months to year 0.
TEST_F(PickerLogicTest, EmptyDatesAreNeitherSwappedNorFollowed)
{
    DatePickerState s = State(true);
    s.chosenStart = D(10, 1, 2026);
    s.chosenEnd = PackedDate();
    // With the end empty, the update neither swaps it with the start nor moves firstMonth off
    // January 2026. The same holds below for an empty start.
    PickerUpdate(s, false);
    EXPECT_EQ(Str(s.chosenStart), Str(D(10, 1, 2026)));
    EXPECT_TRUE(s.chosenEnd.IsEmpty());
    EXPECT_EQ(Str(s.firstMonth), Str(D(1, 1, 2026)));

    s.chosenStart = PackedDate();
    s.chosenEnd = D(10, 1, 2026);
    PickerUpdate(s, true);
    EXPECT_TRUE(s.chosenStart.IsEmpty());
    EXPECT_EQ(Str(s.firstMonth), Str(D(1, 1, 2026)));

    // A click while the end is chosen with no start: the day becomes the end.
    bool choosingStart = false;
    s.chosenStart = PackedDate();
    s.chosenEnd = PackedDate();
    PickerHit day;
    day.hit = true;
    day.start = D(5, 1, 2026);
    // With choosingStart false and both dates empty, the clicked day goes to the end and the call
    // returns true.
    EXPECT_TRUE(PickerChoose(s, choosingStart, day));
    EXPECT_TRUE(s.chosenStart.IsEmpty());
    EXPECT_EQ(Str(s.chosenEnd), Str(D(5, 1, 2026)));
}

TEST_F(PickerLogicTest, OtherKeys)
{
    DatePickerState s = State(true);
    s.givenStart = D(2, 1, 2026);
    s.givenEnd = D(9, 1, 2026);
    s.chosenStart = D(4, 1, 2026);
    s.chosenEnd = D(20, 1, 2026);
    bool choosingStart = true;

    // F12 while the start is chosen only switches to the end.
    EXPECT_EQ(PickerKey(s, choosingStart, ui::VK_F12), PickerKeyResult::kSwitchedToEnd);
    EXPECT_FALSE(choosingStart);
    EXPECT_EQ(s.confirmed, 0);
    // 0 in range mode: the given end back.
    EXPECT_EQ(PickerKey(s, choosingStart, '0'), PickerKeyResult::kUpdated);
    EXPECT_EQ(Str(s.chosenEnd), Str(D(9, 1, 2026)));
    // F4 cancels, other keys are not the picker's.
    EXPECT_EQ(PickerKey(s, choosingStart, ui::VK_F4), PickerKeyResult::kCancel);
    EXPECT_EQ(PickerKey(s, choosingStart, 'X'), PickerKeyResult::kNotHandled);
    // Delete empties both and the start is chosen next.
    EXPECT_EQ(PickerKey(s, choosingStart, ui::VK_DELETE), PickerKeyResult::kCleared);
    EXPECT_TRUE(s.chosenStart.IsEmpty());
    EXPECT_TRUE(s.chosenEnd.IsEmpty());
    EXPECT_TRUE(choosingStart);
    // F12 while the end is chosen confirms.
    choosingStart = false;
    EXPECT_EQ(PickerKey(s, choosingStart, ui::VK_F12), PickerKeyResult::kConfirmed);
    EXPECT_EQ(s.confirmed, 1);

    // 0 outside range mode: the given start; without one the key is not handled.
    DatePickerState one = State(false);
    one.chosenStart = D(1, 1, 2026);
    // Outside range mode '0' writes givenStart into the start, whatever choosingStart holds after
    // the confirm. With givenStart empty it returns kNotHandled.
    EXPECT_EQ(PickerKey(one, choosingStart, '0'), PickerKeyResult::kNotHandled);
    one.givenStart = D(7, 1, 2026);
    EXPECT_EQ(PickerKey(one, choosingStart, '0'), PickerKeyResult::kUpdated);
    EXPECT_EQ(Str(one.chosenStart), Str(D(7, 1, 2026)));
}

TEST_F(PickerLogicTest, WheelMovesOneDay)
{
    DatePickerState s = State(false);
    s.chosenStart = D(1, 1, 2026);
    // A delta of 120 moves one day back, from 1 January to 31 December 2025, and firstMonth
    // follows to December. Both -120 and 0 then move a day forward: 31 December, then 1 January,
    // then 2 January.
    PickerWheel(s, true, 120);
    EXPECT_EQ(Str(s.chosenStart), Str(D(31, 12, 2025)));
    EXPECT_EQ(Str(s.firstMonth), Str(D(1, 12, 2025)));
    PickerWheel(s, true, -120);
    PickerWheel(s, true, 0);
    EXPECT_EQ(Str(s.chosenStart), Str(D(2, 1, 2026)));
}

TEST_F(PickerLogicTest, ClicksInRangeMode)
{
    DatePickerState s = State(true);
    bool choosingStart = true;
    PickerHit day;
    day.hit = true;
    day.start = D(10, 1, 2026);
    // The first click sets the start and switches to the end.
    EXPECT_FALSE(PickerChoose(s, choosingStart, day));
    EXPECT_FALSE(choosingStart);
    // A click before the start: it becomes the start, the old start the end.
    day.start = D(7, 1, 2026);
    EXPECT_TRUE(PickerChoose(s, choosingStart, day));
    EXPECT_EQ(Str(s.chosenStart), Str(D(7, 1, 2026)));
    EXPECT_EQ(Str(s.chosenEnd), Str(D(10, 1, 2026)));
    // A click after it sets the end.
    day.start = D(12, 1, 2026);
    EXPECT_TRUE(PickerChoose(s, choosingStart, day));
    EXPECT_EQ(Str(s.chosenStart), Str(D(7, 1, 2026)));
    EXPECT_EQ(Str(s.chosenEnd), Str(D(12, 1, 2026)));
    // A period sets both.
    PickerHit week = day;
    week.start = D(5, 1, 2026);
    week.end = D(11, 1, 2026);
    // A week hit carries its own end and sets both dates at once; the call returns false.
    EXPECT_FALSE(PickerChoose(s, choosingStart, week));
    EXPECT_EQ(Str(s.chosenStart), Str(D(5, 1, 2026)));
    EXPECT_EQ(Str(s.chosenEnd), Str(D(11, 1, 2026)));
}

TEST_F(PickerLogicTest, FramesAndTheirOpenSides)
{
    // For the period 5 to 7 January, the inner sides open so the three frames read as one band. 5
    // is open on the right, 6 on both sides, 7 on the left. Days outside the period are not
    // framed.
    DatePickerState s = State(true);
    s.chosenStart = D(5, 1, 2026);
    s.chosenEnd = D(7, 1, 2026);
    struct Case {
        PackedDate day;
        bool framed, openLeft, openRight;
    } cases[] = {
        {D(4, 1, 2026), false, false, false}, {D(5, 1, 2026), true, false, true},   {D(6, 1, 2026), true, true, true},
        {D(7, 1, 2026), true, true, false},   {D(8, 1, 2026), false, false, false},
    };
    for (const Case& c : cases) {
        const PickerFrame f = PickerFrameOf(s, c.day);
        EXPECT_EQ(f.framed, c.framed) << Str(c.day);
        EXPECT_EQ(f.openLeft, c.openLeft) << Str(c.day);
        EXPECT_EQ(f.openRight, c.openRight) << Str(c.day);
    }
    // A single day is closed on all sides.
    s.chosenEnd = s.chosenStart;
    const PickerFrame f = PickerFrameOf(s, D(5, 1, 2026));
    EXPECT_TRUE(f.framed && !f.openLeft && !f.openRight);
}

TEST_F(PickerLogicTest, FrameColourIsTheComplementUnlessTooClose)
{
    EXPECT_EQ(PickerFrameColour(RGB(255, 255, 255)), RGB(0, 0, 0));
    EXPECT_EQ(PickerFrameColour(RGB(10, 200, 30)), RGB(245, 55, 225));
    EXPECT_EQ(PickerFrameColour(RGB(120, 130, 125)), RGB(255, 255, 255));  // grey, sum 375
    EXPECT_EQ(PickerFrameColour(RGB(135, 135, 140)), RGB(255, 255, 255));  // sum 410
    EXPECT_EQ(PickerFrameColour(RGB(160, 110, 140)), RGB(95, 145, 115));   // distance 125
}

}  // namespace
