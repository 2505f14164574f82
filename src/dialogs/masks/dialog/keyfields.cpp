/*
 * Decides which fields open a page as leading key fields, from the main-index flag HI, the NA kind
 * and the field's page and tab page.
 */
#include "dialogs/masks/dialog/keyfields.h"

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/maskfields.h"
#include "storage/dictionary/felddef.h"

namespace dialogs {

bool IsMainKeyField(const Maskenfeld& f)
{
    const FeldDef* d = FieldDefOf(f);
    return d && (d->flags & storage::kFeldFlag_HI) && f.naKind <= 1;
}

bool LeadingKeyFields::Next(const Maskenfeld& f)
{
    const bool keySort = IsMainKeyField(f) || (f.naKind >= 2 && f.naKind <= 5) || f.naKind == kNaNoControl;
    // Once false it stays false, so a key field after a break is no longer leading.
    if (leading_ && !(keySort && f.page == 0 && f.tabPage == 0))
        leading_ = false;
    return leading_;
}

}  // namespace dialogs
