/*
 * Describes the launcher's two dialogs as templates built with the Dlg helper. Each control row
 * gives id, kind, text, position, size and style. StarterDialogTemplates only builds the list, and
 * RegisterStarterDialogTemplates hands each entry to the window layer.
 */
#include "starter/dialogs/starterdialogs.h"

#include <utility>

#include "dialogs/templates/dialogtemplates.h"
#include "serverclient/login/rechnernr.h"
#include "starter/dialogs/zugangsdatendialog.h"

using namespace ui;
using namespace dialogs::tpl;

// Rows step down by 14 to 16 units. Labels are 136 or 250 units wide, and their values start just
// past them at x 145 or 260.
std::vector<DialogTemplate> starter::StarterDialogTemplates()
{
    // kFirstOfGroup starts a group at an input, so the radios 180 and 181 form one group; the
    // WS_GROUP on the following "IP-Adresse:" label ends it. Check box 1400 has no kShown, so it
    // is created hidden as well as disabled.
    std::vector<DialogTemplate> all;

    // Access data of the cloud server.
    all.push_back(Dlg(kAccessDataDialog, "Eingabe der Zugangsdaten für Korvandi-Cloudzugang", 320, 181, kModal,
                      {
                          {kStatic, Text, "Korvandi-Anwendernummer:", 7, 7, 136, 10, kShown},
                          {302, Edit, "", 145, 5, 70, 12, kFirstOfGroup | ES_NUMBER},
                          {kStatic, Text, "Firmen-Kurzbezeichnung:", 7, 23, 136, 10, kShown},
                          {304, Edit, "", 145, 21, 168, 12, kTab},
                          {180, Radio, "IP-Adresse automatisch ermitteln", 7, 39, 220, 10, kFirstOfGroup},
                          {181, Radio, "IP-Adresse eingeben", 7, 51, 220, 10, kTab},
                          {kStatic, Text, "IP-Adresse:", 7, 67, 136, 10, kShown | WS_GROUP},
                          {300, Edit, "", 145, 65, 168, 12, kFirstOfGroup},
                          {kStatic, Text, "Portnummer:", 7, 83, 136, 10, kShown},
                          {301, Edit, "", 145, 81, 50, 12, kTab | ES_NUMBER},
                          {kStatic, Text, "Paßwort-Typ:", 7, 99, 136, 10, kShown},
                          {280, Combo, "", 145, 97, 168, 60, kTab | CBS_DROPDOWNLIST},
                          {kStatic, Text, "Paßwort:", 7, 115, 136, 10, kShown},
                          {303, Edit, "", 145, 113, 168, 12, kTab | ES_PASSWORD},
                          {30001, Check, "Paßwort auf diesem Computer speichern", 7, 131, 306, 10, kTab},
                          {30002, Check, "Zugangsdialog nicht mehr anzeigen", 7, 143, 306, 10, kTab},
                          {1, Button, "OK", 209, 160, 50, 14, kFirstOfGroup | BS_DEFPUSHBUTTON},
                          {2, Button, "Abbrechen", 263, 160, 50, 14, kTab},
                      }));

    // The computer number of this workplace; 1400 stays hidden and disabled.
    all.push_back(Dlg(serverclient::kComputerNumberDialog, "Rechnernummer festlegen", 420, 121, kModal,
                      {
                          {kStatic, Text, "Bisherige Rechnernummer (aus Konfigurationsdatei):", 7, 7, 250, 10, kShown},
                          {1396, Text, "", 260, 7, 153, 10, kShown},
                          {kStatic, Text, "Unter dieser Nummer angemeldeter Rechner:", 7, 21, 250, 10, kShown},
                          {1398, Text, "", 260, 21, 153, 10, kShown | SS_ENDELLIPSIS},
                          {kStatic, Text, "Unter dieser Nummer angemeldeter Windows-Benutzer:", 7, 35, 250, 10, kShown},
                          {1399, Text, "", 260, 35, 153, 10, kShown | SS_ENDELLIPSIS},
                          {kStatic, Text, "Erste freie Rechnernummer:", 7, 49, 250, 10, kShown},
                          {1397, Text, "", 260, 49, 153, 10, kShown},
                          {kStatic, Text, "Rechnernummer für diesen Arbeitsplatz:", 7, 67, 250, 10, kShown},
                          {1395, Edit, "", 260, 65, 40, 12, kFirstOfGroup | ES_NUMBER},
                          {1400, Check, "Diese Nummer in der Konfigurationsdatei (Netz.Ini) speichern", 7, 83, 406, 10,
                           WS_DISABLED | WS_TABSTOP},
                          {1, Button, "OK", 309, 100, 50, 14, kFirstOfGroup | BS_DEFPUSHBUTTON},
                          {2, Button, "Abbrechen", 363, 100, 50, 14, kTab},
                      }));

    // Access data first, computer number second; the registration below keeps this order.
    return all;
}

void starter::RegisterStarterDialogTemplates()
{
    // The vector is a temporary, so each template is moved out of it rather than copied.
    for (DialogTemplate& t : StarterDialogTemplates())
        RegisterDialogTemplate(std::move(t));
}
