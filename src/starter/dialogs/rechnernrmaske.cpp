/*
 * Asks the user for a computer number through a mask on an in-memory one-field table.
 * AskComputerNumber opens the table with the first free number as its value, runs a
 * CRechnerNrMaske until a nonzero number is confirmed or the mask is left, then closes the table.
 * InstallComputerNumberDialog makes this the login's prompt.
 */
#include "starter/dialogs/rechnernrmaske.h"

#include <algorithm>
#include <iterator>

#include "base/callcode/callcode.h"
#include "dialogs/masks/maskdialog.h"
#include "platform/byteorder.h"
#include "serverclient/login/login.h"
#include "starter/callcodes/callcodes_cloud.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"

CRechnerNrMaske::CRechnerNrMaske(const char* rechnername, const char* benutzer, uint16_t ersteFreie)
{
    // The question derives the previous number, the names and the first free number from the
    // arguments; the mask keeps copies for InitDialog.
    const serverclient::ComputerNumberQuestion q(rechnername, benutzer, ersteFreie);
    previousNumber = q.previousNumber;
    std::copy(std::begin(q.computerName), std::end(q.computerName), computerName);
    std::copy(std::begin(q.userName), std::end(q.userName), userName);
    firstFree = q.firstFree;
}

int32_t CRechnerNrMaske::InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog)
{
    KeyboardMask::InitDialog(page, tabPage, dialog);
    LimitNumber(dialog, 1395, starter::kHighestComputerNumber);
    // The question is rebuilt from the kept fields, so Shown() formats the same data the
    // constructor took.
    serverclient::ComputerNumberQuestion q("", "", firstFree);
    q.previousNumber = previousNumber;
    std::copy(std::begin(computerName), std::end(computerName), q.computerName);
    std::copy(std::begin(userName), std::end(userName), q.userName);
    const serverclient::ComputerNumberQuestion::Texts t = q.Shown();
    dialog->SetItemText(1396, t.previousNumber);
    // The computer and user lines are filled only when there was a previous number.
    if (previousNumber != 0) {
        dialog->SetItemText(1398, t.computer);
        dialog->SetItemText(1399, t.user);
    }
    dialog->SetItemText(1397, t.firstFree);
    return 1;
}

uint16_t starter::AskComputerNumber(const char* rechnername, const char* benutzer, uint16_t ersteFreie)
{
    // "RechnerNr W": the field offers the first free number.
    uint8_t record[2] = {};
    // The field's word is stored little-endian: 5 becomes the bytes 05 00.
    platform::StoreLE16(record, ersteFreie);
    DB_TabelleMemVar2();
    DB_Feld("RechnerNr W");
    const uint64_t code = DB_GiveCode(kCC_ComputerNumberDialog);
    // If the table does not open, 0 is returned, the same result as a cancelled dialog.
    if (DB_OpenByCode(record, sizeof record, code, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0) != tables::kOpenDone)
        return 0;
    uint16_t number = 0;
    {
        CRechnerNrMaske mask(rechnername, benutzer, ersteFreie);
        if (mask.DB_Maske_InitByName(uint32_t(code), uint32_t(code >> 32), "MemVar2",
                                     serverclient::kComputerNumberDialog, kComputerNumberMaskFields)) {
            mask.DB_MFeldByName("RechnerNr", 1395);
            // A confirmed 0 is no number: the dialog comes again.
            while (mask.DB_Maske_Start(4, "", 1, 0) == 1) {
                number = platform::LoadLE16(record);
                if (number != 0)
                    break;
            }
        }
    }
    DB_CloseByCode(0, 0, code, 0);
    return number;
}

void starter::InstallComputerNumberDialog() { serverclient::Login().computerNumberPrompt = AskComputerNumber; }
