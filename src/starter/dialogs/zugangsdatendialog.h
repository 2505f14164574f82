// The access-data dialog of the cloud road (StarterUpdate::ZugangsdatenEingeben):
// a mask on dialog 134 over the memory-only table "MemVar2"
// (starter/dialogs/zugangsdatenmaske.h), run in edit kind 4 and mask mode 1.
//
// Fields and controls, in definition order: customer number (302), company short
// name (304), the radio pair "IP-Adresse automatisch ermitteln" /
// "IP-Adresse eingeben" (180, 181), which makes address (300) and port (301)
// editable, the password kind (combo box 280), the password (303, a password
// edit: the screen never shows it), "Paßwort auf diesem Computer speichern"
// (30001), which makes "Zugangsdialog nicht mehr anzeigen" (30002) editable.
// The keyboard works it as any dialog (starter/dialogs/zugangsdaten_keyboard.h): Tab
// walks every control of the description, OK and "Abbrechen" too, the arrows
// choose within the radio pair; the customer number takes no number above
// 4294967295, the port none above 65535, the texts no more than 80 characters
// (of a longer paste what fits, with a beep). Numbers and the address are taken
// without the blanks around them.
//
// Secrets: the password lives in the mask record only while the dialog runs;
// the record is zeroed when the dialog ends, whatever the way.
#pragma once

#include "serverclient/accessdata/zugangsdaten.h"

namespace starter {

inline constexpr int kAccessDataDialog = 134;
inline constexpr int kAccessDataMaskFields = 35;

// Shows the dialog on the access data. True when the user confirmed it: the
// access data are then the dialog's (cleared first, valid, dialog confirmed);
// else they are unchanged. The table is closed and the mask destroyed either way.
bool RunAccessDataDialog(ZugangsdatenRec& zd);

}  // namespace starter
