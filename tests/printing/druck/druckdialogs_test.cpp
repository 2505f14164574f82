// Printing's dialog descriptions as the window layer builds them: the items
// the print and label code addresses, with their kinds and texts; ids and text
// widths within reason, and every text whole in its control's font.
#include "printing/druck/druckdialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/dialog_cases.h"
#include "dialogs/mydialog.h"
#include "support/dialog_text_fit.h"
#include "ui/dialog/dialog_template.h"

namespace {

using K = ui::ControlKind;
using dialogtest::DialogCase;

class DruckDialogs : public ::testing::Test {
protected:
    // Templates and language texts are cleared before printing's templates are registered, and
    // cleared again on teardown, so each test sees only printing's dialogs and leaves nothing
    // behind.
    DruckDialogs()
    {
        ui::ResetDialogTemplates();
        base::LanguagePool_Reset();
        printing::RegisterDruckDialogTemplates();
    }
    ~DruckDialogs() override
    {
        ui::ResetDialogTemplates();
        base::LanguagePool_Reset();
    }
};

// The items the print and label code addresses in each dialog, with the texts
// it relies on.
const std::vector<DialogCase>& Cases()
{
    // Each case gives a dialog id, a title and the items {id, kind, text} that must exist; the
    // progress dialog's four statics start empty, filled while a job runs.
    static const std::vector<DialogCase> cases = {
        {printing::kDlgLabelSettings,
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
          {40107, K::PushButton, "&Matrixdruck..."},
          {40108, K::PushButton, "&Weitere..."},
          {40142, K::PushButton, "&Schriftart..."},
          {40143, K::PushButton, "&Drucken"},
          {40144, K::PushButton, "&Vorschau"},
          {1, K::PushButton, "OK"},
          {2, K::PushButton, "Abbrechen"}}},
        {printing::kDlgLabelMatrixPage,
         0,
         "Matrixdruck",
         {{1269, K::CheckBox, nullptr},
          {1268, K::Edit, ""},
          {1270, K::Edit, ""},
          {1271, K::Edit, ""},
          {1272, K::Edit, ""},
          {1, K::PushButton, "OK"},
          {2, K::PushButton, "Abbrechen"}}},
        {printing::kDlgLabelEmptyPage,
         0,
         "Weitere Angaben",
         {{1, K::PushButton, "OK"}, {2, K::PushButton, "Abbrechen"}}},
        {printing::kDlgLabelLayout,
         0,
         "Etikettenformat-Editor",
         {{100, K::Placeholder, nullptr},
          {40140, K::PushButton, "&Eigenschaften..."},
          {40141, K::PushButton, "&Schriftart..."},
          {40142, K::PushButton, "&Felder..."},
          {40143, K::PushButton, "&Löschen"},
          {40144, K::PushButton, "&Drucken"},
          {40145, K::PushButton, "&Vorschau"}}},
        {printing::kDlgPrintProgress,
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

// Each dialog is built and compared against its listed items.
TEST_F(DruckDialogs, EachDialogIsBuiltWithTheItemsPrintingAddresses) { dialogtest::CheckDialogCases(Cases()); }

TEST_F(DruckDialogs, TheCancelButtonShowsItsLanguageText)
{
    // Added after the templates are registered but before Create, so the text is taken when the
    // window is built.
    base::LanguagePool_AddText(10, "Stopp");
    CMyDialog print(printing::kDlgPrintProgress);
    ASSERT_TRUE(print.Create());
    EXPECT_EQ(print.GetItemText(2), "Stopp");
    // Destroyed before the fixture resets the templates.
    print.DestroyWindow();
}

TEST_F(DruckDialogs, IdsAreUniqueAndTextsFitTheirControls)
{
    dialogtest::CheckIdsAndTextWidths(printing::DruckDialogTemplates());
}

TEST_F(DruckDialogs, EveryTextFitsItsControlInItsFont)
{
    std::string all;
    // All faults are joined line by line, so a failure lists every text that does not fit, not
    // just the first.
    for (const std::string& fault : kvtest::RegisteredTextsThatDoNotFit())
        all += fault + "\n";
    EXPECT_EQ(all, "");
}

}  // namespace
