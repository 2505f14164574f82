/*
 * Builds the dialog descriptions that the framework's own dialogs use and registers them. The wait
 * dialogs all come from MakeWaitDialogTemplate and differ only in id, text line and, for two of
 * them, two extra centred lines. OtherDialogs adds the dependency check, the two forms of the
 * import-field mask, the date picker and the two forms of the protocol-entry dialog.
 * FrameworkDialogTemplates joins both lists, wait dialogs first. RegisterWaitDialogTemplates
 * registers only the wait subset, while RegisterFrameworkDialogTemplates registers everything. An
 * id that is already registered keeps its existing description.
 */
#include "dialogs/templates/dialogtemplates.h"

#include <utility>

#include "dialogs/templates/waittemplates.h"

using namespace ui;

namespace {

using namespace dialogs::tpl;
// The control kinds by name, before the window layer's classes of those names.
using dialogs::tpl::Button;
using dialogs::tpl::Edit;

// The wait dialogs: one shape (dialogs::MakeWaitDialogTemplate), some with two
// more lines.
std::vector<DialogTemplate> WaitDialogDescriptions()
{
    using namespace dialogs;
    // Every wait dialog gets this caption; most set their own text line, and those given "" show
    // their text only when it is filled in at run time.
    const char* const wait = "Bitte warten";
    std::vector<DialogTemplate> all;
    all.push_back(MakeWaitDialogTemplate(kDlgWaitFilter, wait, "Datensätze werden gezählt..."));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitGuardByte, wait, ""));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitSharedSlot, wait, ""));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitExclusive, wait, ""));
    {
        // The server-answer dialog adds kWaitLine1 and kWaitLine2 below the text line;
        // ServerWarteDialog::Open fills them from its two arguments.
        DialogTemplate t = MakeWaitDialogTemplate(kDlgWaitServerAnswer, wait, "Warte auf Antwort vom Datenbankserver");
        t.controls.push_back({kWaitLine1, Text, "", 10, 30, 200, 10, kShown | SS_CENTER});
        t.controls.push_back({kWaitLine2, Text, "", 10, 42, 200, 10, kShown | SS_CENTER});
        all.push_back(std::move(t));
    }
    all.push_back(MakeWaitDialogTemplate(kDlgWaitRecordLock, wait, ""));
    {
        // The repair dialog has the same two extra lines under its station ids.
        DialogTemplate t = MakeWaitDialogTemplate(kDlgWaitRepair, wait, "");
        t.controls.push_back({kWaitStation1, Text, "", 10, 30, 200, 10, kShown | SS_CENTER});
        t.controls.push_back({kWaitStation2, Text, "", 10, 42, 200, 10, kShown | SS_CENTER});
        all.push_back(std::move(t));
    }
    all.push_back(MakeWaitDialogTemplate(kDlgWaitRangeDelete, wait, "Datensätze werden gelöscht."));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitSending, wait, "Daten werden übertragen..."));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitLoading, wait, "Daten werden geladen..."));
    all.push_back(MakeWaitDialogTemplate(kDlgWaitConvert, wait, ""));
    // The order of the vector is the order of registration.
    return all;
}

// The other dialogs of the framework. Coordinates in dialog units: x, y, cx, cy.
std::vector<DialogTemplate> OtherDialogs()
{
    using namespace dialogs;
    // Each Dlg call takes the id, caption, width, height and style, followed by the controls as
    // id, kind, text, x, y, cx, cy and style.
    std::vector<DialogTemplate> all;

    // Shown while the start checks the dependencies: no caption, one line.
    all.push_back(Dlg(kDlgCheckingDependencies, "", 164, 51, WS_POPUP | WS_BORDER,
                      {
                          {kStatic, Text, "#1495Überprüfe Abhängigkeiten...", 7, 20, 150, 10, kShown | SS_CENTER},
                      }));

    // The field of a fixed-length import, viewed and changed: number, name, type,
    // offset, byte length, the content in the record shown and the record number
    // (the mask makes the fields it only shows read-only; the type, only shown,
    // is a text).
    for (const bool change : {false, true}) {
        // One loop builds both import-field forms. The change form shows 40140 as "Übernehmen"
        // instead of "Ändern", and its type control 116 is a drop-down list instead of a read-only
        // edit. The combo's height of 120 also covers its opened list, while the edit's height is
        // 12.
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
        // Non-memo form: values 12 high, newY = 95 + 12 + 4 = 111, buttonsY = 111 + 12 + 8 = 131,
        // dialog height 131 + 21 = 152. Memo form: values 48 high, newY = 147, buttonsY = 203,
        // height 224. The control ids are the same in both forms, which is what lets
        // CProtokollDetailsMaske fill either one.
        const int valueHeight = memo ? 48 : 12;
        // Both value edits are always read-only; only the memo form makes them multiline.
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

    // The dialogs are returned in the order they were built.
    return all;
}

}  // namespace

namespace dialogs {

// One layout for every wait dialog, 220 by 110 dialog units: the text line, the progress bar, and
// the position and total of the counter side by side.
ui::DialogTemplate MakeWaitDialogTemplate(int id, const char* caption, const char* text)
{
    DialogTemplate t;
    t.id = id;
    // A null caption or text becomes an empty string.
    t.caption = caption ? caption : "";
    t.cx = 220;
    t.cy = 110;
    t.style = kModal;
    // The Cancel button lacks the visible style and is disabled, so it stays hidden until the
    // dialog shows it.
    t.controls = {
        {kWaitTextLine, Text, text ? text : "", 10, 10, 200, 40, kShown | SS_CENTER},
        {kWaitProgressBar, ControlKind::ProgressBar, "", 10, 56, 200, 10, kShown},
        {kWaitCounterPosition, Text, "", 10, 70, 95, 9, kShown | SS_RIGHT},
        {kWaitCounterTotal, Text, "", 115, 70, 95, 9, kShown},
        {kWaitCancel, tpl::Button, "Abbrechen", 85, 88, 50, 14, WS_DISABLED | WS_TABSTOP},
    };
    return t;
}

void RegisterWaitDialogTemplates()
{
    // The wait dialogs alone, for callers that need no other description.
    for (DialogTemplate& t : WaitDialogDescriptions())
        RegisterDialogTemplate(std::move(t));
}

std::vector<ui::DialogTemplate> FrameworkDialogTemplates()
{
    // The wait dialogs come first and the other dialogs after them, each moved in rather than
    // copied.
    std::vector<DialogTemplate> all = WaitDialogDescriptions();
    for (DialogTemplate& t : OtherDialogs())
        all.push_back(std::move(t));
    return all;
}

void RegisterFrameworkDialogTemplates()
{
    // This also registers the wait dialogs, so calling it after RegisterWaitDialogTemplates leaves
    // their earlier registrations as they are.
    for (DialogTemplate& t : FrameworkDialogTemplates())
        RegisterDialogTemplate(std::move(t));
}

}  // namespace dialogs
