#include "dialogs/masks/maskdialog.h"

#include "base/callcode/guards.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/fieldcontrols.h"
#include "dialogs/masks/services/maskcontrols.h"
#include "dialogs/masks/services/maskglobals.h"
#include "tables/open/open.h"
#include "ui/controls/lists.h"

CMaskDialog::CMaskDialog(int templateId, CMaske* owner, uint8_t page_, uint16_t tabPage_)
    : CMyDialog(templateId), mask(owner), page(page_), tabPage(tabPage_)
{
    callChain = DB_GiveCode(52971);
}

CMaskDialog::~CMaskDialog()
{
    wrappers_.clear();
    if (dialogs::Masks().currentMaskDialog == this)
        dialogs::Masks().currentMaskDialog = nullptr;
}

void CMaskDialog::SetCurrent(CMaskDialog* dialog)
{
    const CLevelSetObj level = CLevelSetObj::CLevelSetObj_Limit(1);
    dialogs::MaskGlobals& g = dialogs::Masks();
    g.currentMaskDialog = dialog;
    g.currentPage = dialog ? dialog->page : 0;
}

CMaskDialog* CMaskDialog::Current() { return dialogs::Masks().currentMaskDialog; }

bool CMaskDialog::ExchangeData(bool save) { return IsWindow() ? UpdateData(save) : true; }

CMaskDialog* CMaskDialog::PageDialog() const
{
    if (tabPage == 0 || !mask || page > dialogs::kMaxSubPages)
        return const_cast<CMaskDialog*>(this);
    return mask->pages[page].dialog.get();
}

CDlgMetaClass* CMaskDialog::Wrapper(int controlId) const
{
    for (const auto& w : wrappers_)
        if (w->Id() == controlId)
            return w.get();
    return nullptr;
}

CDlgControl* CMaskDialog::FieldControl(int controlId) const { return dynamic_cast<CDlgControl*>(Wrapper(controlId)); }

bool CMaskDialog::PreTranslateKeyDown(const ui::KeyEvent& k)
{
    if (k.control && &k.control->Owner() == this) {
        if (CDlgMetaClass* w = Wrapper(k.controlId))
            return w->OnKeyDown(k);
        return false;
    }
    // A key for the dialog itself (no control of it has the focus): the mask's
    // hook, once, in the page's dialog.
    if (k.control || !mask || tabPage != 0)
        return false;
    return RunKeyHook(k);
}

namespace {

// Around a hook of the mask: the call level at most 2, the cash-register
// switches off, the dialog current and its page the current page.
class HookScope {
public:
    explicit HookScope(CMaskDialog* dialog)
        : level_(CLevelSetObj::CLevelSetObj_Limit(2)),
          cash0_(&dialogs::Masks().cashSwitch[0], 0),
          cash1_(&dialogs::Masks().cashSwitch[1], 0)
    {
        CMaskDialog::SetCurrent(dialog);
        dialogs::Masks().currentPage = dialog->page;
    }

private:
    const CLevelSetObj level_;
    CByteSetObj cash0_;
    CByteSetObj cash1_;
};

}  // namespace

bool CMaskDialog::RunKeyHook(const ui::KeyEvent& k)
{
    if (!mask)
        return false;
    const HookScope scope(this);
    const uint32_t flags = (k.shift ? 1u : 0u) | (k.ctrl ? 2u : 0u) | (k.alt ? 4u : 0u);
    if (mask->OnKeyDown(static_cast<uint32_t>(k.vk), k.repeat ? 2u : 1u, flags) == 0)
        return false;
    // The hook may ask for the dialog or the mask to end.
    HonourCloseRequest();
    return true;
}

bool CMaskDialog::PreTranslateWheel(const ui::WheelEvent& w)
{
    if (!mask)
        return false;
    if (w.control) {
        // The control's dialog answers, the dialogs around it stay out.
        if (&w.control->Owner() != this)
            return false;
        if (CDlgMetaClass* wrapper = Wrapper(w.controlId); wrapper && wrapper->OnMouseWheel(w.delta) != 0)
            return true;
    } else if (tabPage != 0) {
        return false;
    }
    const HookScope scope(this);
    // The key state as the wheel message carries it (MK_SHIFT, MK_CONTROL).
    const uint32_t flags = (w.shift ? 0x4u : 0u) | (w.ctrl ? 0x8u : 0u);
    return mask->OnMouseWheel(flags, w.delta, 0, 0) != 0;
}

void CMaskDialog::OnActivate(bool active)
{
    {
        CByteSetObj activatingNow(&activating, 1);
        CMyDialog::OnActivate(active);
    }
    // The control that last had the focus gets it back, unless it stopped
    // taking input meanwhile (the key field of a record prepared while a
    // question was open): the focus given while the window was inactive stands.
    if (active && focusControl && dialogs::TakesInput(focusControl))
        focusControl->SetFocus();
}

bool CMaskDialog::PreTranslateKeyUp(const ui::KeyEvent& k)
{
    if (k.control && &k.control->Owner() == this)
        if (CDlgMetaClass* w = Wrapper(k.controlId))
            w->OnKeyUp(k);
    return false;
}

bool CMaskDialog::PreTranslateChar(ui::CharEvent& c)
{
    if (c.control && &c.control->Owner() == this)
        if (CDlgMetaClass* w = Wrapper(c.controlId))
            return w->OnChar(c);
    return false;
}

bool CMaskDialog::ControlFocusNotice(const ui::Command& command)
{
    CDlgMetaClass* w = Wrapper(command.id);
    ui::Control* c = Item(command.id);
    if (!w || !c)
        return false;
    // Each kind of control reports its focus with codes of its own.
    if (command.code == c->FocusNotification(true)) {
        w->OnSetFocus();
        return true;
    }
    if (command.code == c->FocusNotification(false)) {
        w->OnKillFocus(static_cast<int>(command.param));
        return true;
    }
    return false;
}

void CMaskDialog::EnableRecordButton(int controlId, bool enable)
{
    ui::Control* c = Item(controlId);
    if (!c || !mask)
        return;
    if (controlId >= dialogs::kFirstProcButton && controlId <= 40443) {
        const dialogs::MaskProcSlot& slot = mask->procs[controlId - dialogs::kFirstProcButton];
        if (slot.permission && *slot.permission == 0)
            enable = false;
        for (uint32_t i = 0; i < mask->fieldCount && enable; ++i) {
            const Maskenfeld& f = *mask->Field(i);
            if (f.page != page || f.listProc == 0)
                continue;
            bool further = false;
            for (uint16_t b : f.listButtons)
                if (b && controlId == b + 40139)
                    further = true;
            if (f.options & dialogs::kOptReadOnly) {
                if (controlId == f.listProc + 40139 || further)
                    enable = false;
            } else if (further && (mask->editKind == 16 || mask->editKind == 512)) {
                enable = false;
            }
        }
    } else if (controlId >= dialogs::kFirstSubPageButton && controlId <= 40139) {
        const int k = controlId - 40106;
        if (k <= dialogs::kMaxSubPages) {
            const dialogs::MaskPageRecord& p = mask->pages[k];
            const bool any = p.permissionA || p.permissionB;
            const bool allZero = (!p.permissionA || *p.permissionA == 0) && (!p.permissionB || *p.permissionB == 0);
            if (any && allZero)
                enable = false;
        }
    }
    c->Enable(enable);
}

int CMaskDialog::UpdateWithTabPages(bool save)
{
    if (tabPage != 0) {
        // The page's exchange runs this tab page's too; its answer is the answer.
        CMaskDialog* pageDialog = PageDialog();
        return pageDialog && pageDialog != this ? pageDialog->UpdateWithTabPages(save) : (ExchangeData(save) ? 1 : 0);
    }
    if (!mask)
        return ExchangeData(save) ? 1 : 0;
    if (mask->busy || tables::OpenVars().DB_Aktiv)
        return 1;
    int answer = 1;
    {
        CByteSetObj busy;
        busy.Set(&mask->busy, 1);
        // The tab pages of this page: in the save direction the current one
        // saves first, then every other one loads.
        if (hasTabControl) {
            for (dialogs::MaskTabPageRecord& t : mask->tabPages) {
                CMaskDialog* d = t.dialog.get();
                if (!d || d->page != page)
                    continue;
                const bool saves = save && d->tabPage == mask->currentTab;
                if (saves && !d->ExchangeData(true))
                    answer = 0;
            }
            for (dialogs::MaskTabPageRecord& t : mask->tabPages) {
                CMaskDialog* d = t.dialog.get();
                if (!d || d->page != page || (save && d->tabPage == mask->currentTab))
                    continue;
                if (!d->ExchangeData(false))
                    answer = 0;
            }
        }
        if (!ExchangeData(save))
            answer = 0;
        if (mask->refreshRequest >= 2 && save && !ExchangeData(false))
            answer = 0;
        if (mask->refreshRequest >= 3 && hasTabControl)
            for (dialogs::MaskTabPageRecord& t : mask->tabPages) {
                CMaskDialog* d = t.dialog.get();
                if (d && d->page == page && d->tabPage == mask->refreshTabPage && !d->ExchangeData(false))
                    answer = 0;
            }
        mask->refreshRequest = 0;
    }
    if (hasTabControl)
        for (dialogs::MaskTabPageRecord& t : mask->tabPages) {
            CMaskDialog* d = t.dialog.get();
            if (d && d->page == page)
                dialogs::maskui::ShowPage(*d, d->tabPage == mask->currentTab);
        }
    return answer;
}
