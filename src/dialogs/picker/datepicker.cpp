// The date picker's mask and its calendar window.
#include "dialogs/picker/datepicker.h"

#include <string>

#include "base/callcode/callcode.h"
#include "base/callcode/guards.h"
#include "base/language/language.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run/fieldpicker.h"
#include "dialogs/masks/run/runstate.h"
#include "dialogs/templates/dialogtemplates.h"
#include "storage/dictionary/lookup.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "ui/app/virtual_keys.h"
#include "ui/controls/control.h"
#include "ui/dialog/dialog.h"

using namespace dialogs;
using ui::RGB;

namespace {

// The call code from which Run derives the table's open code through DB_GiveCode, and the field
// count passed when the mask is set up.
constexpr uint16_t kCC_PickerMask = 34984;
constexpr uint16_t kPickerFields = 30;

// The picker mask while Run has it open, null otherwise; Run refuses to start while it is set, and
// the procedure buttons and scroll handler reach the mask through it.
CDatePickerMaske* g_picker = nullptr;
// On only while a double click is being handled.
uint8_t g_doubleClick = 0;

using tables::DbActive;

// The calendar uses 12 pt at weight 400, 12 pt at 600 and 14 pt at 600 for the month headers.
ui::Font PickerFont(int points, int weight)
{
    ui::Font f;
    f.face = "MS Sans Serif";
    f.height = ui::FontHeightForPoints(points);
    f.weight = weight;
    return f;
}

// The procedure buttons: plain functions, so they reach the open picker through
// its process-wide pointer.
int32_t PickerProcedure(int32_t id)
{
    if (g_picker)
        g_picker->Shift(id);
    return 1;
}

}  // namespace

// ---- CDatePickerWindow ---------------------------------------------------------

CDatePickerWindow::CDatePickerWindow(CMaskDialog* owner_) : owner(owner_) {}

CDatePickerWindow::~CDatePickerWindow() = default;

bool CDatePickerWindow::Attach()
{
    // Without an owner, or when taking over kPickerCalendar fails, the fonts, background and mouse
    // tracking stay unset.
    if (!owner || !TakeOver(*owner, kPickerCalendar))
        return false;
    normalFont = PickerFont(12, 400);
    boldFont = PickerFont(12, 600);
    largeFont = PickerFont(14, 600);
    SetBackground(kPickerPanelColour);
    SetMouseTracking(true);
    return true;
}

PickerHit CDatePickerWindow::HitTest(int x, int y) const
{
    const DatePickerState* s = PickerState();
    return s ? PickerHitTest(*s, spans_, x, y) : PickerHit{};
}

void CDatePickerWindow::Repaint() { Invalidate(); }

void CDatePickerWindow::SetText(int id, const CStr200& text)
{
    if (owner)
        owner->SetItemText(id, text.GetText());
}

bool CDatePickerWindow::ChoosingStart() const
{
    // Which end a click sets is read from the kPickerChooseStart check each time, not kept in this
    // window.
    return owner && owner->GetCheck(kPickerChooseStart) == ui::BST_CHECKED;
}

void CDatePickerWindow::SetChoosingStart(bool start)
{
    if (!owner)
        return;
    owner->SetCheck(kPickerChooseStart, start ? ui::BST_CHECKED : ui::BST_UNCHECKED);
    owner->SetCheck(kPickerChooseEnd, start ? ui::BST_UNCHECKED : ui::BST_CHECKED);
}

void CDatePickerWindow::OnPaint(ui::DeviceContext& dc)
{
    DatePickerState* s = PickerState();
    // Skips, and records the skip, without state, while a paint or mouse move is already running,
    // or while DbActive reports true.
    if (!s || painting || mouseBusy || DbActive()) {
        paintSkipped = 1;
        return;
    }
    paintSkipped = 0;
    painting = 1;
    dc.Save();
    dc.SetPen(RGB(0, 0, 0), 1);
    for (int i = 0; i < s->monthsShown && i < 12; ++i)
        PaintMonth(dc, i);
    // The hit spans of month names and years are marked valid only after a full paint.
    spans_.valid = true;
    dc.Restore();
    painting = 0;
}

void CDatePickerWindow::PaintMonth(ui::DeviceContext& dc, int i)
{
    const DatePickerState& s = *PickerState();
    const int x0 = i * s.monthWidth;
    const PackedDate month = PickerMonthPlus(s.firstMonth, i);
    const PackedDate today = PackedDate::Today();
    const bool currentMonth = today.month == month.month && today.year == month.year;
    const int right = x0 + s.monthWidth;
    // Draws only the bottom edge and the right edge (up to the row above), so neighbouring cells
    // share one grid line.
    auto lineBottomRight = [&dc](int l, int t, int r, int b) {
        dc.MoveTo(l, b - 1);
        dc.LineTo(r - 1, b - 1);
        dc.LineTo(r - 1, t - 1);
    };

    // 1. The header: month name and year.
    dc.FillRect(x0, 0, right, s.headerHeight, kPickerPanelColour);
    dc.SelectFont(largeFont);
    const std::string name = GetLanguageText(38 + month.month);
    const std::string year = std::to_string(month.year);
    const int nameWidth = dc.TextWidth(name);
    const int blank = dc.TextWidth(" ");
    const int yearWidth = dc.TextWidth(year);
    // Name, blank and year are centred together; integer halving gives an odd leftover pixel to
    // the right.
    const int start = x0 + (s.monthWidth - (nameWidth + blank + yearWidth)) / 2;
    dc.SetBkColor(kPickerPanelColour);
    dc.SetBkTransparent(false);
    dc.SetTextColor(currentMonth ? kPickerDayColour : kPickerLabelColour);
    dc.TextOut(start, 10, name + " " + year);
    // The clickable spans reach 2 pixels past each word and are kept per month for hit testing.
    spans_.nameStart[i] = start - 2;
    spans_.nameEnd[i] = start + nameWidth + 2;
    spans_.yearStart[i] = start + nameWidth + blank - 2;
    spans_.yearEnd[i] = start + nameWidth + blank + yearWidth + 2;
    lineBottomRight(x0, 0, right, s.headerHeight);

    // 2. The weekday row.
    dc.SelectFont(normalFont);
    int y = s.headerHeight;
    const int gridLeft = x0 + s.DayColumnsLeft();
    dc.FillRect(x0, y, right, y + s.cellHeight, kPickerPanelColour);
    dc.SetTextColor(kPickerLabelColour);
    dc.DrawText(x0 + s.margin, y + 8, x0 + s.margin + s.weekColumn, y + 8 + 16, "KW", ui::DeviceContext::Align::Center);
    lineBottomRight(x0, y, gridLeft, y + s.cellHeight);
    for (int k = 0; k < 7; ++k) {
        const int cx = gridLeft + k * s.cellWidth;
        // Column k is highlighted when today's Weekday equals k + 1, and only while today's month
        // is shown.
        const bool todayColumn = currentMonth && PackedDate::Weekday(today) == k + 1;
        dc.SetTextColor(todayColumn ? kPickerDayColour : kPickerLabelColour);
        dc.DrawText(cx, y + 8, cx + s.cellWidth, y + 8 + 16, GetLanguageText(87 + k), ui::DeviceContext::Align::Center);
        lineBottomRight(cx, y, cx + s.cellWidth, y + s.cellHeight);
    }

    // 3. Six week rows.
    const int first = PackedDate::Weekday(PackedDate(1, month.month, month.year)) - 1;
    const int days = DaysInMonth(month.month, month.year);
    // Rows holding any day of the month: first = 5 and 31 days give (5 + 30) / 7 + 1 = 6; only
    // these rows get a week number.
    const int spanRows = (first + days - 1) / 7 + 1;
    const int todayWeek = PackedDate::WeekNumber(today);
    // All six rows are painted, so every month has the same height; rows past spanRows show
    // panel-coloured cells.
    for (int row = 0; row < 6; ++row) {
        y = s.headerHeight + s.cellHeight * (row + 1);
        dc.SelectFont(normalFont);
        dc.FillRect(x0, y, gridLeft, y + s.cellHeight, kPickerPanelColour);
        if (row < spanRows) {
            // The first day in the row: day 1 for row 0 even when that is not a Monday, otherwise
            // 7*row - first + 1; e.g. first = 2 and row 1 give day 6.
            const int mondayDay = row == 0 ? 1 : 7 * row - first + 1;
            const PackedDate monday(static_cast<uint8_t>(mondayDay), month.month, month.year);
            const int week = PackedDate::WeekNumber(monday);
            dc.SetTextColor(week == todayWeek && currentMonth ? kPickerDayColour : kPickerLabelColour);
            dc.DrawText(x0 + s.margin, y + 8, x0 + s.margin + s.weekColumn, y + 8 + 16, std::to_string(week),
                        ui::DeviceContext::Align::Center);
        }
        dc.MoveTo(gridLeft - 1, y);
        dc.LineTo(gridLeft - 1, y + s.cellHeight);
        dc.SelectFont(boldFont);
        for (int k = 0; k < 7; ++k) {
            const int cx = gridLeft + k * s.cellWidth;
            const int cell = row * 7 + k;
            const ui::Bounds r{cx, y, cx + s.cellWidth, y + s.cellHeight};
            if (cell < first || cell >= first + days) {
                dc.FillRect(r.left, r.top, r.right, r.bottom, kPickerPanelColour);
            } else {
                const int day = cell - first + 1;
                dc.FillRect(r.left, r.top, r.right, r.bottom, kPickerDayColour);
                dc.SetTextColor(kPickerDayTextColour);
                dc.SetBkColor(kPickerDayColour);
                dc.DrawText(r.left, y + 8, r.right, y + 8 + 16, std::to_string(day), ui::DeviceContext::Align::Center);
            }
            dc.SetPen(RGB(0, 0, 0), 1);
            lineBottomRight(r.left, r.top, r.right, r.bottom);
            if (cell >= first && cell < first + days) {
                const PackedDate day(static_cast<uint8_t>(cell - first + 1), month.month, month.year);
                const PickerFrame f = PickerFrameOf(s, day);
                if (f.framed)
                    DrawFrame(dc, r, f);
            }
        }
    }
    // The hover area is inverted only in the month whose column holds its left edge, so it is
    // inverted once although every month is painted.
    if (!PickerState()->hoverStart.IsEmpty()) {
        const ui::Bounds& h = PickerState()->hoverRect;
        if (h.left >= x0 && h.left < right)
            dc.InvertRect(h.left, h.top, h.right, h.bottom);
    }
}

// Five nested outlines: the first 1 pixel inside the cell's left and top grid
// lines and 2 inside its right and bottom ones; an open side lies on the grid
// line towards the neighbour, so the frames of a period join into one band.
void CDatePickerWindow::DrawFrame(ui::DeviceContext& dc, const ui::Bounds& cell, const PickerFrame& f)
{
    const COLORREF pen = PickerFrameColour(kPickerDayColour);
    const int gridLeft = cell.left - 1;    // the line of the cell to the left
    const int gridRight = cell.right - 1;  // the cell's own right line
    const int gridBottom = cell.bottom - 1;
    const int gridTop = cell.top - 1;
    // For k = 0 with closed sides the outline runs from cell.left to cell.right - 3 and from
    // cell.top to cell.bottom - 3; each further k steps one pixel inward.
    for (int k = 0; k < 5; ++k) {
        const int l = f.openLeft ? gridLeft : gridLeft + 1 + k;
        const int r = f.openRight ? gridRight : gridRight - 2 - k;
        const int t = gridTop + 1 + k;
        const int b = gridBottom - 2 - k;
        // Horizontal lines run from l to r inclusive, hence r + 1; only closed sides get a
        // vertical line.
        dc.FillRect(l, t, r + 1, t + 1, pen);  // top
        dc.FillRect(l, b, r + 1, b + 1, pen);  // bottom
        if (!f.openLeft)
            dc.FillRect(l, t, l + 1, b + 1, pen);
        if (!f.openRight)
            dc.FillRect(r, t, r + 1, b + 1, pen);
    }
}

void CDatePickerWindow::ClearHoverTexts()
{
    const CStr200 empty;
    SetText(kPickerHoverStart, empty);
    SetText(kPickerHoverEnd, empty);
    SetText(kPickerHoverStay, empty);
}

void CDatePickerWindow::OnCommand(int id)
{
    DatePickerState* s = PickerState();
    // Only the clear-hover command is handled, and only while picker state exists.
    if (id != kPickerClearHover || !s)
        return;
    s->hoverStart = PackedDate();
    s->hoverEnd = PackedDate();
    ClearHoverTexts();
}

void CDatePickerWindow::Leave()
{
    leaveTracking = 0;
    DatePickerState* s = PickerState();
    // Nothing is cleared or repainted when no day is hovered, so repeated leaves cost nothing.
    if (!s || s->hoverStart.IsEmpty())
        return;
    s->hoverStart = PackedDate();
    s->hoverEnd = PackedDate();
    ClearHoverTexts();
    Invalidate();
}

void CDatePickerWindow::OnMouseLeave() { Leave(); }

void CDatePickerWindow::MouseMove(int x, int y)
{
    DatePickerState* s = PickerState();
    if (!s || mouseBusy)
        return;
    // mouseBusy keeps a move from running inside another and makes OnPaint skip; it is cleared on
    // both return paths.
    mouseBusy = 1;
    const PickerHit hit = HitTest(x, y);
    if (!hit.hit) {
        if (!s->hoverStart.IsEmpty()) {
            s->hoverStart = PackedDate();
            s->hoverEnd = PackedDate();
            ClearHoverTexts();
            Invalidate();
        }
        mouseBusy = 0;
        return;
    }
    // Texts and repaint change only when the hovered period changes, so moving within one day
    // repaints nothing.
    if (PackedDate::NotEqual(hit.start, s->hoverStart) || PackedDate::NotEqual(hit.end, s->hoverEnd)) {
        s->hoverStart = hit.start;
        s->hoverEnd = hit.end;
        s->hoverRect = hit.area;
        CStr200 a, b, c;
        DatePickerDateText(a, hit.start);
        // In range mode, a hit with its own end shows both dates and their stay. While choosing
        // the start, the stay runs from the hovered day to the chosen end. While choosing the end,
        // the hovered day moves into the end text and the stay runs from the chosen start.
        if (s->range && !hit.end.IsEmpty()) {
            DatePickerDateText(b, hit.end);
            DatePickerStayText(c, hit.start, hit.end);
        } else if (s->range && ChoosingStart()) {
            DatePickerStayText(c, hit.start, s->chosenEnd);
        } else if (s->range) {
            b = a;
            a.Clear();
            DatePickerStayText(c, s->chosenStart, hit.start);
        }
        SetText(kPickerHoverStart, a);
        if (s->range) {
            SetText(kPickerHoverEnd, b);
            SetText(kPickerHoverStay, c);
        }
        leaveTracking = 1;
        Invalidate();
    }
    mouseBusy = 0;
}

void CDatePickerWindow::Choose(int x, int y, bool doubleClick)
{
    // Any hover is cleared first, so a click leaves no hover inversion behind.
    Leave();
    DatePickerState* s = PickerState();
    if (!s || mouseBusy)
        return;
    const PickerHit hit = HitTest(x, y);
    if (!hit.hit)
        return;
    // The check's value from before the choice is kept for the switch below.
    bool choosingStart = ChoosingStart();
    const bool wasChoosingStart = choosingStart;
    // Only when PickerChoose answers true does a double click confirm the dialog.
    const bool single = PickerChoose(*s, choosingStart, hit);
    CStr200 t;
    DatePickerDateText(t, s->chosenStart);
    SetText(kPickerChosenStart, t);
    if (s->range) {
        DatePickerDateText(t, s->chosenEnd);
        SetText(kPickerChosenEnd, t);
        DatePickerStayText(t, s->chosenStart, s->chosenEnd);
        SetText(kPickerChosenStay, t);
        // After a start is set by a hit without its own end, the next click goes to the end.
        if (wasChoosingStart && hit.end.IsEmpty())
            SetChoosingStart(false);
    }
    s->hoverStart = PackedDate();
    s->hoverEnd = PackedDate();
    Invalidate();
    // Posted, so the dialog closes with OK after this handler returns.
    if (single && doubleClick && owner)
        owner->PostCommand(ui::IDOK, 0);
}

void CDatePickerWindow::OnMouse(const ui::MouseEvent& e)
{
    switch (e.type) {
        case ui::MouseEvent::Type::Move:
            MouseMove(e.x, e.y);
            break;
        case ui::MouseEvent::Type::Down:
            // Button 1 passes the double-click flag, which is on only while the DoubleClick case
            // runs; button 2 never confirms.
            if (e.button == 1)
                Choose(e.x, e.y, g_doubleClick != 0);
            else if (e.button == 2)
                Choose(e.x, e.y, false);
            break;
        case ui::MouseEvent::Type::DoubleClick:
            // The flag blocks a nested double click while Choose runs and marks any Down handled
            // meanwhile as part of the double click.
            if (e.button == 1 && !g_doubleClick) {
                g_doubleClick = 1;
                Choose(e.x, e.y, true);
                g_doubleClick = 0;
            }
            break;
        default:
            break;
    }
}

void CDatePickerWindow::OnScroll(int bar, int code, int)
{
    if (bar != ui::SB_VERT || !g_picker)
        return;
    // Each vertical scroll line becomes one wheel notch: line up gives +120, any other code -120.
    g_picker->OnMouseWheel(0, code == ui::SB_LINEUP ? 120 : -120, 0, 0);
}

// ---- CDatePickerMaske ------------------------------------------------------------

CDatePickerMaske::CDatePickerMaske(int x_, int y_, const char* caption_) : x(x_), y(y_)
{
    caption.Assign(caption_ ? caption_ : "");
}

CDatePickerMaske::~CDatePickerMaske()
{
    // The window goes first; the global pointer is cleared only if it still points at this mask.
    window.reset();
    if (g_picker == this)
        g_picker = nullptr;
}

CDatePickerMaske* CDatePickerMaske::Current() { return g_picker; }

bool CDatePickerMaske::ChoosingStart() const
{
    return window && window->owner && window->owner->GetCheck(kPickerChooseStart) == ui::BST_CHECKED;
}

void CDatePickerMaske::SetChoosingStart(bool start)
{
    if (!window || !window->owner)
        return;
    window->owner->SetCheck(kPickerChooseStart, start ? ui::BST_CHECKED : ui::BST_UNCHECKED);
    window->owner->SetCheck(kPickerChooseEnd, start ? ui::BST_UNCHECKED : ui::BST_CHECKED);
}

int32_t CDatePickerMaske::InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog)
{
    DatePickerState* s = PickerState();
    // Only page 0 outside tab pages, with a dialog and open picker state, sets up the calendar;
    // every path answers 1.
    if (page != 0 || tabPage != 0 || !dialog || !s)
        return 1;
    window = std::make_unique<CDatePickerWindow>(dialog);
    window->Attach();
    // A given position (either coordinate non-zero) is used only when the dialog then ends left of
    // and above the primary screen's right and bottom edges.
    if (x != 0 || y != 0) {
        const ui::Bounds r = dialog->WindowRect();
        const ui::Bounds screen = ui::PrimaryScreenArea();
        if (x + r.Width() < screen.right && y + r.Height() < screen.bottom)
            dialog->MoveWindow(x, y);
    }
    CStr200 t;
    if (!s->givenStart.IsEmpty()) {
        DatePickerDateText(t, s->givenStart);
        dialog->SetItemText(kPickerGivenStart, t.GetText());
    }
    if (!caption.IsEmpty())
        dialog->SetItemText(kPickerCaption, caption.GetText());
    if (s->range) {
        DatePickerDateText(t, s->givenEnd);
        dialog->SetItemText(kPickerGivenEnd, t.GetText());
        DatePickerStayText(t, s->givenStart, s->givenEnd);
        dialog->SetItemText(kPickerGivenStay, t.GetText());
        SetChoosingStart(true);
    } else {
        // Without a range, the start/end choice, the until labels and the clear button are hidden
        // and disabled.
        for (int id : {kPickerChooseStart, kPickerChooseEnd, kPickerGivenUntil, kPickerChosenUntil, kPickerClear}) {
            dialog->ShowItem(id, false);
            dialog->EnableItem(id, false);
        }
    }
    return 1;
}

void CDatePickerMaske::ShowChosen()
{
    DatePickerState* s = PickerState();
    if (!s || !window || !window->owner)
        return;
    CStr200 t;
    DatePickerDateText(t, s->chosenStart);
    window->owner->SetItemText(kPickerChosenStart, t.GetText());
    if (s->range) {
        DatePickerDateText(t, s->chosenEnd);
        window->owner->SetItemText(kPickerChosenEnd, t.GetText());
        DatePickerStayText(t, s->chosenStart, s->chosenEnd);
        window->owner->SetItemText(kPickerChosenStay, t.GetText());
    }
    window->Repaint();
}

intptr_t CDatePickerMaske::OnKeyDown(uint32_t key, uint32_t, uint32_t)
{
    DatePickerState* s = PickerState();
    if (!s)
        return 0;
    bool choosingStart = ChoosingStart();
    // PickerKey applies the key to the state and says what the view must do; an unhandled key
    // answers 0, any other result 1.
    const PickerKeyResult r = PickerKey(*s, choosingStart, static_cast<int>(key));
    switch (r) {
        case PickerKeyResult::kNotHandled:
            return 0;
        case PickerKeyResult::kUpdated:
            ShowChosen();
            break;
        case PickerKeyResult::kCancel:
            if (window && window->owner)
                window->owner->PostCommand(ui::IDCANCEL, 0);
            break;
        case PickerKeyResult::kCleared:
            if (s->range)
                SetChoosingStart(true);
            if (window)
                window->Repaint();
            break;
        case PickerKeyResult::kSwitchedToEnd:
            SetChoosingStart(false);
            break;
        case PickerKeyResult::kConfirmed:
            // Closes with Cancel; Run takes the dates by the confirmed flag.
            dialogs::Run().closeRequest = kCloseCancelDialog;
            if (window && window->owner)
                window->owner->PostCommand(ui::IDCANCEL, 0);
            break;
    }
    return 1;
}

intptr_t CDatePickerMaske::OnMouseWheel(uint32_t, int32_t delta, int32_t, int32_t)
{
    DatePickerState* s = PickerState();
    if (!s)
        return 0;
    // The wheel's effect is left to PickerWheel with the current end choice; the texts are
    // refreshed afterwards in every case.
    PickerWheel(*s, ChoosingStart(), delta);
    ShowChosen();
    return 1;
}

void CDatePickerMaske::Shift(int id)
{
    DatePickerState* s = PickerState();
    if (!s)
        return;
    // The navigation cases change only firstMonth and share the one repaint below; Confirm and
    // Clear return on their own.
    switch (id) {
        case kPickerNextMonth:
            s->firstMonth = PickerMonthPlus(s->firstMonth, 1);
            break;
        case kPickerPrevMonth:
            s->firstMonth = PickerMonthPlus(s->firstMonth, -1);
            break;
        case kPickerNextYear:
            s->firstMonth = PickerMonthPlus(s->firstMonth, 12);
            break;
        case kPickerPrevYear:
            s->firstMonth = PickerMonthPlus(s->firstMonth, -12);
            break;
        case kPickerToday: {
            const PackedDate t = PackedDate::Today();
            s->firstMonth = PackedDate(1, t.month, t.year);
            break;
        }
        case kPickerConfirm: {
            bool choosingStart = ChoosingStart();
            // Confirming a range's start moves on to the end; any other result sets the close
            // request instead of closing here.
            if (PickerConfirm(*s, choosingStart) == PickerKeyResult::kSwitchedToEnd)
                SetChoosingStart(false);
            else
                dialogs::Run().closeRequest = kCloseCancelDialog;  // the procedure's end honours it
            return;
        }
        case kPickerClear:
            s->chosenStart = PackedDate();
            s->chosenEnd = PackedDate();
            SetChoosingStart(true);
            ShowChosen();
            return;
        default:
            return;
    }
    if (window)
        window->Repaint();
}

// Defines the one-field table Memvar with the date field Datum D and answers its number.
uint16_t DefinePickerTable()
{
    DB_Tabelle("Memvar");
    DB_Feld("Datum D");
    return DB_SucheTabelle("Memvar");
}

void dialogs::InstallDatePicker() { SetDatePickerDialog(&CDatePickerMaske::Run); }

bool CDatePickerMaske::Run(PackedDate& start, PackedDate* end, const char* extra, int x, int y)
{
    // Refused while either the picker state or the mask pointer is set.
    if (PickerState() || g_picker)
        return false;  // one picker at a time
    // The state lives on this stack frame; PickerState() points at it only until Run ends.
    DatePickerState state;
    state.givenStart = state.chosenStart = start;
    if (end) {
        state.givenEnd = state.chosenEnd = *end;
        state.range = 1;
    }
    // The calendar opens on the month of the given start, or on today's month when no start is
    // given.
    const PackedDate shown = start.IsEmpty() ? PackedDate::Today() : start;
    state.firstMonth = PackedDate(1, shown.month, shown.year);
    PickerState() = &state;

    CStr200 caption;
    caption.Assign("Korvandi Datumsauswahl");
    // A non-empty extra text follows the caption after a colon.
    if (extra && *extra) {
        caption.AppendColon();
        caption.Append(extra);
    }
    state.caption = caption;

    bool taken = false;
    uint8_t record[sizeof(PackedDate)] = {};  // "Datum D"
    const uint64_t code = DB_GiveCode(kCC_PickerMask);
    DefinePickerTable();
    // Everything below runs only when the table opened; otherwise Run answers false without
    // showing the picker.
    if (DB_OpenByCode(record, sizeof record, code, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0) == tables::kOpenDone) {
        {
            CDatePickerMaske mask(x, y, caption.GetText());
            // Set before setup, so the procedures and the scroll handler registered below reach
            // this mask.
            g_picker = &mask;
            if (mask.DB_Maske_InitByName(uint32_t(code), uint32_t(code >> 32), "Memvar", kDlgDatePicker,
                                         kPickerFields)) {
                // Each procedure button is registered under its control id, with the same id as
                // the procedure value that reaches Shift.
                for (int id : {kPickerNextMonth, kPickerPrevMonth, kPickerNextYear, kPickerPrevYear, kPickerToday,
                               kPickerConfirm})
                    mask.DB_Proc(static_cast<uint16_t>(id), PickerProcedure, 0, "", static_cast<uint32_t>(id), 0, 0);
                if (state.range)
                    mask.DB_Proc(kPickerClear, PickerProcedure, 0, "", kPickerClear, 0, 0);
                const int answer = mask.DB_Maske_Start(4, caption.GetText(), 1, 0);
                // The chosen dates are handed back on answer 1 or when the state was confirmed;
                // the second covers the confirm paths that close with Cancel.
                if (answer == 1 || state.confirmed) {
                    start = state.chosenStart;
                    if (end)
                        *end = state.chosenEnd;
                    taken = true;
                }
            }
            g_picker = nullptr;
        }
        DB_CloseByCode(0, 0, code, 0);
    }
    PickerState() = nullptr;
    return taken;
}
