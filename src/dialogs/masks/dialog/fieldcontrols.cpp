/*
 * Key, character and focus handling for the controls of a mask dialog. CDlgMetaClass holds the
 * shared state (owner, field, modifier flags, step) and the base key table. CDlgControl adds radio
 * groups, list arrows, character filtering and field-to-field movement, and CDlgButton moves from
 * buttons back to fields. A key goes first to the mask's hook through KeyHook, then to the class's
 * own rules, and last to BaseKeys, which turns what is left into posted commands. A focus move
 * sets step, asks the target dialog through Send whether the field may be left, then walks the
 * mask's field list; step returns to 0 when the move ends.
 */
#include "dialogs/masks/dialog/fieldcontrols.h"

#include <algorithm>
#include <vector>

#include "base/callcode/guards.h"
#include "base/format/fieldtypes.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskglobals.h"
#include "storage/dictionary/catalogue.h"
#include "tables/open/open.h"
#include "ui/app/virtual_keys.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/views.h"
#include "ui/dialog/dialog.h"

using namespace dialogs;

namespace {

using tables::DbActive;

const FeldDef* DefOf(const Maskenfeld* f)
{
    // A null field or an index at or past the dictionary's field count gives null, so callers can
    // use Feld without range checks.
    return f && f->field < storage::Dict().fieldCount ? &Feld(f->field) : nullptr;
}

uint8_t TypeOf(const Maskenfeld* f)
{
    const FeldDef* d = DefOf(f);
    // 0 when there is no definition; it matches none of the type letters tested below.
    return d ? d->type : 0;
}

// The field's value bytes in its table's record, or null.
uint8_t* ValueOf(const Maskenfeld* f)
{
    // Also null when the table is undefined or has no record buffer; otherwise the buffer plus the
    // field's offset, e.g. offset 12 points at the thirteenth byte.
    const FeldDef* d = DefOf(f);
    if (!d || !storage::IsDefinedTable(f->table))
        return nullptr;
    TabDef& t = Tab(f->table);
    if (!t.recordBuffer)
        return nullptr;
    return static_cast<uint8_t*>(t.recordBuffer) + d->offset;
}

// The function key's number 1..14, 0 for other keys.
int FunctionKey(int vk) { return vk >= ui::VK_F1 && vk < ui::VK_F1 + 14 ? vk - ui::VK_F1 + 1 : 0; }

// Both the list procedure and the list view must be set; a null field has no list.
bool HasList(const Maskenfeld* f) { return f && f->listProc != 0 && f->listView != 0; }

// Moves a list view's selection one row up or down, inside its rows.
void StepRow(ui::Control* c, int step)
{
    auto* view = dynamic_cast<ui::ListView*>(c);
    if (!view)
        return;
    const int row = view->SelectedItem();
    if (row < 0)
        return;
    // There is no wrap-around: e.g. row 0 stepping -1 gives -1, and the last row stepping +1
    // equals ItemCount, and both return unchanged.
    const int next = row + step;
    if (next < 0 || next >= view->ItemCount())
        return;
    view->SelectItem(next);
}

}  // namespace

// ---- CDlgMetaClass ----------------------------------------------------------------

CDlgMetaClass::CDlgMetaClass(CMaskDialog* owner_, Maskenfeld* field_) : owner(owner_), field(field_) {}

CDlgMetaClass::~CDlgMetaClass() = default;

// 0 until Attach binds a control.
int CDlgMetaClass::Id() const { return window_ ? window_->Id() : 0; }

CMaskDialog* CDlgMetaClass::TargetDialog() const
{
    if (!owner)
        return nullptr;
    // A non-zero tabPage sends commands to the page dialog; without an owner there is no target,
    // so Post and Send do nothing.
    return owner->tabPage != 0 ? owner->PageDialog() : owner;
}

void CDlgMetaClass::Post(int id, bool ownWindow) const
{
    // The control's id goes in the last argument only when ownWindow is set, otherwise 0.
    if (CMaskDialog* d = TargetDialog())
        d->PostCommand(id, 0, ownWindow ? Id() : 0);
}

intptr_t CDlgMetaClass::Send(int id) const
{
    CMaskDialog* d = TargetDialog();
    // 0 without a target dialog, which the leave and radio checks read as a refusal.
    return d ? d->SendCommand(id, 0, 0) : 0;
}

bool CDlgMetaClass::DroppedDown() const
{
    // Only a combo box can be dropped down; any other control answers false.
    auto* combo = dynamic_cast<ui::ComboBox*>(window_);
    return combo && combo->IsDroppedDown();
}

namespace {

// The corner controls (40920..40923) end each paint by taking the band of the
// colour of their top right pixel off their top: in every column, from the top
// down to the first pixel of another colour, at most 19 rows, those pixels get
// the dialog's background.
void ClearCornerBand(ui::PaintedPixels& p, ui::COLORREF background)
{
    if (p.width <= 0 || p.height <= 0)
        return;
    const ui::COLORREF reference = p.Pixel(p.width - 1, 0);
    // The row limit scales with the display, e.g. scale 1.5 gives 28.5 + 0.5 = 29 rows, capped at
    // the paint height.
    const int rows = std::min(p.height, static_cast<int>(19 * p.scale + 0.5));
    // Each column stops at its first pixel that differs from the reference, so only the band
    // touching the top edge is repainted.
    for (int x = p.width - 1; x >= 0; --x)
        for (int y = 0; y < rows && p.Pixel(x, y) == reference; ++y)
            p.SetPixel(x, y, background);
}

}  // namespace

void CDlgMetaClass::Attach(ui::Control* control)
{
    window_ = control;
    // A rich edit sets memo even when the field's type is not 'M'; nothing here clears it.
    if (dynamic_cast<ui::RichEdit*>(control))
        memo = 1;
    const auto* self = dynamic_cast<const CDlgControl*>(this);
    // Only CDlgControl objects with corner set get the hook; the lambda keeps the dialog pointer
    // and reads its background colour at each paint.
    if (control && owner && self && self->corner) {
        CMaskDialog* dialog = owner;
        control->SetPaintHook([dialog](ui::PaintedPixels& p) { ClearCornerBand(p, dialog->backgroundColor); });
    }
}

bool CDlgMetaClass::KeyHook(const ui::KeyEvent& k)
{
    // The layer hands the modifier state with every key.
    shiftDown = k.shift ? 1 : 0;
    // Refreshed on every key so MoveToField and RadioKey copy the modifiers of the key that
    // started the move; without an owner the hook never takes a key.
    ctrlDown = k.ctrl ? 1 : 0;
    return owner && owner->RunKeyHook(k);
}

bool CDlgMetaClass::OnKeyDown(const ui::KeyEvent& k)
{
    if (KeyHook(k))
        return true;
    return BaseKeys(k);
}

void CDlgMetaClass::OnKeyUp(const ui::KeyEvent& k)
{
    if (k.vk == ui::VK_SHIFT)
        shiftDown = 0;
    // Releasing Alt clears ctrlDown just as releasing Ctrl does.
    if (k.vk == ui::VK_CONTROL || k.vk == ui::VK_MENU)
        ctrlDown = 0;
}

// Only shiftDown is cleared; ctrlDown lasts until a key up or the next key.
void CDlgMetaClass::OnSetFocus() { shiftDown = 0; }

intptr_t CDlgMetaClass::OnMouseWheel(int delta)
{
    if (!owner || owner->wheelListId == 0)
        return 0;
    auto* view = owner->Item<ui::ListView>(owner->wheelListId);
    if (!view)
        return 0;
    // Three rows per notch, as the list itself scrolls.
    const int rows = -delta / 120 * 3;
    const int row = view->SelectedItem() < 0 ? 0 : view->SelectedItem();
    // Clamped to 0..ItemCount-1 and starting from row 0 when nothing is selected; an empty list
    // selects nothing, yet the wheel still counts as handled.
    const int to = std::max(0, std::min(view->ItemCount() - 1, row + rows));
    if (view->ItemCount() > 0)
        view->SelectItem(to);
    return 1;
}

bool CDlgMetaClass::BaseKeys(const ui::KeyEvent& k)
{
    const bool shift = k.shift;
    const bool ctrl = k.ctrl;
    const CMaske* m = owner ? owner->mask : nullptr;
    const int fk = FunctionKey(k.vk);
    // Table entry 0 leaves the key unbound, 1 binds it to its own number, any other value is used
    // as the number; e.g. functionKeys[4] = 1 makes F5 post 40139 + 5.
    auto bound = [m](int key) -> int {
        if (!m || key < 1 || key > 14)
            return 0;
        const uint8_t n = m->functionKeys[key - 1];
        return n == 0 ? 0 : n == 1 ? key : n;
    };
    // 1. The keys of a field's list.
    if (listKey) {
        // Checked first so an HBL field's Space and Ctrl+F4 win over the F4 rules below.
        if (k.vk == ui::VK_SPACE || (k.vk == ui::VK_F4 && ctrl)) {
            Post(40727, true);
            return true;
        }
        if (k.vk == ui::VK_INSERT) {
            Post(40726, true);
            return true;
        }
    }
    // 2. Bound function keys, whatever the modifiers.
    if (fk == 4 || (fk >= 3 && fk <= 12)) {
        if (const int n = bound(fk)) {
            Post(40139 + n, false);
            return true;
        }
    }
    // 3. Ctrl.
    if (ctrl) {
        if (shift && fk >= 1 && fk <= 10) {
            // Offset by the raw virtual-key code, not by the key number fk.
            Post(40841 + k.vk, false);
            return true;
        }
        if (fk == 3) {
            Post(40725, true);
            return true;
        }
    }
    // 4. F3.
    if (fk == 3) {
        // Only plain or Shift-only F3 gets here, since Ctrl+F3 returned above.
        Post(shift ? 40729 : 40712, true);
        return true;
    }
    // 5. F4: a drop-down list opens its list.
    if (fk == 4) {
        // A combo box keeps F4, so the control itself opens its list.
        if (combo)
            return false;
        Post(ctrl ? 40723 : shift ? 40724 : kCmdSelectionList, true);
        return true;
    }
    // 6. Bound F1 and F2.
    if (fk == 1 || fk == 2) {
        // Checked after the Ctrl rules, so Ctrl+Shift+F1 posts the Ctrl+Shift command even when F1
        // is bound.
        if (const int n = bound(fk)) {
            Post(40139 + n, false);
            return true;
        }
    }
    // 7. Unbound function keys.
    const bool either = shift || ctrl;
    // For F5..F9 Shift or Ctrl picks the second command, and only F7 and F8 carry the control's
    // id; F2, F10, F11, F13 and F14 fall through to the Enter and Escape checks.
    switch (fk) {
        case 5:
            Post(either ? 40715 : 40711, false);
            return true;
        case 6:
            Post(either ? 40716 : 40710, false);
            return true;
        case 7:
            Post(either ? 40721 : 40720, true);
            return true;
        case 8:
            Post(either ? 40722 : 40719, true);
            return true;
        case 9:
            Post(either ? 40714 : 40713, false);
            return true;
        case 1:
            Post(kCmdHelp, true);
            return true;
        case 12:
            Post(ui::IDOK, false);
            return true;
        default:
            break;
    }
    // 8. Enter.
    if (k.vk == ui::VK_RETURN) {
        // Multi-line texts, Ctrl+Enter and an open drop-down leave Return to the control;
        // otherwise it confirms the dialog.
        if (memo || ctrl)
            return false;
        if (!combo || !DroppedDown()) {
            Post(ui::IDOK, false);
            return true;
        }
        return false;
    }
    // 9. Escape.
    if (k.vk == ui::VK_ESCAPE) {
        Post(ui::IDCANCEL, false);
        return true;
    }
    return false;
}

// ---- CDlgControl ----------------------------------------------------------------

CDlgControl::CDlgControl(CMaskDialog* owner_, Maskenfeld* field_, uint8_t inputClass_, uint16_t fieldIndex_)
    : CDlgMetaClass(owner_, field_), inputClass(inputClass_), fieldIndex(fieldIndex_)
{
    const FeldDef* d = DefOf(field_);
    if (field_ && d) {
        // e.g. a 'W' field with radioCount 2, or one with a vlId and no HBL option, is never a
        // combo.
        combo = field_->radioCount == 0 && (d->type == 'Y' || d->type == 'W') &&
                        Feld_GetPropNr(*d) < storage::kNoEnumNr && (field_->vlId == 0 || (field_->options & kOptHBL))
                    ? 1
                    : 0;
        listKey = (field_->options & kOptHBL) ? 1 : 0;
        memo = d->type == 'M' ? 1 : 0;
        // Attach reads corner to decide whether to install the corner paint hook.
        corner = field_->controlId >= 40920 && field_->controlId <= 40923 ? 1 : 0;
    }
}

bool CDlgControl::RadioKey(const ui::KeyEvent& k)
{
    // A refusal still takes the key, so the arrow never reaches the button.
    if (Send(kCmdMayRadioChange) == 0)
        return true;
    const uint8_t* value = ValueOf(field);
    if (!value || !owner)
        return true;
    const int count = field->radioCount;
    // The first value byte is read as the current button index.
    const int current = value[0];
    const bool jump = k.shift || k.ctrl;
    int next;
    // Left and F7 step back; Shift or Ctrl jumps to the first button, and the first button stays
    // put.
    if (k.vk == ui::VK_LEFT || k.vk == ui::VK_F7) {
        if (jump)
            next = 0;
        else if (current == 0)
            return true;
        else
            next = current - 1;
    } else {
        // e.g. count 3: 1 gives 2, a jump gives 2, 2 and 3 stay, and 5 restarts at 0.
        if (jump)
            next = count - 1;
        else if (current < count - 1)
            next = current + 1;
        else if (current == count - 1 || current == count)
            return true;
        else
            next = 0;
    }
    // Also covers count 0, where a forward jump gives -1.
    if (next == current || next < 0)
        return true;
    // Index 0 is the field's own control and index i is radio[i-1]; indexes past kMaxRadioObjects
    // give null.
    auto button = [this](int i) -> ui::Control* {
        if (i == 0)
            return field->control;
        return i - 1 < kMaxRadioObjects ? field->radio[i - 1] : nullptr;
    };
    // Every button is unchecked first, so only the chosen one ends checked.
    for (int i = 0; i < count; ++i)
        if (auto* b = dynamic_cast<ui::StateButton*>(button(i)))
            b->SetCheck(0);
    if (ui::Control* b = button(next)) {
        b->SetFocus();
        if (CDlgMetaClass* w = owner->Wrapper(b->Id())) {
            w->shiftDown = shiftDown;
            w->ctrlDown = ctrlDown;
        }
        step = 0;
        if (auto* state = dynamic_cast<ui::StateButton*>(b))
            state->SetCheck(1);
    }
    // Reported after the check states are final.
    Send(kCmdRadioChanged);
    return true;
}

bool CDlgControl::ListArrow(const ui::KeyEvent& k)
{
    CMaske* m = owner->mask;
    const int rowStep = k.vk == ui::VK_UP ? -1 : 1;
    if (field->options & kOptLFF) {
        // With option LFF the next field's list is driven, or this field's own when it is the
        // last; the key is taken even when no row moved.
        Maskenfeld* listField = m->Field(fieldIndex + 1u < m->fieldCount ? fieldIndex + 1u : fieldIndex);
        if (HasList(listField))
            StepRow(listField->control, rowStep);
        return true;
    }
    if (HasList(field)) {
        auto* view = dynamic_cast<ui::ListView*>(field->control);
        if (view && view->SelectedItem() >= 0) {
            const int row = view->SelectedItem();
            // Inside the rows the list moves; at its top or bottom, or with no selection, the
            // arrow leaves the field instead.
            if ((rowStep < 0 && row > 0) || (rowStep > 0 && row < view->ItemCount() - 1)) {
                view->SelectItem(row + rowStep);
                return true;
            }
        }
    }
    // MoveToField returns at once on step 0, so step is set before the question and reset when the
    // dialog refuses.
    step = rowStep;
    if (Send(kCmdLeaveArrow) != 0)
        MoveToField(0);
    else
        step = 0;
    return true;
}

bool CDlgControl::OnKeyDown(const ui::KeyEvent& k)
{
    if (KeyHook(k))
        return true;
    const bool ctrl = k.ctrl;
    const bool shift = k.shift;
    // 1. Radio groups.
    if (radioMember && (k.vk == ui::VK_LEFT || k.vk == ui::VK_F7 || k.vk == ui::VK_RIGHT || k.vk == ui::VK_F8))
        return RadioKey(k);
    bool toArrows = false;
    // 2. Tab.
    if (k.vk == ui::VK_TAB) {
        if (ctrl && Id() == 128) {
            // Ctrl+Tab on control 128 is not a field move; it falls through to BaseKeys.
            toArrows = true;
        } else {
            step = shift ? -1 : 1;
            if (Send(kCmdLeaveTab) != 0)
                MoveToField(0);
            else
                step = 0;
            return true;
        }
    }
    // 3. Enter as Tab.
    if (!toArrows && k.vk == ui::VK_RETURN && Masks().enterAsTab && !ctrl && !memo && !DroppedDown()) {
        step = shift ? -1 : 1;
        if (Send(kCmdLeaveEnter) == 0) {
            step = 0;
            return true;
        }
        CMaskDialog* target = TargetDialog();
        // Without page or tab page, mode 0 wraps round, so the key is always taken; otherwise mode
        // 1 stops at the last field and Return goes on to BaseKeys, which confirms the dialog.
        if (target && target->page == 0 && target->tabPage == 0) {
            MoveToField(0);
            return true;
        }
        if (MoveToField(1))
            return true;
        step = 0;
        toArrows = true;
    }
    // 4. Page keys.
    if (!toArrows && (k.vk == ui::VK_NEXT || k.vk == ui::VK_PRIOR)) {
        step = k.vk == ui::VK_NEXT ? 1 : -1;
        // PgDn and PgUp ask with separate commands; mode 2 visits only fields with option PGDN.
        if (Send(k.vk == ui::VK_NEXT ? kCmdLeavePgDn : kCmdLeavePgUp) != 0)
            MoveToField(2);
        else
            step = 0;
        return true;
    }
    // 5. Up and Down.
    if ((k.vk == ui::VK_UP || k.vk == ui::VK_DOWN) && !ctrl && !memo && !DroppedDown())
        return ListArrow(k);
    // 6. The rest.
    const uint8_t type = TypeOf(field);
    if ((k.vk == ui::VK_LEFT || k.vk == ui::VK_RIGHT) && (type == 'W' || type == 'U') && field &&
        field->listProc != 0) {
        // The same commands as unmodified F7 and F8 in BaseKeys.
        Post(k.vk == ui::VK_LEFT ? 40720 : 40719, true);
        return true;
    }
    if (ctrl && k.vk == ui::VK_OEM_MINUS) {
        if (auto* edit = dynamic_cast<ui::Edit*>(Window())) {
            // Ctrl+Minus writes byte 0xAD over the edit's selection.
            edit->ReplaceSel("\xAD");
            return true;
        }
    }
    return BaseKeys(k);
}

bool CDlgControl::OnChar(ui::CharEvent& c)
{
    MaskGlobals& g = Masks();
    ui::Control* w = Window();
    if (g.cashSwitch[0] || g.cashSwitch[1]) {
        const bool empty = w && w->Text().empty();
        // The space is posted but not taken, so it still goes on through the filter below.
        if (empty && c.ch == ' ')
            Post(kCmdCashSpace, true);
        static const struct {
            char typed;
            const char* word;
        } kWords[] = {
            {',', "GUTSCHRIFT:"}, {'/', "KARTE:"}, {'*', "BAR:"},    {'.', "TEXT:"}, {'-', "STORNO:"},
            {'+', "MENGE:"},      {'#', "PREIS:"}, {'%', "RABATT:"}, {'<', "BON:"},
        };
        // A listed character in an empty control becomes its word in an edit and is dropped either
        // way.
        if (empty)
            for (const auto& word : kWords)
                if (c.ch == static_cast<unsigned char>(word.typed)) {
                    if (auto* edit = dynamic_cast<ui::Edit*>(w))
                        edit->ReplaceSel(word.word);
                    return true;
                }
    }
    // The filter is shared through Masks(), so it is rebuilt for this control's input class on
    // each character.
    g.okSet.Build(inputClass);
    if (combo || g.okSet.Allows(c.ch)) {
        if (g.okSet.upperCase)
            c.ch = g.okSet.Convert(c.ch);
        return false;
    }
    // A refused character is dropped, except carriage return, which always reaches the control.
    return c.ch != '\r';
}

void CDlgControl::OnSetFocus()
{
    shiftDown = 0;
    // CDlgButton::Move starts its search from this recorded control.
    if (CMaskDialog* target = TargetDialog())
        target->focusControl = Window();
}

void CDlgControl::OnKillFocus(int to)
{
    // Nothing happens during this control's own move, when the focus leaves the dialog, while the
    // mask is busy or while a database action runs.
    if (step != 0 || to == 0 || MaskBusy(owner ? owner->mask : nullptr) || DbActive())
        return;
    CMaskDialog* target = TargetDialog();
    if (!target || !target->PostCommand(kCmdFocusLost, 0, to))
        return;
    ui::Control* now = owner->Item(to);
    // When the control that got the focus is disabled, the focus moves on forward from this field.
    if (now && !now->IsEnabled()) {
        step = 1;
        MoveToField(0);
    }
}

bool CDlgControl::MoveToField(int mode)
{
    // Every later exit resets step to 0, leaving the control idle.
    if (step == 0 || !owner || !owner->mask)
        return false;
    CMaske* m = owner->mask;
    const int n = m->fieldCount;
    if (n == 0) {
        // A mask without fields (the date picker's) has nowhere to go.
        step = 0;
        return false;
    }
    const uint8_t page = field ? field->page : owner->page;
    const CMaskDialog* pageDialog = owner->PageDialog();
    // Fields on tab pages are filtered only when the page dialog has a tab control.
    const uint16_t tab = pageDialog && pageDialog->hasTabControl ? m->currentTab : 0;
    // With Ctrl held the move cycles procedure buttons and counts as done whether or not one was
    // found.
    if (ctrlDown) {
        CycleProcedureButtons(*owner, Id(), step);
        step = 0;
        return true;
    }
    // Read as 16 bits, -1 becomes 65535, over 10000, so stepping back from field 0 gives n-1;
    // stepping past the end gives 0, and mode 1 also flags the end.
    auto wrap = [n, mode](int c, bool& end) -> int {
        const uint16_t c16 = static_cast<uint16_t>(c);
        if (c16 > 10000)
            return n - 1;
        if (c16 >= n) {
            if (mode == 1)
                end = true;
            return 0;
        }
        return c16;
    };
    auto keyField = [](const Maskenfeld& f) {
        const FeldDef* d = DefOf(&f);
        // A key field has the lowest flag bit of its definition set.
        return d && (d->flags & 1u);
    };
    bool end = false;
    int cand = wrap(fieldIndex + step, end);
    if (end) {
        step = 0;
        return false;
    }
    if (mode == 1 && m->editRefused) {
        const Maskenfeld& f = *m->Field(cand);
        const uint8_t na = f.naKind;
        // In mode 1 with editRefused, the next field must be a key field with naKind 2..6 or 11
        // and up, or Enter stops at once.
        if (!keyField(f) || na <= 1 || (na >= 7 && na <= 10)) {
            step = 0;
            return false;
        }
    }
    for (;;) {
        // Coming back round to this field means no other field qualifies.
        if (cand == fieldIndex) {
            step = 0;
            return false;
        }
        Maskenfeld& f = *m->Field(cand);
        // Key fields qualify only when edits are refused or the mask mode is non-zero.
        const bool qualifies = f.page == page && (f.tabPage == 0 || f.tabPage == tab) &&
                               (mode != 2 || (f.options & kOptPGDN)) && TakesInput(f.control) && f.newState == 0 &&
                               (m->editRefused || m->maskMode != 0 || !keyField(f));
        if (qualifies) {
            ui::Control* got = f.FocusControl();
            // The wrapper of the control FocusControl returns gets this control's modifier flags,
            // so a held Shift or Ctrl carries on.
            CDlgMetaClass* w = got ? owner->Wrapper(got->Id()) : nullptr;
            if (w) {
                w->shiftDown = shiftDown;
                w->ctrlDown = ctrlDown;
            }
            step = 0;
            return true;
        }
        // In mode 1 with editRefused, Enter also stops at the first non-key field with naKind 0 or
        // 1.
        if (mode == 1 && m->editRefused && !keyField(f) && f.naKind <= 1) {
            step = 0;
            return false;
        }
        cand = wrap(cand + step, end);
        if (end) {
            step = 0;
            return false;
        }
    }
}

// ---- CDlgButton ----------------------------------------------------------------

CDlgButton::CDlgButton(CMaskDialog* owner_, Maskenfeld* field_) : CDlgMetaClass(owner_, field_) {}

bool CDlgButton::Move(int stepBy, bool ctrl)
{
    // The field search runs only when Ctrl is not held or no button was found.
    if (ctrl && CycleProcedureButtons(*owner, Id(), stepBy))
        return true;
    CMaske* m = owner->mask;
    if (!m || m->fieldCount == 0)
        return true;
    CMaskDialog* target = TargetDialog();
    int start = 0;
    if (target && target->focusControl)
        for (uint32_t i = 0; i < m->fieldCount; ++i)
            if (m->Field(i)->control == target->focusControl) {
                start = static_cast<int>(i);
                break;
            }
    const int n = m->fieldCount;
    const uint16_t tab = owner->PageDialog() && owner->PageDialog()->hasTabControl ? m->currentTab : 0;
    // Backward starts on the recorded field, forward on the next; e.g. n 5, start 4: forward tries
    // 0..4, backward 4 down to 0.
    int cand = stepBy < 0 ? start : (start + 1) % n;
    // At most n tries; when no field takes input the focus stays and the key is still taken.
    for (int tries = 0; tries < n; ++tries) {
        Maskenfeld& f = *m->Field(cand);
        if (f.page == owner->page && (f.tabPage == 0 || f.tabPage == tab) && TakesInput(f.control)) {
            f.FocusControl();
            break;
        }
        cand = (cand + stepBy + n) % n;
    }
    step = 0;
    return true;
}

bool CDlgButton::OnKeyDown(const ui::KeyEvent& k)
{
    CMaske* m = owner ? owner->mask : nullptr;
    // Every key is swallowed here, before the mask's hook.
    if (MaskBusy(m) || (owner && owner->notInitialised) || DbActive())
        return true;
    if (KeyHook(k))
        return true;
    int vk = k.vk;
    // Return becomes Tab unless Ctrl is held, arrow navigation is off or a drop-down is open.
    if (vk == ui::VK_RETURN && Masks().enterAsTab && !k.ctrl && !noArrowNavigation && !DroppedDown())
        vk = ui::VK_TAB;
    if (vk == ui::VK_TAB)
        return Move(k.shift ? -1 : 1, k.ctrl);
    if (!noArrowNavigation && (vk == ui::VK_UP || vk == ui::VK_DOWN))
        return Move(vk == ui::VK_UP ? -1 : 1, k.ctrl);
    return BaseKeys(k);
}

// ---- helpers ----------------------------------------------------------------

bool dialogs::TakesInput(const ui::Control* c)
{
    if (!c || !c->IsEnabled() || !c->IsVisible())
        return false;
    const auto* edit = dynamic_cast<const ui::EditBase*>(c);
    // Enabled, visible controls other than edits always take input.
    return !edit || !edit->IsReadOnly();
}

ui::Control* dialogs::CycleProcedureButtons(CMaskDialog& dialog, int fromId, int stepBy)
{
    auto fits = [&dialog](CMaskDialog& in, int id) -> ui::Control* {
        // Only enabled, visible controls with a wrapper and an id from kFirstSubPageButton to
        // 40443 fit.
        if (id < kFirstSubPageButton || id > 40443)
            return nullptr;
        ui::Control* c = in.Item(id);
        if (!c || !c->IsEnabled() || !c->IsVisible() || !in.Wrapper(id))
            return nullptr;
        (void)dialog;
        return c;
    };
    const std::vector<int> ids = dialog.ItemIds();
    // With duplicate ids the last match wins; an unknown fromId leaves -1, so a forward search
    // starts at index 0 and a backward one finds nothing.
    int at = -1;
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == fromId)
            at = static_cast<int>(i);
    const int n = static_cast<int>(ids.size());
    // No wrap-around within the dialog: the search runs from the neighbour of fromId to the end or
    // start of the list.
    for (int i = at + (stepBy < 0 ? -1 : 1); i >= 0 && i < n; i += stepBy < 0 ? -1 : 1)
        if (ui::Control* c = fits(dialog, ids[i])) {
            c->SetFocus();
            return c;
        }
    if (dialog.tabPage != 0) {
        CMaskDialog* page = dialog.PageDialog();
        // The page's controls are searched from the first, whatever the direction.
        if (page && page != &dialog)
            for (int id : page->ItemIds())
                if (ui::Control* c = fits(*page, id)) {
                    c->SetFocus();
                    return c;
                }
    }
    return nullptr;
}

uint8_t dialogs::FieldInputClass(const Maskenfeld& f)
{
    const FeldDef* d = DefOf(&f);
    if (!d)
        return 0;
    // An explicitly given class wins; kEingabeklasseNachTyp defers to the field's type.
    if (const int given = Feld_GetEingabeklasse(*d); given != kEingabeklasseNachTyp)
        return static_cast<uint8_t>(given);
    const base::FieldType* t = base::FindFieldType(d->type);
    if (!t)
        return 0;
    // An unknown type letter gave 0 above; option HEX picks the type's hex input class.
    return (f.options & kOptHEX) ? t->hexInputClass : t->inputClass;
}
