// The computer-number dialog of the login (dialog 32174, "Rechnernummer
// festlegen"): a mask over the memory-only table "MemVar2" with the one field
// "RechnerNr W" on control 1395. Its initialisation shows the previous number
// (1396), the computer (1398) and Windows user (1399) registered under it when
// there was one, and the first free number (1397); 1400 stays hidden and
// disabled. The number field starts at the first free number and takes no
// number above 999, the highest the login request carries (it sends the number
// modulo 1000): the range message says so as it is typed. Tab walks the
// field, OK and "Abbrechen".
//
// The launcher installs AskComputerNumber as the login's computer-number prompt
// (serverclient/login/login.h) at start-up: it runs the mask in edit kind 4, mask mode
// 1, again while it is confirmed with the number 0.
#pragma once

#include <cstdint>

#include "serverclient/login/rechnernr.h"
#include "starter/dialogs/zugangsdaten_keyboard.h"

class CRechnerNrMaske : public starter::KeyboardMask {
public:
    // The previous number is the global computer number at construction.
    CRechnerNrMaske(const char* rechnername, const char* benutzer, uint16_t ersteFreie);

    int32_t InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog) override;

    uint16_t previousNumber = 0;
    char computerName[31] = {};
    char userName[31] = {};
    uint16_t firstFree = 0;
};

namespace starter {

inline constexpr int kComputerNumberMaskFields = 30;
// The highest number the dialog takes: the login request carries the number
// modulo 1000.
inline constexpr uint16_t kHighestComputerNumber = 999;

// The prompt: the number entered (never 0), or 0 when the user cancelled.
uint16_t AskComputerNumber(const char* rechnername, const char* benutzer, uint16_t ersteFreie);

// Makes AskComputerNumber the login's prompt.
void InstallComputerNumberDialog();

}  // namespace starter
