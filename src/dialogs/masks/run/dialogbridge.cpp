#include "dialogs/masks/run/dialogbridge.h"

#include <map>

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"

namespace {

// The procedure commands remembered before a dialog's initialisation ended.
std::map<const CMaskDialog*, std::pair<int, intptr_t>>& Deferred()
{
    static std::map<const CMaskDialog*, std::pair<int, intptr_t>> deferred;
    return deferred;
}

}  // namespace

bool dialogs::bridge::Initialised(const CMaskDialog& d) { return d.IsWindow(); }

void dialogs::bridge::RememberDeferred(CMaskDialog& d, int id, intptr_t param) { Deferred()[&d] = {id, param}; }

bool dialogs::bridge::OpenedByOk(const CMaskDialog& d) { return d.IsWindow() && d.Item(1) != nullptr; }

void dialogs::bridge::SetSuppressLookups(CMaskDialog&, uint8_t) {}

void dialogs::bridge::SetEditState(CMaskDialog&, int) {}

int dialogs::bridge::Save(CMaskDialog& d) { return d.UpdateWithTabPages(true); }

int dialogs::bridge::Load(CMaskDialog& d) { return d.UpdateWithTabPages(false); }

void dialogs::bridge::DestroyControls(CMaskDialog& d) { Deferred().erase(&d); }

uint16_t dialogs::bridge::CurrentTabPage(const CMaskDialog& d)
{
    const CMaske* m = d.mask;
    if (!m || m->currentTab == 0 || m->currentTab > kTabPages)
        return 0;
    const CMaskDialog* t = m->tabPages[m->currentTab - 1].dialog.get();
    return t && t->page == d.page ? t->tabPage : 0;
}
