#include "dialogs/masks/maskdialog.h"

#include "base/callcode/guards.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/services/maskcontrols.h"
#include "dialogs/masks/services/maskglobals.h"
#include "tables/open/open.h"

CMaskDialog::CMaskDialog(int templateId, CMaske* owner, uint8_t page_, uint16_t tabPage_)
    : CMyDialog(templateId), mask(owner), page(page_), tabPage(tabPage_)
{
}

CMaskDialog::~CMaskDialog()
{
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

bool CMaskDialog::ExchangeData(bool) { return true; }

CMaskDialog* CMaskDialog::PageDialog() const
{
    if (tabPage == 0 || !mask || page > dialogs::kMaxSubPages)
        return const_cast<CMaskDialog*>(this);
    return mask->pages[page].dialog.get();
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
