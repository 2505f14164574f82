#include "dialogs/templates/dialogtemplates.h"

#include <utility>

#include "dialogs/templates/waittemplates.h"

using namespace ui;

namespace {

constexpr int kStatic = -1;  // a label nobody addresses
constexpr uint32_t kShown = WS_VISIBLE;
constexpr uint32_t kTab = WS_VISIBLE | WS_TABSTOP;
constexpr uint32_t kFirstOfGroup = WS_VISIBLE | WS_TABSTOP | WS_GROUP;
constexpr uint32_t kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr uint32_t kPage = WS_CHILD;

constexpr ControlKind Text = ControlKind::Static;
constexpr ControlKind Edit = ControlKind::Edit;
constexpr ControlKind Button = ControlKind::PushButton;
constexpr ControlKind Check = ControlKind::CheckBox;
constexpr ControlKind Radio = ControlKind::RadioButton;
constexpr ControlKind Group = ControlKind::GroupBox;
constexpr ControlKind Combo = ControlKind::ComboBox;
constexpr ControlKind Place = ControlKind::Placeholder;

DialogTemplate Dlg(int id, const char* caption, int cx, int cy, uint32_t style, std::vector<ControlTemplate> items)
{
    DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = cx;
    t.cy = cy;
    t.style = style;
    t.controls = std::move(items);
    return t;
}

// The wait dialogs: one shape (dialogs::MakeWaitDialogTemplate), some with two
// more lines.
std::vector<DialogTemplate> WaitDialogDescriptions()
{
    using namespace dialogs;
    const char* const wait = "Bitte warten";
    std::vector<DialogTemplate> all;
    all.push_back(MakeWaitDialogTemplate(kDlgWaitFilter, wait, "Datensätze werden gezählt..."));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitGuardByte, wait, ""));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitSharedSlot, wait, ""));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitExclusive, wait, ""));
    {
        DialogTemplate t = MakeWaitDialogTemplate(kDlgWaitServerAnswer, wait, "Warte auf Antwort vom Datenbankserver");
        t.controls.push_back({kWaitLine1, Text, "", 10, 30, 200, 10, kShown | SS_CENTER});
        t.controls.push_back({kWaitLine2, Text, "", 10, 42, 200, 10, kShown | SS_CENTER});
        all.push_back(std::move(t));
    }
    all.push_back(MakeWaitDialogTemplate(kDlgWaitRecordLock, wait, ""));
    {
        DialogTemplate t = MakeWaitDialogTemplate(kDlgWaitRepair, wait, "");
        t.controls.push_back({kWaitStation1, Text, "", 10, 30, 200, 10, kShown | SS_CENTER});
        t.controls.push_back({kWaitStation2, Text, "", 10, 42, 200, 10, kShown | SS_CENTER});
        all.push_back(std::move(t));
    }
    all.push_back(MakeWaitDialogTemplate(kDlgWaitRangeDelete, wait, "Datensätze werden gelöscht."));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitSending, wait, "Daten werden übertragen..."));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitLoading, wait, "Daten werden geladen..."));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitConvert, wait, ""));
    return all;
}

// The other dialogs of the framework. Coordinates in dialog units: x, y, cx, cy.
std::vector<DialogTemplate> OtherDialogs()
{
    using namespace dialogs;
    std::vector<DialogTemplate> all;

    // Shown while the start checks the dependencies: no caption, one line.
    all.push_back(Dlg(kDlgCheckingDependencies, "", 164, 51, WS_POPUP | WS_BORDER,
                      {
                          {kStatic, Text, "#1495Überprüfe Abhängigkeiten...", 7, 20, 150, 10, kShown | SS_CENTER},
                      }));

    // Access data of the cloud server.
    all.push_back(Dlg(kDlgAccessData, "Eingabe der Zugangsdaten für Korvandi-Cloudzugang", 320, 181, kModal,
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
    all.push_back(Dlg(kDlgComputerNumber, "Rechnernummer festlegen", 420, 121, kModal,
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

    // The field of a fixed-length import, viewed and changed: number, name, type,
    // offset, byte length, the content in the record shown and the record number
    // (the mask makes the fields it only shows read-only; the type, only shown,
    // is a text).
    for (const bool change : {false, true}) {
        all.push_back(Dlg(change ? kDlgImportFieldChange : kDlgImportFieldView,
                          change ? "Feldeigenschaften ändern" : "Feld ansehen", 302, 150, kModal,
                          {
                              {kStatic, Text, "Feld Nr.:", 7, 9, 70, 10, kShown},
                              {114, Edit, "", 80, 7, 40, 12, kFirstOfGroup | ES_READONLY},
                              {kStatic, Text, "Feldname:", 7, 25, 70, 10, kShown},
                              {121, Edit, "", 80, 23, 120, 12, kTab},
                              {kStatic, Text, "Typ:", 7, 41, 70, 10, kShown},
                              change ? ControlTemplate{116, Combo, "", 80, 39, 120, 120, kTab | CBS_DROPDOWNLIST}
                                     : ControlTemplate{116, Edit, "", 80, 39, 120, 12, kTab | ES_READONLY},
                              {kStatic, Text, "Offset:", 7, 57, 70, 10, kShown},
                              {115, Edit, "", 80, 55, 50, 12, kTab | ES_NUMBER},
                              {kStatic, Text, "Bytes:", 7, 73, 70, 10, kShown},
                              {117, Edit, "", 80, 71, 50, 12, kTab | ES_NUMBER},
                              {kStatic, Text, "Inhalt:", 7, 89, 70, 10, kShown},
                              {118, Edit, "", 80, 87, 213, 12, kTab | ES_READONLY},
                              {kStatic, Text, "Datensatz Nr.:", 7, 107, 70, 10, kShown},
                              {119, Edit, "", 80, 105, 50, 12, kTab | ES_READONLY},
                              {40140, Button, change ? "&Übernehmen" : "&Ändern", 7, 129, 60, 14, kFirstOfGroup},
                              {40141, Button, "Satz &vor", 71, 129, 56, 14, kTab},
                              {40142, Button, "Satz &zurück", 131, 129, 56, 14, kTab},
                              {1, Button, "OK", 191, 129, 50, 14, kTab | BS_DEFPUSHBUTTON},
                              {2, Button, "Abbrechen", 245, 129, 50, 14, kTab},
                          }));
    }

    // The date picker: the calendar (100) is filled by the picker's own window;
    // 40504 and 32002 ("bis") are hidden with 180, 181 and 40146 outside range mode.
    // The calendar takes 634 x 310 pixels: two months of 317 pixels, a header of
    // 43 and seven rows of 38.
    all.push_back(Dlg(kDlgDatePicker, "Datum", 536, 270, kModal,
                      {
                          {105, Text, "Datum auswählen:", 7, 7, 420, 10, kShown},
                          {100, Place, "", 7, 20, 423, 191, kTab},
                          {40141, Button, "< &Monat", 437, 20, 44, 14, kFirstOfGroup},
                          {40140, Button, "M&onat >", 485, 20, 44, 14, kTab},
                          {40143, Button, "< &Jahr", 437, 38, 44, 14, kTab},
                          {40142, Button, "J&ahr >", 485, 38, 44, 14, kTab},
                          {40144, Button, "&Heute", 437, 56, 92, 14, kTab},
                          {40146, Button, "&Löschen", 437, 74, 92, 14, kTab},
                          {40145, Button, "&Übernehmen", 437, 98, 92, 14, kTab | BS_DEFPUSHBUTTON},
                          {2, Button, "Abbrechen", 437, 116, 92, 14, kTab},
                          {180, Radio, "Datum-Von auswählen", 7, 216, 120, 10, kFirstOfGroup},
                          {181, Radio, "Datum-Bis auswählen", 140, 216, 120, 10, kTab},
                          {kStatic, Text, "Alte Auswahl:", 7, 232, 72, 10, kShown | WS_GROUP},
                          {40499, Text, "", 81, 232, 133, 10, kShown},
                          {40504, Text, "bis", 216, 232, 14, 10, kShown},
                          {40503, Text, "", 232, 232, 150, 10, kShown},
                          {40505, Text, "", 386, 232, 100, 10, kShown},
                          {kStatic, Text, "Neue Auswahl:", 7, 244, 72, 10, kShown},
                          {1318, Text, "", 81, 244, 133, 10, kShown},
                          {32002, Text, "bis", 216, 244, 14, 10, kShown},
                          {32001, Text, "", 232, 244, 150, 10, kShown},
                          {40506, Text, "", 386, 244, 100, 10, kShown},
                          {kStatic, Text, "Mauszeiger:", 7, 256, 72, 10, kShown},
                          {40500, Text, "", 81, 256, 133, 10, kShown},
                          {40507, Text, "", 232, 256, 150, 10, kShown},
                          {40508, Text, "", 386, 256, 100, 10, kShown},
                      }));

    // One protocol entry; the memo form gives the old and new value several lines.
    for (const bool memo : {false, true}) {
        const int valueHeight = memo ? 48 : 12;
        const uint32_t valueStyle = kTab | ES_READONLY | (memo ? ES_MULTILINE : 0u);
        const int newY = 95 + valueHeight + 4;
        const int buttonsY = newY + valueHeight + 8;
        all.push_back(Dlg(memo ? kDlgProtocolDetailsMemo : kDlgProtocolDetails, "Protokolleintrag", 352, buttonsY + 21,
                          kModal,
                          {
                              {kStatic, Text, "Tabelle:", 7, 7, 70, 10, kShown},
                              {300, Text, "", 80, 7, 60, 10, kShown},
                              {301, Text, "", 145, 7, 200, 10, kShown | SS_ENDELLIPSIS},
                              {kStatic, Text, "Schlüssel:", 7, 19, 70, 10, kShown},
                              {302, Text, "", 80, 19, 265, 10, kShown | SS_ENDELLIPSIS},
                              {kStatic, Text, "Eintrag:", 7, 31, 70, 10, kShown},
                              {304, Text, "", 80, 31, 30, 10, kShown},
                              {kStatic, Text, "Datum:", 118, 31, 28, 10, kShown},
                              {307, Text, "", 148, 31, 50, 10, kShown},
                              {kStatic, Text, "Uhrzeit:", 206, 31, 36, 10, kShown},
                              {308, Text, "", 244, 31, 50, 10, kShown},
                              {kStatic, Text, "Benutzer:", 7, 43, 70, 10, kShown},
                              {309, Text, "", 80, 43, 265, 10, kShown | SS_ENDELLIPSIS},
                              {kStatic, Text, "Funktion:", 7, 55, 70, 10, kShown},
                              {310, Text, "", 80, 55, 265, 10, kShown},
                              {kStatic, Text, "Zweig:", 7, 67, 70, 10, kShown},
                              {305, Text, "", 80, 67, 20, 10, kShown},
                              {306, Text, "", 105, 67, 20, 10, kShown},
                              {kStatic, Text, "Feld:", 7, 79, 70, 10, kShown},
                              {312, Text, "", 80, 79, 70, 10, kShown},
                              {313, Text, "", 155, 79, 190, 10, kShown | SS_ENDELLIPSIS},
                              {kStatic, Text, "Alter Wert:", 7, 97, 70, 10, kShown},
                              {40644, Edit, "", 80, 95, 265, valueHeight, valueStyle | WS_GROUP},
                              {kStatic, Text, "Neuer Wert:", 7, newY + 2, 70, 10, kShown},
                              {40645, Edit, "", 80, newY, 265, valueHeight, valueStyle},
                              {1, Button, "OK", 241, buttonsY, 50, 14, kFirstOfGroup | BS_DEFPUSHBUTTON},
                              {2, Button, "Abbrechen", 295, buttonsY, 50, 14, kTab},
                          }));
    }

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
                          {40142, Button, "&Schriftart...", 7, 180, 70, 14, kFirstOfGroup},
                          {40143, Button, "&Drucken", 81, 180, 60, 14, kTab},
                          {40144, Button, "&Vorschau", 145, 180, 60, 14, kTab},
                          {1, Button, "OK", 154, 199, 50, 14, kFirstOfGroup | BS_DEFPUSHBUTTON},
                          {2, Button, "Abbrechen", 208, 199, 50, 14, kTab},
                      }));
    all.push_back(Dlg(kDlgLabelMatrixPage, "", 251, 44, kPage,
                      {
                          {1269, Check, "Matrixdruck", 0, 0, 80, 10, kFirstOfGroup},
                          {kStatic, Text, "Sequenz:", 0, 16, 40, 10, kShown},
                          {1268, Edit, "", 44, 14, 40, 12, kTab},
                          {kStatic, Text, "Datensatz:", 92, 16, 44, 10, kShown},
                          {1270, Edit, "", 140, 14, 40, 12, kTab},
                          {kStatic, Text, "Zeilen:", 0, 32, 40, 10, kShown},
                          {1271, Edit, "", 44, 30, 40, 12, kTab},
                          {kStatic, Text, "Versatz:", 92, 32, 44, 10, kShown},
                          {1272, Edit, "", 140, 30, 40, 12, kTab},
                      }));
    all.push_back(Dlg(kDlgLabelEmptyPage, "", 251, 44, kPage, {}));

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
    return all;
}

}  // namespace

namespace dialogs {

ui::DialogTemplate MakeWaitDialogTemplate(int id, const char* caption, const char* text)
{
    DialogTemplate t;
    t.id = id;
    t.caption = caption ? caption : "";
    t.cx = 220;
    t.cy = 110;
    t.style = kModal;
    t.controls = {
        {kWaitTextLine, Text, text ? text : "", 10, 10, 200, 40, kShown | SS_CENTER},
        {kWaitProgressBar, ControlKind::ProgressBar, "", 10, 56, 200, 10, kShown},
        {kWaitCounterPosition, Text, "", 10, 70, 95, 9, kShown | SS_RIGHT},
        {kWaitCounterTotal, Text, "", 115, 70, 95, 9, kShown},
        {kWaitCancel, Button, "Abbrechen", 85, 88, 50, 14, WS_DISABLED | WS_TABSTOP},
    };
    return t;
}

void RegisterWaitDialogTemplates()
{
    for (DialogTemplate& t : WaitDialogDescriptions())
        RegisterDialogTemplate(std::move(t));
}

std::vector<ui::DialogTemplate> FrameworkDialogTemplates()
{
    std::vector<DialogTemplate> all = WaitDialogDescriptions();
    for (DialogTemplate& t : OtherDialogs())
        all.push_back(std::move(t));
    return all;
}

void RegisterFrameworkDialogTemplates()
{
    for (DialogTemplate& t : FrameworkDialogTemplates())
        RegisterDialogTemplate(std::move(t));
}

}  // namespace dialogs
