#include "dialogs/masks/services/maskglobals.h"

#include <new>

namespace {

// Built by the static initialisers; destroyed at exit (OkSet frees its table).
dialogs::MaskGlobals g_masks;

}  // namespace

dialogs::MaskGlobals& dialogs::Masks() { return g_masks; }

void dialogs::ResetMaskGlobals()
{
    // Built anew in place, so every member is back at its start and references
    // to the context stay valid.
    g_masks.~MaskGlobals();
    new (&g_masks) MaskGlobals();
}
