#include "dialogs/templates/dialogtemplates.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/aboutoutput.h"
#include "dialogs/enginedialogs.h"
#include "dialogs/mydialog.h"
#include "dialogs/wartendlg.h"
#include "support/dialog_text_fit.h"
#include "support/widget_access.h"

using namespace dialogs;

namespace {

void Click(QWidget* w)
{
    const QPoint at = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

class DialogTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::ResetDialogTemplates();
        base::LanguagePool_Reset();
        RegisterFrameworkDialogTemplates();
    }
    void TearDown() override
    {
        ui::ResetDialogTemplates();
        base::LanguagePool_Reset();
    }
};

struct ItemCase {
    int id;
    ui::ControlKind kind;
    const char* text;  // nullptr: not checked
};

struct DialogCase {
    int dialogId;
    int parentId;  // a page is built inside this dialog; 0: a window of its own
    const char* caption;
    std::vector<ItemCase> items;
};

using K = ui::ControlKind;

// The items the framework addresses in each dialog, with the texts it relies on.
const std::vector<DialogCase>& Cases()
{
    static const std::vector<DialogCase> cases = {
        {kDlgWaitFilter,
         0,
         "Bitte warten",
         {{kWaitTextLine, K::Static, "Datensätze werden gezählt..."},
          {kWaitProgressBar, K::ProgressBar, nullptr},
          {kWaitCounterPosition, K::Static, ""},
          {kWaitCounterTotal, K::Static, ""},
          {kWaitCancel, K::PushButton, "Abbrechen"}}},
        {kDlgWaitServerAnswer,
         0,
         "Bitte warten",
         {{kWaitTextLine, K::Static, "Warte auf Antwort vom Datenbankserver"},
          {kWaitLine1, K::Static, ""},
          {kWaitLine2, K::Static, ""},
          {kWaitCancel, K::PushButton, nullptr}}},
        {kDlgWaitRecordLock,
         0,
         "Bitte warten",
         {{kWaitTextLine, K::Static, ""}, {kWaitProgressBar, K::ProgressBar, nullptr}}},
        {kDlgWaitRangeDelete, 0, "Bitte warten", {{kWaitTextLine, K::Static, "Datensätze werden gelöscht."}}},
        {kDlgCheckingDependencies, 0, "", {}},
        {kDlgAccessData,
         0,
         "Eingabe der Zugangsdaten für Korvandi-Cloudzugang",
         {{302, K::Edit, ""},
          {304, K::Edit, ""},
          {180, K::RadioButton, "IP-Adresse automatisch ermitteln"},
          {181, K::RadioButton, "IP-Adresse eingeben"},
          {300, K::Edit, ""},
          {301, K::Edit, ""},
          {280, K::ComboBox, nullptr},
          {303, K::Edit, ""},
          {30001, K::CheckBox, "Paßwort auf diesem Computer speichern"},
          {30002, K::CheckBox, "Zugangsdialog nicht mehr anzeigen"},
          {1, K::PushButton, "OK"},
          {2, K::PushButton, "Abbrechen"}}},
        {kDlgComputerNumber,
         0,
         "Rechnernummer festlegen",
         {{1395, K::Edit, ""},
          {1396, K::Static, ""},
          {1397, K::Static, ""},
          {1398, K::Static, ""},
          {1399, K::Static, ""},
          {1400, K::CheckBox, "Diese Nummer in der Konfigurationsdatei (Netz.Ini) speichern"},
          {1, K::PushButton, "OK"},
          {2, K::PushButton, "Abbrechen"}}},
        {kDlgDatePicker,
         0,
         "Datum",
         {{100, K::Placeholder, nullptr},
          {105, K::Static, "Datum auswählen:"},
          {40499, K::Static, ""},
          {40503, K::Static, ""},
          {40504, K::Static, "bis"},
          {40505, K::Static, ""},
          {1318, K::Static, ""},
          {32001, K::Static, ""},
          {32002, K::Static, "bis"},
          {40506, K::Static, ""},
          {40500, K::Static, ""},
          {40507, K::Static, ""},
          {40508, K::Static, ""},
          {180, K::RadioButton, "Datum-Von auswählen"},
          {181, K::RadioButton, "Datum-Bis auswählen"},
          {40140, K::PushButton, nullptr},
          {40141, K::PushButton, nullptr},
          {40142, K::PushButton, nullptr},
          {40143, K::PushButton, nullptr},
          {40144, K::PushButton, "&Heute"},
          {40145, K::PushButton, "&Übernehmen"},
          {40146, K::PushButton, "&Löschen"},
          {2, K::PushButton, "Abbrechen"}}},
        {kDlgProtocolDetails,
         0,
         "Protokolleintrag",
         {{300, K::Static, ""},
          {301, K::Static, ""},
          {302, K::Static, ""},
          {304, K::Static, ""},
          {305, K::Static, ""},
          {306, K::Static, ""},
          {307, K::Static, ""},
          {308, K::Static, ""},
          {309, K::Static, ""},
          {310, K::Static, ""},
          {312, K::Static, ""},
          {313, K::Static, ""},
          {40644, K::Edit, ""},
          {40645, K::Edit, ""},
          {1, K::PushButton, "OK"}}},
        {kDlgProtocolDetailsMemo,
         0,
         "Protokolleintrag",
         {{300, K::Static, ""},
          {302, K::Static, ""},
          {313, K::Static, ""},
          {40644, K::Edit, ""},
          {40645, K::Edit, ""},
          {1, K::PushButton, "OK"}}},
        {kDlgLabelSettings,
         0,
         "Etikett",
         {{1185, K::Edit, ""},
          {130, K::PushButton, nullptr},
          {1187, K::Edit, ""},
          {1192, K::Edit, ""},
          {1162, K::Edit, ""},
          {1163, K::Edit, ""},
          {1164, K::Edit, ""},
          {1165, K::Edit, ""},
          {1166, K::Edit, ""},
          {1167, K::Edit, ""},
          {307, K::Edit, ""},
          {180, K::RadioButton, nullptr},
          {181, K::RadioButton, nullptr},
          {182, K::RadioButton, nullptr},
          {40142, K::PushButton, "&Schriftart..."},
          {40143, K::PushButton, "&Drucken"},
          {40144, K::PushButton, "&Vorschau"},
          {1, K::PushButton, "OK"},
          {2, K::PushButton, "Abbrechen"}}},
        {kDlgLabelMatrixPage,
         kDlgLabelSettings,
         "",
         {{1269, K::CheckBox, nullptr},
          {1268, K::Edit, ""},
          {1270, K::Edit, ""},
          {1271, K::Edit, ""},
          {1272, K::Edit, ""}}},
        {kDlgLabelEmptyPage, kDlgLabelSettings, "", {}},
        {kDlgLabelLayout,
         0,
         "Etikettenformat-Editor",
         {{100, K::Placeholder, nullptr},
          {40140, K::PushButton, "&Eigenschaften..."},
          {40141, K::PushButton, "&Schriftart..."},
          {40142, K::PushButton, "&Felder..."},
          {40143, K::PushButton, "&Löschen"},
          {40144, K::PushButton, "&Drucken"},
          {40145, K::PushButton, "&Vorschau"}}},
        {kDlgPrintProgress,
         0,
         "",
         {{201, K::Static, ""},
          {202, K::Static, ""},
          {203, K::Static, ""},
          {204, K::Static, ""},
          {2, K::PushButton, "Abbruch"}}},
    };
    return cases;
}

}  // namespace

TEST_F(DialogTemplatesTest, EachDialogIsBuiltWithTheItemsTheFrameworkAddresses)
{
    for (const DialogCase& c : Cases()) {
        SCOPED_TRACE(c.dialogId);
        ASSERT_NE(ui::FindDialogTemplate(c.dialogId), nullptr);
        std::unique_ptr<CMyDialog> parent;
        if (c.parentId != 0) {
            parent = std::make_unique<CMyDialog>(c.parentId);
            ASSERT_TRUE(parent->Create());
        }
        CMyDialog d(c.dialogId);
        ASSERT_TRUE(d.Create(parent.get()));
        EXPECT_EQ(d.Caption(), c.caption);
        for (const ItemCase& item : c.items) {
            SCOPED_TRACE(item.id);
            ui::Control* control = d.Item(item.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->Kind(), item.kind);
            if (item.text != nullptr) {
                EXPECT_EQ(d.GetItemText(item.id), item.text);
            }
        }
        d.DestroyWindow();
        if (parent)
            parent->DestroyWindow();
    }
}

TEST_F(DialogTemplatesTest, LabelsNamingLanguageTextsShowTheTextOrTheirOwnWords)
{
    base::LanguagePool_AddText(10, "Stopp");
    CMyDialog print(kDlgPrintProgress);
    ASSERT_TRUE(print.Create());
    EXPECT_EQ(print.GetItemText(2), "Stopp");
    print.DestroyWindow();

    CMyDialog checking(kDlgCheckingDependencies);
    ASSERT_TRUE(checking.Create());
    std::vector<std::string> texts;
    for (int id : checking.ItemIds())
        texts.push_back(checking.GetItemText(id));
    EXPECT_EQ(texts, std::vector<std::string>{"Überprüfe Abhängigkeiten..."});
    checking.DestroyWindow();
}

TEST_F(DialogTemplatesTest, ComputerNumberBoxStaysHiddenAndDisabledAndDatePickerRadiosFormOneGroup)
{
    CMyDialog number(kDlgComputerNumber);
    ASSERT_TRUE(number.Create());
    EXPECT_FALSE(number.Item(1400)->IsVisible());
    EXPECT_FALSE(number.Item(1400)->IsEnabled());
    number.DestroyWindow();

    CMyDialog picker(kDlgDatePicker);
    ASSERT_TRUE(picker.Create());
    picker.SetCheck(180, 1);
    Click(ui::WidgetForTests(*picker.Item(181)));
    EXPECT_EQ(picker.GetCheck(180), 0);
    EXPECT_EQ(picker.GetCheck(181), 1);
    Click(ui::WidgetForTests(*picker.Item(180)));
    EXPECT_EQ(picker.GetCheck(180), 1);
    EXPECT_EQ(picker.GetCheck(181), 0);
    picker.DestroyWindow();
}

// Ids are unique within a dialog (labels nobody addresses share -1), and each
// single text fits its control at the average character width of four dialog
// units (a check or radio glyph and a button's margins added).
TEST_F(DialogTemplatesTest, IdsAreUniqueAndTextsFitTheirControls)
{
    std::set<int> dialogIds;
    for (const ui::DialogTemplate& t : FrameworkDialogTemplates()) {
        SCOPED_TRACE(t.id);
        EXPECT_TRUE(dialogIds.insert(t.id).second);
        EXPECT_LE(static_cast<int>(t.caption.size()) * 4, t.cx);
        std::set<int> ids;
        for (const ui::ControlTemplate& c : t.controls) {
            SCOPED_TRACE(c.text);
            if (c.id != -1) {
                EXPECT_TRUE(ids.insert(c.id).second) << c.id;
            }
            std::string shown = c.text;
            if (!shown.empty() && shown[0] == '#') {
                size_t digits = 1;
                while (digits < shown.size() && shown[digits] >= '0' && shown[digits] <= '9')
                    ++digits;
                shown.erase(0, digits);
            }
            std::erase(shown, '&');
            int extra = 0;
            if (c.kind == K::CheckBox || c.kind == K::RadioButton)
                extra = 12;
            else if (c.kind == K::PushButton)
                extra = 8;
            const int lines = c.kind == K::Static ? std::max(1, c.cy / 10) : 1;
            // Texts are CP1252: one byte a character.
            EXPECT_LE(static_cast<int>(shown.size()) * 4 + extra, c.cx * lines);
        }
    }
}

// Every description the framework registers, built by the window layer: each
// label, button, box and caption shows its whole text in the font its widget
// uses.
TEST_F(DialogTemplatesTest, EveryRegisteredTextFitsItsControlInItsFont)
{
    RegisterAboutOutputTemplate();
    RegisterSpecialWaitTemplate();
    std::string all;
    for (const std::string& fault : kvtest::RegisteredTextsThatDoNotFit())
        all += fault + "\n";
    EXPECT_EQ(all, "");
}
