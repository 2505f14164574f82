/*
 * Tests the framework's dialog descriptions. The fixture empties the template registry and the
 * language pool around each test and registers the framework's templates. The Cases table lists,
 * for each dialog, the item ids, kinds and texts the framework relies on, and CheckDialogCases
 * builds each dialog to find them. Further tests cover a label's text when the language pool is
 * empty, the grouping of the date picker's radios through synthetic clicks, unique ids and text
 * widths, and whether each text fits the font its widget is drawn in.
 */
#include "dialogs/templates/dialogtemplates.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/language/language.h"
#include "dialogs/aboutoutput.h"
#include "dialogs/dialog_cases.h"
#include "dialogs/enginedialogs.h"
#include "dialogs/mydialog.h"
#include "dialogs/wartendlg.h"
#include "support/dialog_text_fit.h"
#include "support/widget_access.h"

using namespace dialogs;

namespace {

// Sends a left-button press and then a release to the widget's centre. Buttons act on the release.
// sendEvent delivers both at once, so no event loop has to run.
void ClickWidget(QWidget* w)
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
        // Resetting before registering means each test starts with only the framework's templates
        // and an empty language pool.
        ui::ResetDialogTemplates();
        base::LanguagePool_Reset();
        RegisterFrameworkDialogTemplates();
    }
    void TearDown() override
    {
        // Clearing again leaves nothing behind for the other tests in the same program.
        ui::ResetDialogTemplates();
        base::LanguagePool_Reset();
    }
};

using K = ui::ControlKind;
using dialogtest::DialogCase;

// The items the framework addresses in each dialog, with the texts it relies on.
const std::vector<DialogCase>& Cases()
{
    // Built once, on the first call. A nullptr text is not checked, while "" expects an empty
    // item.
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
    };
    return cases;
}

}  // namespace

TEST_F(DialogTemplatesTest, EachDialogIsBuiltWithTheItemsTheFrameworkAddresses)
{
    // Each case is built as its own window, since every parentId is 0.
    dialogtest::CheckDialogCases(Cases());
}

TEST_F(DialogTemplatesTest, ALabelNamingALanguageTextShowsItsOwnWordsWithoutTheText)
{
    // SetUp has emptied the language pool, so the one label shows the words the description itself
    // holds.
    CMyDialog checking(kDlgCheckingDependencies);
    ASSERT_TRUE(checking.Create());
    std::vector<std::string> texts;
    for (int id : checking.ItemIds())
        texts.push_back(checking.GetItemText(id));
    EXPECT_EQ(texts, std::vector<std::string>{"Überprüfe Abhängigkeiten..."});
    checking.DestroyWindow();
}

TEST_F(DialogTemplatesTest, DatePickerRadiosFormOneGroup)
{
    CMyDialog picker(kDlgDatePicker);
    ASSERT_TRUE(picker.Create());
    // Radio 180 is checked first. A click on 181 must clear it, and a click on 180 must clear 181,
    // which shows the two are exclusive.
    picker.SetCheck(180, 1);
    ClickWidget(ui::WidgetForTests(*picker.Item(181)));
    EXPECT_EQ(picker.GetCheck(180), 0);
    EXPECT_EQ(picker.GetCheck(181), 1);
    ClickWidget(ui::WidgetForTests(*picker.Item(180)));
    EXPECT_EQ(picker.GetCheck(180), 1);
    EXPECT_EQ(picker.GetCheck(181), 0);
    picker.DestroyWindow();
}

// Ids are unique within a dialog (labels nobody addresses share -1), and each
// single text fits its control at the average character width of four dialog
// units (a check or radio glyph and a button's margins added).
TEST_F(DialogTemplatesTest, IdsAreUniqueAndTextsFitTheirControls)
{
    // Checks unique dialog ids, unique control ids except -1, and the caption and text widths at
    // four units a character.
    dialogtest::CheckIdsAndTextWidths(FrameworkDialogTemplates());
}

// An application's description, drawn for the units of the original dialog
// font (6 x 13 pixels per 4 x 8 units): the window lays it out in the units of
// the font it shows, so its labels show whole, in the application's font and in
// a font the description names.
TEST_F(DialogTemplatesTest, AnApplicationsDescriptionShowsItsTextsWholeInItsFontsUnits)
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate article;
    article.id = 31001;
    article.caption = "Artikel";
    article.cx = 200;
    article.cy = 62;
    article.controls = {
        {-1, K::Static, "Artikelnummer:", 5, 7, 60, 8},
        {31002, K::Edit, "", 68, 5, 80, 12, tab | ui::WS_BORDER},
        {-1, K::Static, "Bezeichnung:", 5, 22, 60, 8},
        {31003, K::Edit, "", 68, 20, 120, 12, tab | ui::WS_BORDER},
        {ui::IDOK, K::PushButton, "OK", 90, 42, 50, 14, tab | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, K::PushButton, "Abbrechen", 145, 42, 50, 14, tab},
    };
    // Checks the default font (empty face, 0 points) and one the description names.
    // TextsThatDoNotFit lists the texts that show clipped.
    for (const auto& [face, points] : std::vector<std::pair<std::string, int>>{{"", 0}, {"Courier New", 10}}) {
        SCOPED_TRACE(face);
        ui::DialogTemplate d = article;
        d.fontFace = face;
        d.fontPoints = points;
        EXPECT_EQ(kvtest::TextsThatDoNotFit(d), std::vector<std::string>());
    }
}

// Every description the framework registers, built by the window layer: each
// label, button, box and caption shows its whole text in the font its widget
// uses.
TEST_F(DialogTemplatesTest, EveryRegisteredTextFitsItsControlInItsFont)
{
    // These two templates are not part of the framework registration, so they are registered here
    // to be checked as well.
    RegisterAboutOutputTemplate();
    RegisterSpecialWaitTemplate();
    std::string all;
    // Each failing text goes on its own line, so one failure lists all of them.
    for (const std::string& fault : kvtest::RegisteredTextsThatDoNotFit())
        all += fault + "\n";
    EXPECT_EQ(all, "");
}
