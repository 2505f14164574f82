/*
 * Builds printing's dialog descriptions in code: the label settings mask with its matrix and
 * second sub-pages, the label layout editor and the modeless print progress. It then places them
 * in the dialog registry. DruckDialogTemplates makes a new vector on every call, and
 * RegisterDruckDialogTemplates moves each of its entries into the registry.
 * EnsureDruckDialogTemplates looks up the five ids and registers the whole table when any one is
 * absent. Code that shows one of these descriptions, such as the progress dialog's constructor,
 * calls EnsureDruckDialogTemplates first, so registration happens on first use.
 */
#include "printing/druck/druckdialogs.h"

#include <utility>

#include "dialogs/templates/dialogtemplates.h"

using namespace ui;
using namespace dialogs::tpl;

std::vector<DialogTemplate> printing::DruckDialogTemplates()
{
    // Each control gives id, kind, text, position, size and style. The settings mask and the
    // layout editor both use 40142 to 40144 for different buttons, so a handler for one of them
    // must know which dialog it serves.
    std::vector<DialogTemplate> all;

    // Label settings with its two sub-pages.
    all.push_back(Dlg(kDlgLabelSettings, "Etikett", 266, 220, kModal,
                      {
                          {kStatic, Text, "Bezeichnung:", 7, 7, 80, 10, kShown},
                          {1185, Edit, "", 90, 5, 144, 12, kFirstOfGroup},
                          {130, Button, "...", 238, 5, 20, 12, kTab},
                          {kStatic, Text, "Anmerkungen:", 7, 23, 80, 10, kShown},
                          {1187, Edit, "", 90, 21, 168, 12, kTab},
                          {kStatic, Text, "Spalten:", 7, 39, 80, 10, kShown},
                          {1192, Edit, "", 90, 37, 40, 12, kTab | ES_NUMBER},
                          {kStatic, Text, "Zeilen:", 140, 39, 70, 10, kShown},
                          {1162, Edit, "", 218, 37, 40, 12, kTab | ES_NUMBER},
                          {kStatic, Text, "Linker Rand:", 7, 55, 80, 10, kShown},
                          {1163, Edit, "", 90, 53, 40, 12, kTab},
                          {kStatic, Text, "Oberer Rand:", 140, 55, 70, 10, kShown},
                          {1164, Edit, "", 218, 53, 40, 12, kTab},
                          {kStatic, Text, "Breite:", 7, 71, 80, 10, kShown},
                          {1165, Edit, "", 90, 69, 40, 12, kTab},
                          {kStatic, Text, "Höhe:", 140, 71, 70, 10, kShown},
                          {1166, Edit, "", 218, 69, 40, 12, kTab},
                          {kStatic, Text, "Zeilenabstand:", 7, 87, 80, 10, kShown},
                          {1167, Edit, "", 90, 85, 40, 12, kTab},
                          {kStatic, Text, "Drehung:", 140, 87, 70, 10, kShown},
                          {307, Edit, "", 218, 85, 40, 12, kTab | ES_NUMBER},
                          {kStatic, Group, "Abstand nach der Anrede", 7, 103, 251, 26, kShown},
                          {180, Radio, "keiner", 14, 114, 70, 10, kFirstOfGroup},
                          {181, Radio, "eine Zeile", 92, 114, 70, 10, kTab},
                          {182, Radio, "zwei Zeilen", 170, 114, 80, 10, kTab},
                          // The data buttons of the two sub-pages, in the order the
                          // mask defines them.
                          {40107, Button, "&Matrixdruck...", 7, 137, 70, 14, kFirstOfGroup},
                          {40108, Button, "&Weitere...", 81, 137, 60, 14, kTab},
                          {40142, Button, "&Schriftart...", 7, 180, 70, 14, kFirstOfGroup},
                          {40143, Button, "&Drucken", 81, 180, 60, 14, kTab},
                          {40144, Button, "&Vorschau", 145, 180, 60, 14, kTab},
                          {1, Button, "OK", 154, 199, 50, 14, kFirstOfGroup | BS_DEFPUSHBUTTON},
                          {2, Button, "Abbrechen", 208, 199, 50, 14, kTab},
                      }));
    // Each sub-page ends with its input (OK) or without it (Abbrechen).
    all.push_back(Dlg(kDlgLabelMatrixPage, "Matrixdruck", 194, 79, kModal,
                      {
                          {1269, Check, "Matrixdruck", 7, 7, 80, 10, kFirstOfGroup},
                          {kStatic, Text, "Sequenz:", 7, 23, 40, 10, kShown},
                          {1268, Edit, "", 51, 21, 40, 12, kTab},
                          {kStatic, Text, "Datensatz:", 99, 23, 44, 10, kShown},
                          {1270, Edit, "", 147, 21, 40, 12, kTab},
                          {kStatic, Text, "Zeilen:", 7, 39, 40, 10, kShown},
                          {1271, Edit, "", 51, 37, 40, 12, kTab},
                          {kStatic, Text, "Versatz:", 99, 39, 44, 10, kShown},
                          {1272, Edit, "", 147, 37, 40, 12, kTab},
                          {1, Button, "OK", 83, 58, 50, 14, kFirstOfGroup | BS_DEFPUSHBUTTON},
                          {2, Button, "Abbrechen", 137, 58, 50, 14, kTab},
                      }));
    // The second sub-page holds only OK and Abbrechen; its result is just which of the two ended
    // it.
    all.push_back(Dlg(kDlgLabelEmptyPage, "Weitere Angaben", 194, 58, kModal,
                      {
                          {1, Button, "OK", 83, 37, 50, 14, kFirstOfGroup | BS_DEFPUSHBUTTON},
                          {2, Button, "Abbrechen", 137, 37, 50, 14, kTab},
                      }));

    // Label layout editor: the drawing window fills 100.
    all.push_back(Dlg(kDlgLabelLayout, "Etikettenformat-Editor", 402, 214, kModal,
                      {
                          {100, Place, "", 7, 7, 300, 200, kTab},
                          {40140, Button, "&Eigenschaften...", 315, 7, 80, 14, kFirstOfGroup},
                          {40141, Button, "&Schriftart...", 315, 25, 80, 14, kTab},
                          {40142, Button, "&Felder...", 315, 43, 80, 14, kTab},
                          {40143, Button, "&Löschen", 315, 61, 80, 14, kTab},
                          {40144, Button, "&Drucken", 315, 85, 80, 14, kTab},
                          {40145, Button, "&Vorschau", 315, 103, 80, 14, kTab},
                          {1, Button, "OK", 315, 175, 80, 14, kTab | BS_DEFPUSHBUTTON},
                          {2, Button, "Abbrechen", 315, 193, 80, 14, kTab},
                      }));

    // Print progress (modeless, no caption text).
    all.push_back(Dlg(kDlgPrintProgress, "", 200, 101, WS_POPUP | WS_CAPTION | DS_MODALFRAME,
                      {
                          {kStatic, Text, "#1502Drucke", 7, 7, 186, 10, kShown | SS_CENTER},
                          {201, Text, "", 7, 19, 186, 10, kShown | SS_CENTER | SS_PATHELLIPSIS},
                          {kStatic, Text, "#1503auf", 7, 31, 186, 10, kShown | SS_CENTER},
                          {202, Text, "", 7, 43, 186, 10, kShown | SS_CENTER | SS_ENDELLIPSIS},
                          {203, Text, "", 7, 55, 186, 10, kShown | SS_CENTER | SS_ENDELLIPSIS},
                          {204, Text, "", 7, 67, 186, 10, kShown | SS_CENTER},
                          {2, Button, "#10Abbruch", 75, 82, 50, 14, kTab | BS_DEFPUSHBUTTON},
                      }));
    // The progress description's text fields use ids 201 to 204, the values of kProgressDocument,
    // kProgressDevice, kProgressPort and kProgressPage in druckdialog.h, so those constants and
    // this table must change together. Its style lacks kModal because CDruckDialog creates it
    // modeless.
    return all;
}

// Builds a fresh table on every call and moves each description into the registry, so the vector
// keeps none of them afterwards.
void printing::RegisterDruckDialogTemplates()
{
    for (DialogTemplate& t : DruckDialogTemplates())
        RegisterDialogTemplate(std::move(t));
}

void printing::EnsureDruckDialogTemplates()
{
    // The loop stops at the first missing id and registers the whole table once. For example, with
    // only 30722 registered, 32005 is found missing and the full table is registered. When all
    // five are found nothing is built, so calling this before every show costs only five lookups.
    for (int id : {kDlgPrintProgress, kDlgLabelMatrixPage, kDlgLabelEmptyPage, kDlgLabelSettings, kDlgLabelLayout})
        if (!FindDialogTemplate(id)) {
            RegisterDruckDialogTemplates();
            return;
        }
}
