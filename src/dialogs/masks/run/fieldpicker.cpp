// The date picker opened from a date field of a running mask (F4, or the
// field's selection-list button): seeded from the record, the chosen date (or
// period, into the field and its end field) written back.
#include "dialogs/masks/run/fieldpicker.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/maskfields.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run/dialogbridge.h"
#include "dialogs/masks/run/runstate.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/felddef.h"
#include "storage/dictionary/lookup.h"
#include "tables/use/use.h"
#include "ui/controls/control.h"
#include "ui/dialog/dialog.h"

using namespace dialogs;

namespace {

// Call code passed to DBI_Use when the main table is made current again at the end of
// PickDateForField.
constexpr uint16_t kCC_PickerField = 34985;

// The installed picker function; while it is nullptr, PickDateForField declines every command and
// the record list takes it.
DatePickerDialog g_pickerDialog = nullptr;

uint8_t FieldTypeOf(const Maskenfeld& f)
{
    const FeldDef* d = FieldDefOf(f);
    // A field with no dictionary entry gets type 0, so IsDateField never accepts it.
    return d ? d->type : 0;
}

bool IsDateField(const Maskenfeld& f)
{
    const uint8_t t = FieldTypeOf(f);
    // Types 'D' and 'E' count only when the field's room holds a whole PackedDate, which lets
    // DateOf and PutDate copy sizeof(PackedDate) bytes without running past the field.
    return (t == 'D' || t == 'E') && FieldRoom(f) >= sizeof(PackedDate);
}

PackedDate DateOf(const Maskenfeld& f)
{
    PackedDate d;
    if (const uint8_t* v = FieldValue(f))
        std::memcpy(&d, v, sizeof d);
    return d;
}

void PutDate(const Maskenfeld& f, const PackedDate& d)
{
    // A field without a value buffer is left untouched, and the chosen date is dropped for it.
    if (uint8_t* v = FieldValue(f))
        std::memcpy(v, &d, sizeof d);
}

}  // namespace

DatePickerDialog dialogs::SetDatePickerDialog(DatePickerDialog dialog)
{
    // Swaps in the new function and hands back the previous one, so a caller can restore it later.
    const DatePickerDialog before = g_pickerDialog;
    g_pickerDialog = dialog;
    return before;
}

int32_t dialogs::PickerFieldOf(const CMaskDialog& dialog, intptr_t controlId)
{
    CMaske* m = dialog.mask;
    // Ids of 0 or below never match, because fields without a control carry controlId 0 and are
    // skipped below.
    if (!m || controlId <= 0)
        return -1;
    for (uint32_t i = 0; i < m->fieldCount; ++i) {
        const Maskenfeld& f = *m->Field(i);
        // Only fields on the dialog's own page are candidates, so the same id on another page is
        // not taken for this one.
        if (f.page != dialog.page || f.controlId == 0)
            continue;
        // Either the field's own control or its selection-list button selects it; the first match
        // in field order wins.
        if (f.controlId == controlId || (f.vlId != 0 && f.vlId == controlId))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t dialogs::PickerEndFieldOf(CMaske& m, uint32_t start)
{
    if (start >= m.fieldCount)
        return -1;
    const Maskenfeld& f = *m.Field(start);
    const FeldDef* d = FieldDefOf(f);
    // A period is marked either in the mask field's options or in its dictionary entry; with
    // neither there is no end field.
    const bool range = (f.options & kOptVONBIS) || (d && (d->flags & storage::kFeldFlag_VONBIS));
    if (!range)
        return -1;
    for (uint32_t i = start + 1; i < m.fieldCount; ++i) {
        const Maskenfeld& g = *m.Field(i);
        // The search starts at the field after start, and only date fields of page 0 qualify,
        // whatever page the start field is on.
        if (g.page == 0 && IsDateField(g))
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool dialogs::PickDateForField(CMaskDialog& dialog, intptr_t controlId)
{
    CMaske* m = dialog.mask;
    const int32_t index = PickerFieldOf(dialog, controlId);
    if (!m || index < 0 || !g_pickerDialog)
        return false;
    Maskenfeld& f = *m->Field(static_cast<uint32_t>(index));
    // A selection-list button that runs a procedure, and every field that holds
    // no date, are the record list's.
    if (!IsDateField(f) || (f.vlId >= kFirstProcButton && f.vlId <= 40440))
        return false;
    // From here on the command is the picker's, whatever becomes of it.
    bridge::SetSuppressLookups(dialog, 1);
    // The dialog's data are saved with lookups suppressed, and the suppression is lifted whether
    // or not the save worked.
    const int saved = bridge::Save(dialog);
    bridge::SetSuppressLookups(dialog, 0);
    // Returning true still consumes the command: a failed save, or an applied state other than 0,
    // ends it without opening the picker.
    if (!saved || f.appliedState != 0)
        return true;
    const int32_t endIndex = PickerEndFieldOf(*m, static_cast<uint32_t>(index));
    Maskenfeld* end = endIndex >= 0 ? m->Field(static_cast<uint32_t>(endIndex)) : nullptr;

    // While the picker is open, currentField holds the field number plus 1; afterwards it is reset
    // to 0, not to its earlier value.
    Run().currentField = index + 1;
    PackedDate start = DateOf(f);
    PackedDate until = end ? DateOf(*end) : PackedDate();
    // The seeded dates are kept so that only a field whose date the picker actually altered is
    // notified.
    const PackedDate oldStart = start, oldUntil = until;
    int x = 0, y = 0;
    if (f.control) {
        // The client area lies inside the frame's borders, below its title.
        const ui::Bounds frame = dialog.WindowRect(), client = dialog.ClientRect();
        // Worked example: an 808x630 frame around an 800x600 client gives border (808-800)/2 = 4
        // and title 630-600-4 = 26; both are clamped at 0.
        const int border = std::max(0, (frame.Width() - client.Width()) / 2);
        const int title = std::max(0, frame.Height() - client.Height() - border);
        const ui::Bounds r = f.control->PixelRect();
        x = frame.left + border + r.left;
        // The control's rect is treated as client coordinates, and the picker opens 2 pixels below
        // the control's bottom edge.
        y = frame.top + title + r.bottom + 2;
    }
    const FeldDef* d = FieldDefOf(f);
    const std::string title = d ? storage::PoolText(d->label) : std::string();
    // Without an end field the picker gets nullptr for the end and offers a single date.
    const bool taken = g_pickerDialog(start, end ? &until : nullptr, title.c_str(), x, y);
    if (taken) {
        // Both dates are written back before any notification, so a handler already sees the whole
        // period.
        PutDate(f, start);
        if (end)
            PutDate(*end, until);
        if (PackedDate::NotEqual(start, oldStart))
            m->NotifyFieldChanged(index + 1);
        if (end && PackedDate::NotEqual(until, oldUntil))
            m->NotifyFieldChanged(endIndex + 1);
        // Loading the dialog shows the written dates in its controls.
        bridge::Load(dialog);
    }
    Run().currentField = 0;
    // The main table is made current again whether or not a date was taken.
    DBI_Use(m->mainTable, m->Ctx(kCC_PickerField), 0);
    return true;
}
