/*
 * Runs the access-data dialog. The access data are first copied into a mask record. The
 * memory-only table is then defined field by field and opened by a call code on that record. An
 * AccessDataMask binds each field to its control and runs. The record's values are copied back
 * only when the dialog is confirmed, and the table is closed and the password wiped on every way
 * out after a successful open.
 */
#include "starter/dialogs/zugangsdatendialog.h"

#include "base/callcode/callcode.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/maskdialog.h"
#include "starter/callcodes/callcodes_cloud.h"
#include "starter/dialogs/zugangsdaten_keyboard.h"
#include "starter/dialogs/zugangsdatenmaske.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "ui/controls/edits.h"

namespace {

// The customer number holds 32 bits, the port 16; the texts' lengths are the
// mask's own. An address is taken without the blanks around it, as the
// numbers are.
class AccessDataMask : public starter::KeyboardMask {
public:
    int32_t InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog) override
    {
        KeyboardMask::InitDialog(page, tabPage, dialog);
        // The limits follow the field types: the customer number is the 32-bit U field and the
        // port the 16-bit W field.
        LimitNumber(dialog, 302, 0xFFFFFFFFu);
        LimitNumber(dialog, 301, 0xFFFF);
        if (auto* address = dialog->Item<ui::Edit>(300))
            address->SetTrimInput(true);
        return 1;
    }
};

}  // namespace

bool starter::RunAccessDataDialog(ZugangsdatenRec& zd)
{
    ZugangsdatenMaskRec record;
    Zugangsdaten_InMaske(zd, record);

    // The fields are defined in the record's layout order, which the fixed offsets of
    // ZugangsdatenMaskRec depend on.
    DB_TabelleMemVar2();
    for (const char* definition : kAccessDataFieldDefinitions)
        DB_Feld(definition);
    const uint64_t code = DB_GiveCode(kCC_CloudDialog);
    // If the open fails, no dialog is shown, but the password copied into the record is still
    // wiped before returning false.
    if (DB_OpenByCode(record.bytes, ZugangsdatenMaskRec::kSize, code, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0) !=
        tables::kOpenDone) {
        record.ClearSecret();
        return false;
    }
    bool confirmed = false;
    {
        AccessDataMask mask;
        // The 64-bit call code is passed as its low and high 32-bit halves.
        if (mask.DB_Maske_InitByName(uint32_t(code), uint32_t(code >> 32), kAccessDataTable, kAccessDataDialog,
                                     kAccessDataMaskFields)) {
            mask.DB_MFeldByName("ServerLIZ", 302);
            mask.DB_MFeldByName("Firma", 304);
            // The names after '?' are the fields this radio field governs, here the address and
            // port; "PWSpeichern" likewise governs "AutoLogin".
            mask.DB_MFeldByName("IPManuell RB2 ?ServerIP ?PortNr", 180);
            mask.DB_MFeldByName("ServerIP", 300);
            mask.DB_MFeldByName("PortNr", 301);
            mask.DB_MFeldByName("PWAusw", 280);
            mask.DB_MFeldByName("ServerPW1", 303);
            mask.DB_MFeldByName("PWSpeichern ?AutoLogin", 30001);
            mask.DB_MFeldByName("AutoLogin", 30002);
            // Only a result of 1 counts as confirmed; any other result leaves the caller's access
            // data untouched.
            confirmed = mask.DB_Maske_Start(4, "", 1, 0) == 1;
        }
    }
    if (confirmed)
        Zugangsdaten_AusMaske(record, zd);
    DB_CloseByCode(0, 0, code, 0);
    record.ClearSecret();
    return confirmed;
}
