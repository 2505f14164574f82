/*
 * Each call reads or sets one field of the mask dialog or forwards to one of its methods, and
 * CurrentTabPage looks up the tab-page number among the mask's tab-page records.
 */
#include "dialogs/masks/run/dialogbridge.h"

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"

bool dialogs::bridge::Initialised(const CMaskDialog& d) { return d.notInitialised == 0; }

void dialogs::bridge::RememberDeferred(CMaskDialog& d, int id, intptr_t param)
{
    // Only the low 16 bits of the id are kept (0x12345 is stored as 0x2345), and the parameter is
    // cut to 32 bits.
    d.deferredCommand = static_cast<uint32_t>(id) & 0xFFFF;
    d.deferredCommandHigh = static_cast<uint32_t>(param);
}

bool dialogs::bridge::OpenedByOk(const CMaskDialog& d) { return d.openedByOk != 0; }

void dialogs::bridge::SetSuppressLookups(CMaskDialog& d, uint8_t on) { d.suppressLookups = on; }

void dialogs::bridge::SetEditState(CMaskDialog& d, int state) { d.SetEditState(state); }

int dialogs::bridge::Save(CMaskDialog& d) { return d.UpdateWithTabPages(true); }

int dialogs::bridge::Load(CMaskDialog& d) { return d.UpdateWithTabPages(false); }

void dialogs::bridge::DestroyControls(CMaskDialog& d) { d.DestroyControls(); }

uint16_t dialogs::bridge::CurrentTabPage(const CMaskDialog& d)
{
    const CMaske* m = d.mask;
    const CMaskDialog* pageDialog = d.PageDialog();
    if (!m || !pageDialog || !pageDialog->hasTabControl)
        return 0;
    for (const MaskTabPageRecord& t : m->tabPages) {
        const CMaskDialog* tab = t.dialog.get();
        // A record matches only when both its page and its tab index equal the page dialog's, and
        // the first match wins.
        if (tab && tab->page == pageDialog->page && tab->tabIndex == pageDialog->currentTabIndex)
            return tab->tabPage;
    }
    return 0;
}
