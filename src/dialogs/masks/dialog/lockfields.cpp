// Lock fields, the edit state and the page marks of a mask dialog.
#include <cstring>
#include <string>

#include "base/language/language.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/keyfields.h"
#include "dialogs/masks/dialog/maskfields.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/parsers.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/pages.h"
#include "ui/controls/views.h"

using namespace dialogs;

namespace {

// True for edit kinds 16 and 512; with them fields stay disabled outside edit calls and buttons
// 40103 and 40106 stay off.
bool ViewKind(int32_t editKind) { return editKind == 16 || editKind == 512; }

// The odd NA kinds 1, 3, 5 and 7: outside edit calls their controls are hidden on disabling unless
// a lock is pending, and shown on enabling.
bool NaHiddenKind(uint8_t na) { return na == 1 || na == 3 || na == 5 || na == 7; }

// Fields that a lock makes read-only instead of disabling.
bool ReadOnlyCapable(const Maskenfeld& f, const FeldDef& d)
{
    // strchr also matches the terminating NUL, so type 0 is ruled out by the second test.
    if (std::strchr("ADEGHILMNQSVXZ", d.type) && d.type != 0)
        return true;
    // U, W and Y count only as plain entries: no list, no radio group and no enumeration.
    if (d.type == 'U' || d.type == 'W' || d.type == 'Y')
        return f.listProc == 0 && f.radioCount == 0 && !IsEnumeration(d);
    return false;
}

void SetReadOnly(ui::Control* c, bool on)
{
    if (auto* edit = dynamic_cast<ui::Edit*>(c))
        edit->SetReadOnly(on);
    else if (auto* rich = dynamic_cast<ui::RichEdit*>(c))
        rich->SetReadOnly(on);
}

// The tab bar of a field of kind 4 shows its current tab highlighted while the
// field is open.
void HighlightCurrentTab(ui::Control* c, bool on)
{
    if (auto* bar = dynamic_cast<ui::TabControl*>(c))
        bar->HighlightItem(bar->CurSel(), on);
}

void ClearListSelection(ui::Control* c)
{
    if (auto* box = dynamic_cast<ui::ListBox*>(c))
        box->SetCurSel(-1);
    else if (auto* view = dynamic_cast<ui::ListView*>(c))
        view->SelectItem(-1);
}

}  // namespace

// Runs the lock entries of field pos against its value a; each entry's target decides the effect:
// a group of following fields plus the page and procedure buttons, every following field (expanded
// once into single entries), one field with its children, or a control by id.
void CMaskDialog::EvaluateLockFields(uint32_t pos, uint16_t a)
{
    Maskenfeld* f = mask ? mask->Field(pos) : nullptr;
    if (!f)
        return;
    const uint8_t na = f->naKind;
    const bool refreshOnly = na == 2 || na == 3 || na == 4 || na == 5 || na == kNaNoControl;
    // Nothing is done in search state, without entries, for a field itself locked unless its lock
    // is pending, or for NA kinds 2 to 5 and no-control fields without a refresh request;
    // naRefresh is cleared on these exits too.
    if (mask->searchState || f->lockCount == 0 || (f->newState != 0 && !(f->options & kOptLockPending)) ||
        (refreshOnly && !f->naRefresh)) {
        f->naRefresh = 0;
        return;
    }
    // A 40950 entry stands for one entry per following field of the page and
    // tab page, made once.
    const MaskLockEntry* first = mask->LockEntry(f->firstLock);
    if (first && first->target == kLockAllFollowing && !(f->options & kOptExpanded)) {
        // Taken by value, so the loop reads nothing through the entry pointer while AddLockField
        // adds entries.
        const MaskLockEntry model = *first;
        // For pos 3 with fields 4, 5 and 7 on the same page and tab page, three entries are added
        // with the model's compare mode, list flag and bounds.
        for (uint32_t j = pos + 1; j < mask->fieldCount; ++j) {
            const Maskenfeld& g = *mask->Field(j);
            if (g.page == f->page && g.tabPage == f->tabPage)
                mask->AddLockField(static_cast<uint16_t>(pos), j, model.compareMode, (model.flags & kLockList) != 0,
                                   model.first, model.second, true, false, 0, true);
        }
        // The flag makes the expansion happen once; it also makes entries mark pending locks and
        // stops kLockHide from hiding targets.
        f->options |= kOptExpanded;
    }
    const bool expanded = (f->options & kOptExpanded) != 0;
    for (uint32_t k = 0; k < f->lockCount; ++k) {
        MaskLockEntry* e = mask->LockEntry(f->firstLock + k);
        if (!e)
            break;
        const bool holds = TestLockCondition(e->compareMode, (e->flags & kLockList) != 0, a, e->first, e->second);
        const bool fieldTarget = (e->flags & kLockFieldTarget) != 0;
        // A group entry acts only while its condition holds and never undoes itself: later fields
        // of the page in any tab page, except kinds 1 and 4, NA kinds other than 0 and fields with
        // a new state, become locked (2) or, with kLockHide, hidden (1).
        if (!fieldTarget && e->target == kLockGroup) {
            if (!holds)
                continue;
            for (uint32_t j = pos + 1; j < mask->fieldCount; ++j) {
                Maskenfeld& g = *mask->Field(j);
                if (g.page != f->page || g.kind == 1 || g.kind == 4 || g.naKind != 0 || g.newState != 0)
                    continue;
                g.newShow = (e->flags & kLockHide) ? 1 : 0;
                g.newState = g.newShow ? 1 : 2;
            }
            auto disableEverywhere = [this](int id) {
                EnableItem(id, false);
                for (MaskTabPageRecord& t : mask->tabPages)
                    if (t.dialog && t.dialog->page == page && t.dialog->IsWindow())
                        t.dialog->EnableItem(id, false);
            };
            // Only from the main page: sub page sp+1 has button kFirstSubPageButton + sp, so three
            // pages touch the buttons of pages 1 and 2; pages without a dialog or in state 1 are
            // skipped.
            if (f->page == 0 && mask->pageCount > 1)
                for (int sp = 0; sp + 1 < mask->pageCount && sp + 1 <= kMaxSubPages; ++sp) {
                    const MaskPageRecord& rec = mask->pages[sp + 1];
                    if (rec.dialog && rec.state != 1)
                        disableEverywhere(kFirstSubPageButton + sp);
                }
            for (int s = 0; s < kProcSlots; ++s)
                if (mask->procs[s].procedure && mask->procs[s].state != 1)
                    disableEverywhere(kFirstProcButton + s);
            e->resolved = 1;
            continue;
        }
        if (!fieldTarget && e->target == kLockAllFollowing)
            continue;
        if (fieldTarget || e->target < 40000) {
            // Field entries act only once resolved; target is then a field index.
            if (!e->resolved)
                continue;
            Maskenfeld* t = mask->Field(e->target);
            if (!t)
                continue;
            // A holding condition locks an unlocked target (state 2, pending when the entry came
            // from expansion) or takes the pending mark off a locked one; a failing condition
            // leaves the state as it is.
            const bool lockedBefore = t->newState != 0;
            if (!lockedBefore) {
                if (holds) {
                    if (expanded)
                        t->options |= kOptLockPending;
                    t->newState = 2;
                }
            } else if ((t->options & kOptLockPending) && holds) {
                t->options &= ~kOptLockPending;
            }
            // Hiding applies only to entries not made by expansion and turns a locked target into
            // state 1.
            const bool hide = (e->flags & kLockHide) && !expanded;
            if (t->newState != 0 && hide)
                t->newState = 1;
            // A target before pos is applied to its controls now and recorded as applied; for a
            // later target only newShow is set, and only if it was not locked before.
            const bool before = e->target < pos;
            auto settle = [this, before, hide](Maskenfeld& g, bool wasLocked) {
                if (g.newState == g.appliedState && g.newShow == g.appliedShow)
                    return;
                if (before) {
                    const bool locked = g.newState != 0;
                    if (g.naKind != kNaNoControl)
                        ApplyFieldState(g, !locked, false, (g.options & kOptLockPending) != 0, hide);
                    // Locked becomes 1 when hidden and 2 otherwise; unlocked stays 0.
                    g.newState = locked ? (hide ? 1 : 2) : 0;
                    g.options &= ~kOptLockPending;
                    g.appliedState = g.newState;
                    g.appliedShow = hide ? 1 : 0;
                    g.newShow = g.appliedShow;
                } else if (!wasLocked) {
                    g.newShow = hide ? 1 : 0;
                }
            };
            settle(*t, lockedBefore);
            // Children of the target without a new state of their own take over its state and
            // visibility and settle the same way.
            for (uint32_t j = 0; j < mask->fieldCount; ++j) {
                Maskenfeld& g = *mask->Field(j);
                if (g.parentField != e->target || &g == t || g.newState != 0)
                    continue;
                g.newState = t->newState;
                g.newShow = t->newShow;
                settle(g, false);
            }
            continue;
        }
        // A control.
        const int id = static_cast<int>(e->target);
        // Ids from 40490 on are shown or hidden, not enabled; procedure and page buttons follow
        // their slot's or page's hide flag, pages indexed as in MarkFilledPages (page k is 40106 +
        // k).
        bool controlHide = id >= 40490;
        if (id >= kFirstProcButton && id <= 40440)
            controlHide = mask->procs[id - kFirstProcButton].hide != 0;
        else if (id >= kFirstSubPageButton && id <= 40139 && id - 40106 <= kMaxSubPages)
            controlHide = mask->pages[id - 40106].hide != 0;
        ui::Control* c = Item(id);
        if (!c)
            continue;  // no such control here
        // A control follows the condition both ways, off while it holds and on when it fails;
        // ShowProcedurePicture gets the first chance, EnableRecordButton the rest.
        if ((e->flags & kLockHide) || controlHide)
            c->Show(!holds);
        else if (!ShowProcedurePicture(id, holds))
            EnableRecordButton(id, !holds);
    }
    f->naRefresh = 0;
}

// Enables or disables field f's control, label, VL, Daten, Neu and Historie buttons and radio
// objects; editCall marks SetEditState's calls for leading key fields, while lockPending and hide
// come from lock entries. Several checks turn enable off first.
void CMaskDialog::ApplyFieldState(Maskenfeld& f, bool enable, bool editCall, bool lockPending, bool hide)
{
    if (f.naKind == kNaNoControl || !mask)
        return;
    const FeldDef* d = FieldDefOf(f);
    if (!d)
        return;
    // The controls live in the dialog of the field's tab page.
    CMaskDialog* host = this;
    // Only the label is looked up in the host; the control and buttons are stored in the field.
    if (f.tabPage != 0 && f.tabPage != tabPage)
        for (MaskTabPageRecord& t : mask->tabPages)
            if (t.dialog && t.dialog->page == f.page && t.dialog->tabPage == f.tabPage)
                host = t.dialog.get();
    const bool readOnlyMode = (f.options & kOptReadOnly) != 0;
    // Read-only-mode fields react only for hidden NA kinds: NA kind 1 asked to enable becomes a
    // pending disable and ends shown but not editable; asked to disable, it is hidden.
    if (readOnlyMode) {
        if (editCall || lockPending)
            return;
        if (!NaHiddenKind(f.naKind))
            return;
        lockPending = enable;
        enable = false;
    }
    const bool capable = ReadOnlyCapable(f, *d);
    // List-driven U, W and Y fields escape the view-kind disable, and the disable branch never
    // calls Enable(false) on them.
    const bool listStaysUsable =
        f.listProc != 0 && (d->type == 'U' || d->type == 'W' || d->type == 'Y') && ViewKind(mask->editKind);
    if (!editCall && ViewKind(mask->editKind) && !listStaysUsable)
        enable = false;
    if (f.kind == 2 || f.kind == 3)
        enable = false;
    if (f.page > 0 && f.page <= kMaxSubPages) {
        const MaskPageRecord& rec = mask->pages[f.page];
        // A sub page permission byte of 0 disables; without that pointer, a non-null permissionB
        // disables.
        if (rec.permissionA ? *rec.permissionA == 0 : rec.permissionB != nullptr)
            enable = false;
    }
    if (f.tabPage != 0)
        for (const MaskTabPageRecord& t : mask->tabPages)
            if (t.dialog && t.dialog->page == f.page && t.dialog->tabPage == f.tabPage && t.permission &&
                *t.permission == 0)
                enable = false;

    ui::Control* c = f.control;
    ui::Control* label = f.labelId ? host->Item(f.labelId) : nullptr;
    const uint8_t* linkedPermission =
        d->linkedTable < base::kNoTable ? TablePermission(d->linkedTable) : static_cast<const uint8_t*>(nullptr);
    if (enable) {
        // The label is hidden while the field is enabled and shown on disabling unless the NA kind
        // is kNaHide.
        if (label)
            label->Show(false);
        // Controls of NA kind 4 and 8 to 10 are never touched here.
        if (c && f.naKind != 4 && (f.naKind < 8 || f.naKind > 10)) {
            if (f.appliedShow || f.appliedState == 1 || (!editCall && NaHiddenKind(f.naKind)))
                c->Show(true);
            c->Enable(true);
            if (capable && !readOnlyMode)
                SetReadOnly(c, false);
            HighlightCurrentTab(c, true);
        }
        // Buttons are enabled or disabled only for edit calls and NA kind 0; otherwise just shown.
        const bool buttons = editCall || f.naKind == 0;
        auto button = [buttons](ui::Control* b, bool on) {
            if (!b)
                return;
            b->Show(true);
            if (buttons)
                b->Enable(on);
        };
        button(f.vlButton, f.vlId < 40239);
        // With linked permission byte p, Daten is on unless p is 0 and Neu only for p 1 or from 3
        // on; p 2 leaves Daten on, Neu off.
        button(f.datenButton, !linkedPermission || *linkedPermission != 0);
        button(f.neuButton, !linkedPermission || *linkedPermission == 1 || *linkedPermission >= 3);
        button(f.historieButton, true);
        // Radio objects start at the second: radioCount 3 touches radio[0] and radio[1].
        for (int i = 1; i < f.radioCount && i <= kMaxRadioObjects; ++i)
            button(f.radio[i - 1], true);
        f.appliedState = 0;
        f.appliedShow = 0;
        return;
    }
    // The NA kind stays changed for later calls; the label is hidden below.
    if (f.kind == 3)
        f.naKind = kNaHide;  // for good
    if (f.listProc)
        ClearListSelection(c);
    // Hide wins; edit calls leave NA kinds above 1 alone; hidden NA kinds without a pending lock
    // vanish; read-only-mode fields, reached only with a pending lock, stay visible; the rest
    // becomes read-only or disabled.
    if (c && f.naKind != 4 && (f.naKind < 8 || f.naKind > 10)) {
        if (hide) {
            c->Show(false);
        } else if (editCall && f.naKind > 1) {
            // left as it is
        } else if (!editCall && NaHiddenKind(f.naKind) && !lockPending) {
            c->Show(false);
        } else if (readOnlyMode) {
            c->Show(true);
        } else {
            if (f.appliedShow || f.appliedState == 1)
                c->Show(true);
            if (capable)
                SetReadOnly(c, true);
            else if (!listStaysUsable)
                c->Enable(false);
            HighlightCurrentTab(c, false);
        }
    }
    if (!editCall) {
        // Buttons hide with the field or for NA kinds other than 0 without a pending lock;
        // otherwise they stay visible and all but Daten are disabled.
        const bool hideButtons = hide || (f.naKind != 0 && !lockPending);
        auto button = [hideButtons](ui::Control* b, bool disable) {
            if (!b)
                return;
            if (hideButtons) {
                b->Show(false);
                return;
            }
            b->Show(true);
            if (disable)
                b->Enable(false);
        };
        button(f.vlButton, true);
        button(f.neuButton, true);
        button(f.historieButton, true);
        button(f.datenButton, false);  // a linked record stays viewable
        for (int i = 1; i < f.radioCount && i <= kMaxRadioObjects; ++i)
            button(f.radio[i - 1], true);
    }
    if (label)
        label->Show(f.naKind != kNaHide);
}

// Leading key fields of this dialog's page are enabled in states 1 and 3 and disabled in 2; other
// fields are enabled in state 2 unless a lock set their new state, disabled in state 1, untouched
// in state 3 or kind 4.
void CMaskDialog::SetEditState(int state)
{
    if (!mask)
        return;
    if (mask->maskMode == 0) {
        LeadingKeyFields leading;
        for (uint32_t i = 0; i < mask->fieldCount; ++i) {
            Maskenfeld& f = *mask->Field(i);
            if (f.page != page)
                continue;
            if (leading.Next(f)) {
                ApplyFieldState(f, state != 2, true, false, false);
                continue;
            }
            if (state == 3 || f.kind == 4)
                continue;
            ApplyFieldState(f, state == 2 && f.newState == 0, false, false, false);
        }
        if (page == 0 && tabPage == 0)
            if (ui::Control* ok = Item(ui::IDOK))
                ok->SetText(GetLanguageText(state == 1 ? (ViewKind(mask->editKind) ? 1050 : 872) : 873));
        if (state != 3) {
            const uint8_t* permission = TablePermission(mask->mainTable);
            // Buttons 40102 to 40443 are on only in state 2; 40102 and 40104 need edit kind 4,
            // 40103 and 40106 a non-view kind and table permission none, 1 or 4 (40103) or none, 1
            // or 5 (40106).
            for (int id = 40102; id <= 40443; ++id) {
                bool on = state == 2;
                if (on && (id == 40102 || id == 40104))
                    on = mask->editKind == 4;
                if (on && id == 40103)
                    on = !ViewKind(mask->editKind) && (!permission || *permission == 1 || *permission == 4);
                if (on && id == 40106)
                    on = !ViewKind(mask->editKind) && (!permission || *permission == 1 || *permission == 5);
                if (Item(id)) {
                    EnableRecordButton(id, on);
                    continue;
                }
                // A button not in this dialog is sought in the open tab page dialogs of the same
                // page.
                for (MaskTabPageRecord& t : mask->tabPages)
                    if (t.dialog && t.dialog->page == page && t.dialog->IsWindow() && t.dialog->Item(id))
                        t.dialog->EnableRecordButton(id, on);
            }
        }
    }
    if (hasTabControl)
        for (MaskTabPageRecord& t : mask->tabPages)
            if (t.dialog && t.dialog->page == page && t.dialog->IsWindow())
                t.dialog->ShowWindow(t.dialog->tabPage == mask->currentTab ? ui::SW_SHOW : ui::SW_HIDE);
    // The controls' colours follow their new states at once, also when no load
    // pass (which sets them too) comes after the switch, as after a store.
    if (mask->maskMode == 0 && IsWindow()) {
        ApplyControlColors();
        for (MaskTabPageRecord& t : mask->tabPages)
            if (t.dialog && t.dialog.get() != this && t.dialog->page == page && t.dialog->IsWindow())
                t.dialog->ApplyControlColors();
    }
}

// Stars the buttons of sub pages and procedure slots holding data and unstars empty ones, then
// shows record number and count; kOptMarked, cleared once, marks targets of holding lock
// conditions, which then never count, and marks stay for later pages.
void CMaskDialog::MarkFilledPages()
{
    if (!mask)
        return;
    for (uint32_t i = 0; i < mask->fieldCount; ++i)
        mask->Field(i)->options &= ~kOptMarked;
    auto firstByte = [](const Maskenfeld& f) -> uint8_t {
        const uint8_t* v = FieldValue(f);
        // FieldValue is non-null only with a dictionary entry, so the dereference is covered;
        // length 0 counts as empty.
        return v && FieldDefOf(f)->length ? v[0] : 0;
    };
    // Only enabled controls get a star; removal drops the last character whenever a star is
    // present.
    auto mark = [this](ui::Control* c, bool filled) {
        if (!c)
            return;
        std::string text = c->Text();
        const bool starred = text.find('*') != std::string::npos;
        if (filled && c->IsEnabled() && !starred)
            c->SetText(text + "*");
        else if (!filled && starred && !text.empty())
            c->SetText(text.substr(0, text.size() - 1));
        (void)this;
    };
    for (int k = 1; k < mask->pageCount && k <= kMaxSubPages; ++k) {
        const MaskPageRecord& rec = mask->pages[k];
        bool filled = false;
        // A page naming a table and flag field is filled by a non-zero flag byte; otherwise its
        // NA-kind-0 fields without NOSTERN are checked until one is filled.
        if (rec.table < base::kNoTable && rec.flagField < storage::Dict().fieldCount) {
            Maskenfeld probe{};
            probe.table = rec.table;
            probe.field = rec.flagField;
            filled = firstByte(probe) != 0;
        } else {
            for (uint32_t i = 0; i < mask->fieldCount && !filled; ++i) {
                Maskenfeld& f = *mask->Field(i);
                if (f.page != k || (f.options & kOptMarked) || f.naKind != 0 || (f.options & kOptNOSTERN))
                    continue;
                const uint8_t* v = FieldValue(f);
                const FeldDef* d = FieldDefOf(f);
                if (!v || !d)
                    continue;
                // Conditions see a little-endian 16-bit value for width-2 fields of length 2 or
                // more; the filled test reads only the first byte.
                const uint16_t value = d->width == 2 && d->length >= 2 ? platform::LoadLE16(v) : v[0];
                for (uint32_t n = 0; n < f.lockCount; ++n) {
                    const MaskLockEntry* e = mask->LockEntry(f.firstLock + n);
                    if (!e || !e->resolved || !(e->flags & kLockFieldTarget))
                        continue;
                    if (!TestLockCondition(e->compareMode, (e->flags & kLockList) != 0, value, e->first, e->second))
                        continue;
                    if (Maskenfeld* t = mask->Field(e->target))
                        t->options |= kOptMarked;
                    for (uint32_t j = 0; j < mask->fieldCount; ++j)
                        if (mask->Field(j)->parentField == e->target)
                            mask->Field(j)->options |= kOptMarked;
                }
                if (!(f.options & kOptMarked) && v[0] != 0)
                    filled = true;
            }
        }
        mark(Item(40106 + k), filled);
    }
    for (int k = 0; k < kProcSlots; ++k) {
        const MaskProcSlot& slot = mask->procs[k];
        ui::Control* c = Item(kFirstProcButton + k);
        // Procedure buttons are starred whether or not enabled.
        if (!c || slot.table >= base::kNoTable || slot.field >= storage::Dict().fieldCount)
            continue;
        Maskenfeld probe{};
        probe.table = slot.table;
        probe.field = slot.field;
        const bool filled = firstByte(probe) != 0;
        std::string text = c->Text();
        const bool starred = text.find('*') != std::string::npos;
        if (filled && !starred)
            c->SetText(text + "*");
        else if (!filled && starred)
            c->SetText(text.substr(0, text.size() - 1));
    }
    // Empty in search state, text 871 when seekNumber is 0, else the number.
    if (showRecordNumber)
        SetItemText(40718, mask->searchState       ? std::string()
                           : mask->seekNumber == 0 ? std::string(GetLanguageText(871))
                                                   : std::to_string(mask->seekNumber));
    if (showRecordCount)
        SetItemText(40717, std::to_string(mask->recordCount));
}
