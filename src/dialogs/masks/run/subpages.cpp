// Sub-pages of a running mask, and the focus on the first field of a page.
#include <memory>
#include <string>

#include "base/callcode/guards.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run/callcodes_run.h"
#include "dialogs/masks/run/dialogbridge.h"
#include "dialogs/masks/run/runstate.h"
#include "dialogs/masks/services/maskcontrols.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/masks/services/snapshot.h"
#include "storage/dictionary/catalogue.h"
#include "tables/use/use.h"
#include "ui/controls/pages.h"

using namespace dialogs;

// Runs sub-page n modally over this mask dialog. Every refusal and the normal end go through
// end(), which tells the mask the page closed and then acts on a close request raised meanwhile:
// one for the whole mask posts IDOK or IDCANCEL to this dialog, and anything else is cleared.
void CMaskDialog::OpenSubPage(int n)
{
    CMaske& m = *mask;
    Run().closeRequest = kCloseNone;
    const CLevelSetObj level = CLevelSetObj::CLevelSetObj_Limit(2);
    const auto end = [&] {
        m.OnClosed(static_cast<uint8_t>(n), 0);
        const uint8_t r = Run().closeRequest;
        if (r == kCloseOkMask)
            PostCommand(ui::IDOK);
        else if (r == kCloseCancelMask)
            PostCommand(ui::IDCANCEL);
        else
            Run().closeRequest = kCloseNone;
    };
    if (m.searchState) {
        ShowErrorNumber(802, 0, m.Ctx(kCC_SubSearchState));
        return end();
    }
    // Valid pages are 1..kMaxSubPages and must have a dialog; n must also stay below pageCount,
    // which is checked after the save.
    if (n < 1 || n > kMaxSubPages || !m.pages[n].dialog) {
        ShowInfoBox("Unterseite nicht definiert.", m.Ctx(kCC_SubUndefined), 0, 0);
        return end();
    }
    DBI_Use(m.mainTable, m.Ctx(kCC_SubMainTable), 0);
    // A false answer from bridge::Save ends the call at once, without end().
    if (!bridge::Save(*this))
        return;
    if (n >= m.pageCount) {
        // Builds the message insert, e.g. "SeitenNr=3, DialogID=120" for page 3 of template 120.
        const std::string insert = "SeitenNr=" + std::to_string(n) + ", DialogID=" + std::to_string(TemplateId());
        ShowErrorNumber(507, 1, m.Ctx(kCC_SubBeyond), insert.c_str());
        return end();
    }
    MaskPageRecord& p = m.pages[n];
    // A kind 1 page always saves the record first; a kind 2 page saves only when no record is
    // held. A zero answer from SaveRecord stops the sub-page from opening.
    if (p.kind == 1 || (p.kind == 2 && !m.recordHeld)) {
        uint8_t cancelled = 0;
        if (m.SaveRecord(true, &cancelled, 2) == 0)
            return;
    }
    {
        // The block ends the snapshot and the command-byte object before end() runs. Kind 1 takes
        // the snapshot in mode 1, every other kind in mode 0.
        MaskRecordSnapshot snap(&m, n, p.kind == 1 ? 1 : 0);
        m.MarkFieldsForRefresh();
        CByteSetObj commands(&m.commandByte, 0);
        // The outer value is kept so nested sub-pages restore it when they end.
        const uint8_t outerSubPage = Run().subPageRunning;
        Run().subPageRunning = static_cast<uint8_t>(n);
        for (;;) {
            const int ended = p.dialog->DoModal(this);
            bridge::DestroyControls(*p.dialog);
            // After each modal run, this dialog and its page become current again, because the
            // sub-page had changed them.
            SetCurrent(this);
            Masks().currentPage = page;
            // A result of 0 means the sub-page was cancelled: the record returns to the snapshot
            // and the loop ends.
            if (m.result == 0) {
                snap.Restore(255);
                break;
            }
            const bool ok = m.CanEndSubPage(static_cast<uint8_t>(n), 0);
            m.result = ok ? 1 : 0;
            // The sub-page reopens while CanEndSubPage refuses, with its fields marked for
            // refresh. A negative DoModal answer leaves the loop even after a refusal.
            if (ok || ended < 0)
                break;
            m.result = 1;
            m.MarkFieldsForRefresh();
        }
        Run().subPageRunning = outerSubPage;
        m.result = 1;
        // The result is forced to 1, and the record's values go back into this dialog's controls.
        bridge::Load(*this);
    }
    end();
}

bool CMaskDialog::FocusFirstField()
{
    CMaske* m = mask;
    if (!m)
        return false;
    // Only mask mode 0 makes OK the default button here.
    if (m->maskMode == 0)
        SetDefaultId(ui::IDOK);
    const uint16_t current = bridge::CurrentTabPage(*this);
    for (uint32_t i = 0; i < m->fieldCount; ++i) {
        Maskenfeld& f = *m->Field(i);
        // Fields are checked in order. The first field on this page that lies on no tab page
        // (tabPage 0) or on the current tab page, with naKind at most 1 and kind other than 4,
        // gets the focus.
        if (f.page != page || (f.tabPage != 0 && f.tabPage != current))
            continue;
        if (f.naKind > 1 || f.kind == 4)
            continue;
        f.FocusControl();
        return true;
    }
    return false;
}

void CMaskDialog::ShowCurrentTabPage()
{
    CMaske* m = mask;
    if (!m)
        return;
    SetDefaultId(ui::IDOK);
    const uint16_t current = bridge::CurrentTabPage(*this);
    // Tab-page dialogs of this page are shown when they match the current tab page and hidden
    // otherwise.
    for (MaskTabPageRecord& t : m->tabPages) {
        CMaskDialog* d = t.dialog.get();
        if (d && d->page == page && d->IsWindow())
            maskui::ShowPage(*d, d->tabPage == current);
    }
    for (uint32_t i = 0; i < m->fieldCount; ++i) {
        Maskenfeld& f = *m->Field(i);
        if (f.page != page || (f.tabPage != 0 && f.tabPage != current))
            continue;
        // This check is stricter than in FocusFirstField: it also skips kinds above 3 and
        // dictionary fields with the HI flag.
        if (f.naKind > 1 || f.kind > 3)
            continue;
        if (f.field < storage::Dict().fieldCount && (Feld(f.field).flags & storage::kFeldFlag_HI))
            continue;
        f.FocusControl();
        return;
    }
}

intptr_t CMaskDialog::HandleNotify(int controlId, int code, intptr_t)
{
    CMaske* m = mask;
    // Called behind the command guard, which keeps it out while the mask is busy.
    if (!m || !bridge::Initialised(*this))
        return 1;
    // Only a selection change on a nonzero tab control is handled; every path answers 1.
    if (controlId != tabControlId || tabControlId == 0 || code != ui::TCN_SELCHANGE)
        return 1;
    // Selecting a tab in the search state prepares the record first.
    if (page == 0 && m->searchState && !SaveAndPrepareRecord())
        return 1;
    bridge::Save(*this);
    auto* bar = Item<ui::TabControl>(tabControlId);
    if (!bar)
        return 1;
    const int selected = bar->CurSel();
    int record = -1;
    // The tab-page record is found by the bar's selection index among the dialogs of this page; a
    // selection with no record is ignored.
    for (int i = 0; i < kTabPages; ++i) {
        const CMaskDialog* t = m->tabPages[i].dialog.get();
        if (t && t->page == page && t->tabIndex == selected) {
            record = i;
            break;
        }
    }
    if (record < 0)
        return 1;
    // The focus is read before bar->SetFocus below moves it to the bar.
    const bool focusOnBar = FocusId() == tabControlId;
    const uint16_t previous = bridge::CurrentTabPage(*this);
    for (MaskTabPageRecord& t : m->tabPages)
        if (t.dialog && t.dialog->page == page && t.dialog->tabPage == previous && t.dialog->IsWindow())
            maskui::ShowPage(*t.dialog, false);
    bar->SetFocus();
    CMaskDialog* now = m->tabPages[record].dialog.get();
    const int32_t answer = m->OnPageSelected(now->tabPage, now);
    currentTabIndex = static_cast<uint8_t>(selected);
    // The current tab is stored 1-based, so record 0 is stored as 1.
    m->currentTab = static_cast<uint16_t>(record + 1);
    // The new page shows before its field takes the focus (a hidden control
    // cannot take it).
    if (now->IsWindow())
        maskui::ShowPage(*now, true);
    bar->Show(true);
    if (!focusOnBar) {
        for (uint32_t i = 0; i < m->fieldCount; ++i) {
            Maskenfeld& f = *m->Field(i);
            if (f.page != page || f.tabPage != now->tabPage || !f.control || !f.control->IsEnabled())
                continue;
            // An answer of 2 or more names the field to focus: with answer 7, only field 7
            // qualifies. If no field matches, the bar keeps the focus. Answers below 2 take the
            // first enabled field of the tab page.
            if (answer >= 2 && f.field != static_cast<uint32_t>(answer))
                continue;
            f.FocusControl();
            break;
        }
    }
    return 1;
}
