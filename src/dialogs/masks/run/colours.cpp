// The colours of a mask dialog's controls: CMaskDialog::OnCtlColor.
#include "dialogs/masks/run/colours.h"

#include "base/startup/globals.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"
#include "storage/dictionary/catalogue.h"
#include "tables/globals/globals.h"
#include "ui/controls/control.h"

using namespace dialogs;

namespace {

bool KeepsToolkitColours(const ui::Control& c)
{
    switch (c.Kind()) {
        case ui::ControlKind::ComboBox:
        case ui::ControlKind::ListBox:
        case ui::ControlKind::TreeView:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Builds the answer in layers, each able to replace the one before: the base face brush, then the
// mask's face colour and the text colour by id range, then a matching colour entry, then the
// light-red and multi-language brushes (which return at once), and last the mask's own OnCtlColor.
MaskBrush CMaskDialog::OnCtlColor(CtlColorDC& dc, const ui::Control* window, int kind)
{
    // The base dialog's answer: its face colour behind the dialog and its texts.
    MaskBrush brush;
    const bool face = kind == CTLCOLOR_BTN || kind == CTLCOLOR_DLG || kind == CTLCOLOR_STATIC;
    // A button kind gets the face brush only when no window is given, while dialog and static
    // kinds get it either way; CTLCOLOR_BTN for a real button leaves the brush invalid here.
    if (face && (kind != CTLCOLOR_BTN || !window)) {
        brush = MaskBrush{true, backgroundColor};
    }
    const int id = window ? window->Id() : 0;
    // Controls with no positive id, and combo boxes, list boxes and tree views, get only the base
    // brush; the mask is not asked.
    if (window && (id <= 0 || KeepsToolkitColours(*window)))
        return brush;
    if (!mask)
        return brush;

    if (face) {
        dc.hasBackground = true;
        dc.background = backgroundColor;
        brush = MaskBrush{true, backgroundColor};
        // The id ranges do not overlap, so at most one text colour is set; the grey range counts
        // only when the alternative layout is on.
        if (id >= 2000 && id <= 2300 && base::AltLayoutEnabled) {
            dc.hasText = true;
            dc.text = kColourGrey;
        } else if (id >= 40490 && id <= 40609) {
            dc.hasText = true;
            dc.text = kColourDarkBlue;
        } else if (id >= 40800 && id <= 40849) {
            dc.hasText = true;
            dc.text = kColourRed;
        } else if (id >= 40920 && id <= 40923) {
            dc.hasText = true;
            dc.text = kColourWindow;
        }
        // The first entry for this control id on this page and tab page replaces the brush; with
        // no window the id is 0 and the loop does not run.
        for (uint8_t i = 0; id > 0 && i < mask->colourCount && i < kMaxColours; ++i) {
            MaskColour& c = mask->colours[i];
            if (c.controlId != id || c.page != page || c.tabPage != tabPage)
                continue;
            // The brush follows the application's colour when it changed.
            if (c.value && (!c.brushMade || c.colour != *c.value)) {
                c.colour = *c.value;
                c.brushMade = 1;
            }
            brush = MaskBrush{true, c.colour};
            break;
        }
    }

    if (id > 0) {
        // A field matches by control id and the light-red option; the first match returns, so
        // neither the multi-language check nor the mask's hook is asked.
        for (uint32_t i = 0; mask->lightRed && i < mask->fieldCount; ++i) {
            const Maskenfeld& f = *mask->Field(i);
            if (f.controlId == id && (f.options & kOptLightRed)) {
                dc.hasBackground = true;
                dc.background = kBrushLightRed;
                return MaskBrush{true, mask->brushes[0]};
            }
        }
        if (mask->multiLanguage && DBI_Sprachvariante != 0) {
            for (uint32_t i = 0; i < mask->fieldCount; ++i) {
                const Maskenfeld& f = *mask->Field(i);
                // The field number is checked against the dictionary's field count before Feld
                // reads its flags.
                if (f.controlId == id && f.page == page && f.tabPage == tabPage &&
                    f.field < storage::Dict().fieldCount && (Feld(f.field).flags & storage::kFeldFlag_MTUSPRED)) {
                    dc.hasBackground = true;
                    dc.background = kBrushLightGreen;
                    return MaskBrush{true, mask->brushes[1]};
                }
            }
        }
    }

    // A non-zero answer of the mask's hook overrides everything above; zero keeps the brush built
    // so far.
    if (const uint32_t own = mask->OnCtlColor(page, id, &dc, const_cast<ui::Control*>(window), kind))
        return MaskBrush{true, own};
    return brush;
}

// The colours passed in are not used: the answer starts from default colours and takes the text
// colour only when one was set.
ui::ControlColors CMaskDialog::OnCtlColor(const ui::Control& control, int kind, ui::ControlColors)
{
    CtlColorDC dc;
    const MaskBrush brush = OnCtlColor(dc, &control, kind);
    ui::ControlColors colors;
    if (dc.hasText)
        colors.text = dc.text;
    // The brush paints the control's face; the text background only shows
    // where no brush is given.
    if (brush.valid)
        colors.background = brush.colour;
    else if (dc.hasBackground)
        colors.background = dc.background;
    return colors;
}
