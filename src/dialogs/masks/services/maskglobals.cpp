#include "dialogs/masks/services/maskglobals.h"

#include <cstring>

#include "tables/records/recordinterface.h"

namespace {

// Built by the static initialisers; destroyed at exit (OkSet frees its table).
dialogs::MaskGlobals g_masks;

int32_t ArbeitsmodusSource() { return g_masks.DB_Arbeitsmodus; }

}  // namespace

dialogs::MaskGlobals& dialogs::Masks() { return g_masks; }

void dialogs::ResetMaskGlobals()
{
    MaskGlobals& g = g_masks;
    g.currentMaskDialog = nullptr;
    g.currentPage = 0;
    g.runningMask = nullptr;
    g.runningEditKind = 0;
    g.DB_Arbeitsmodus = kModeBrowsing;
    g.editPermission = nullptr;
    g.developerUser = 0;
    g.okSet.table.reset(new uint8_t[256]());
    g.okSet.upperCase = 0;
    g.okSet.loadedClass = OkSet::kNoClass;
    for (VL_Suchbegriff& t : g.filterTerms)
        t = VL_Suchbegriff();
}

void dialogs::InstallMaskServices() { tables::SetEditModeSource(ArbeitsmodusSource); }
