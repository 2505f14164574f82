// The date picker: a modal mask on the memory table "Memvar" that shows two
// months side by side and lets the user choose one date, or a period from a
// start to an end date (range mode).
//
// CDatePickerMaske::Run fills the one DatePickerState of the open picker, runs
// the mask (dialog 32183) and hands back the chosen dates. The calendar,
// CDatePickerWindow, takes over the dialog's control 100; it paints the months
// from the state and turns the mouse into choices. Keys and the wheel go
// through the mask's key hook, which moves the "moving date": the chosen end
// in range mode while the end is being chosen (radio 181), else the chosen
// start.
//
// The logic apart from the window (hit test, key machine, texts) takes the
// state and the layout only, so it runs without a dialog.
//
// An empty date never takes part in a swap of start and end and never drags
// the shown months along; a click before the start swaps only real dates.
//
// User-interface thread only; one picker open at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "base/format/date.h"
#include "base/strings/cstr.h"
#include "dialogs/masks/definition/maske.h"
#include "ui/controls/owner_drawn.h"
#include "ui/paint/color.h"
#include "ui/paint/surface.h"

class CMaskDialog;

namespace dialogs {

using ui::COLORREF;
using ui::GetBValue;
using ui::GetGValue;
using ui::GetRValue;
using ui::RGB;

// Control ids of the picker's dialog.
enum : int {
    kPickerCalendar = 100,
    kPickerCaption = 105,
    kPickerChooseStart = 180,
    kPickerChooseEnd = 181,
    kPickerGivenStart = 40499,
    kPickerGivenEnd = 40503,
    kPickerGivenUntil = 40504,
    kPickerGivenStay = 40505,
    kPickerChosenStart = 1318,
    kPickerChosenEnd = 32001,
    kPickerChosenUntil = 32002,
    kPickerChosenStay = 40506,
    kPickerHoverStart = 40500,
    kPickerHoverEnd = 40507,
    kPickerHoverStay = 40508,
    kPickerNextMonth = 40140,
    kPickerPrevMonth = 40141,
    kPickerNextYear = 40142,
    kPickerPrevYear = 40143,
    kPickerToday = 40144,
    kPickerConfirm = 40145,
    kPickerClear = 40146,
    kPickerClearHover = 50000,  // the calendar's own command: the hover texts go
};

// The calendar's colours.
inline constexpr COLORREF kPickerPanelColour = RGB(222, 226, 234);
inline constexpr COLORREF kPickerDayColour = RGB(255, 252, 228);
inline constexpr COLORREF kPickerDayTextColour = RGB(20, 20, 20);
inline constexpr COLORREF kPickerLabelColour = RGB(70, 70, 90);

// The calendar's rectangles: right and bottom exclusive.

struct DatePickerState {
    uint8_t range = 0;      // an end date is chosen too
    uint8_t confirmed = 0;  // F12 or the confirm button
    PackedDate givenStart, givenEnd;
    PackedDate chosenStart, chosenEnd;
    PackedDate hoverStart, hoverEnd;  // a hover is active while hoverStart is not empty
    ui::Bounds hoverRect;
    PackedDate firstMonth;  // day always 1
    CStr200 caption;
    int32_t monthsShown = 2;
    int32_t monthWidth = 317;
    int32_t headerHeight = 43;
    int32_t weekColumn = 38;
    int32_t margin = 1;
    int32_t gap = 12;
    int32_t cellWidth = 38;
    int32_t cellHeight = 38;

    // x of the first day column of a month's block.
    int32_t DayColumnsLeft() const { return weekColumn + margin + gap; }
    int32_t Width() const { return monthsShown * monthWidth; }
    int32_t Height() const { return headerHeight + 7 * cellHeight; }
};

// The state of the open picker; null while none is open.
DatePickerState*& PickerState();

// The spans of month names and years in the headers, as the last paint drew
// them (each widened by 2 pixels on both sides), one entry per shown month.
struct PickerHeaderSpans {
    bool valid = false;
    int32_t nameStart[12] = {}, nameEnd[12] = {}, yearStart[12] = {}, yearEnd[12] = {};
};

// "dd.mm.yyyy Weekday (KW n)", the holiday's name in place of the weekday;
// nothing for an empty date.
void DatePickerDateText(CStr200& text, const PackedDate& date);
// "1 Tag", "n Tage (m Nächte)", "-" (the end before the start); nothing when
// either date is empty.
void DatePickerStayText(CStr200& text, const PackedDate& start, const PackedDate& end);

// The month i months after `month` (day 1).
PackedDate PickerMonthPlus(const PackedDate& month, int i);

struct PickerHit {
    bool hit = false;
    PackedDate start, end;  // end empty for a single day
    ui::Bounds area;
};
// What lies under a point of the calendar.
PickerHit PickerHitTest(const DatePickerState& s, const PickerHeaderSpans& spans, int x, int y);

// The key machine: what a key did.
enum class PickerKeyResult {
    kNotHandled,
    kUpdated,        // the moving date moved: texts and calendar follow
    kCancel,         // F4: the dialog is cancelled
    kCleared,        // Delete: both dates emptied
    kSwitchedToEnd,  // F12 or confirm while the start is being chosen
    kConfirmed,      // F12 or confirm: the picker closes taking the dates
};
// Applies key `vk` to the state; `choosingStart` is radio 180 (range mode),
// updated by the keys that switch it.
PickerKeyResult PickerKey(DatePickerState& s, bool& choosingStart, int vk);
// The wheel: a turn away (delta above 0) one day back, else one day on.
void PickerWheel(DatePickerState& s, bool choosingStart, int delta);
// Confirm (F12, button 40145).
PickerKeyResult PickerConfirm(DatePickerState& s, bool& choosingStart);
// After a move: start and end in order (only real dates swap) and the shown
// months follow the moving date (never an empty one).
void PickerUpdate(DatePickerState& s, bool choosingStart);
// The shown months follow a date until it is shown; an empty date is not followed.
void PickerFollow(DatePickerState& s, const PackedDate& date);

// A choice by the mouse at a hit: `choosingStart` as PickerKey. Answers
// whether it set a single date (outside range mode, or a day while the end was
// being chosen).
bool PickerChoose(DatePickerState& s, bool& choosingStart, const PickerHit& hit);

// Whether a day gets a selection frame, and its open sides.
struct PickerFrame {
    bool framed = false;
    bool openLeft = false, openRight = false;
};
PickerFrame PickerFrameOf(const DatePickerState& s, const PackedDate& day);
// The selection frame's pen colour for a day colour.
COLORREF PickerFrameColour(COLORREF dayColour);

}  // namespace dialogs

class CDatePickerMaske;

// The calendar window.
class CDatePickerWindow : public ui::OwnerDrawn {
public:
    explicit CDatePickerWindow(CMaskDialog* owner);
    ~CDatePickerWindow() override;

    // Takes over the dialog's control 100.
    bool Attach();
    dialogs::PickerHit HitTest(int x, int y) const;
    const dialogs::PickerHeaderSpans& Spans() const { return spans_; }
    // Sets the texts of the hover and clears the hover (command 50000).
    void OnCommand(int id);
    // Repaints now.
    void Repaint();

    CMaskDialog* owner = nullptr;
    ui::Font normalFont, boldFont, largeFont;
    uint8_t painting = 0;
    uint8_t paintSkipped = 0;
    uint8_t mouseBusy = 0;
    uint8_t leaveTracking = 0;

protected:
    void OnPaint(ui::DeviceContext& dc) override;
    void OnMouse(const ui::MouseEvent& e) override;
    void OnMouseLeave() override;
    void OnScroll(int bar, int code, int pos) override;

private:
    void PaintMonth(ui::DeviceContext& dc, int i);
    void DrawFrame(ui::DeviceContext& dc, const ui::Bounds& cell, const dialogs::PickerFrame& f);
    void MouseMove(int x, int y);
    void Leave();
    void Choose(int x, int y, bool doubleClick);
    void ClearHoverTexts();
    void SetText(int id, const CStr200& text);
    bool ChoosingStart() const;
    void SetChoosingStart(bool start);

    dialogs::PickerHeaderSpans spans_;
};

class CDatePickerMaske : public CMaske {
public:
    CDatePickerMaske(int x, int y, const char* caption);
    ~CDatePickerMaske() override;

    // Opens the picker for one date, or with `end` for a period, placed at
    // (x, y) of the screen (0, 0: centred); `extra` is added to the caption. true
    // when the dates were taken (then written back); false leaves them as they
    // were.
    static bool Run(PackedDate& start, PackedDate* end, const char* extra, int x, int y);

    int32_t InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog) override;
    intptr_t OnDialogCommand(uint32_t, uint32_t, intptr_t, intptr_t) override { return 0; }
    intptr_t OnMouseWheel(uint32_t flags, int32_t delta, int32_t x, int32_t y) override;
    intptr_t OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    // The open picker's mask; null while none is open.
    static CDatePickerMaske* Current();

    // Texts 1318, 32001, 40506 (range) or 1318 from the chosen dates, and a repaint.
    void ShowChosen();
    // The procedure buttons.
    void Shift(int id);

    std::unique_ptr<CDatePickerWindow> window;
    int32_t x = 0, y = 0;
    CStr200 caption;

private:
    bool ChoosingStart() const;
    void SetChoosingStart(bool start);
};

namespace dialogs {

// Installs CDatePickerMaske::Run as the date fields' picker of the running
// masks (F4 in a date field); the start-up does it once.
void InstallDatePicker();

}  // namespace dialogs

// Defines the memory table the picker runs on ("Memvar", one field) unless it
// is defined; its number.
uint16_t DefinePickerTable();
