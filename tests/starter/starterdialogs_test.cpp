// The launcher's own dialog descriptions as the window layer builds them: the
// items the launcher addresses, with their kinds and texts, and ids and text
// widths within reason; the start-up registers them.
#include "starter/dialogs/starterdialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dialogs/dialog_cases.h"
#include "dialogs/mydialog.h"
#include "serverclient/login/rechnernr.h"
#include "starter/dialogs/zugangsdatendialog.h"
#include "ui/app/application.h"
#include "ui/dialog/dialog_template.h"

namespace {

using K = ui::ControlKind;
using dialogtest::DialogCase;

// Each test gets a fresh application and a registry holding only the launcher's templates; the
// destructor empties the registry so no template outlives the test.
class StarterDialogs : public ::testing::Test {
protected:
    StarterDialogs()
    {
        // Clearing first removes templates that earlier tests registered, so the checks see
        // exactly what RegisterStarterDialogTemplates adds.
        ui::ResetDialogTemplates();
        starter::RegisterStarterDialogTemplates();
    }
    ~StarterDialogs() override { ui::ResetDialogTemplates(); }

    int argc_ = 1;
    char name_[13] = "test_starter";
    char* argv_[2] = {name_, nullptr};
    // Declared after argc_ and argv_, so it is built once they hold the program name; the
    // application keeps a reference to argc_.
    std::unique_ptr<ui::Application> app_ = std::make_unique<ui::Application>(argc_, argv_);
};

// The items the launcher addresses in each dialog, with the texts it relies on.
const std::vector<DialogCase>& Cases()
{
    // Each case names a dialog, its caption and the items the launcher reaches by id, each with
    // its control kind and expected text; the edits expect empty text.
    static const std::vector<DialogCase> cases = {
        {starter::kAccessDataDialog,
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
        {serverclient::kComputerNumberDialog,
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
    };
    return cases;
}

TEST_F(StarterDialogs, EachDialogIsBuiltWithTheItemsTheLauncherAddresses) { dialogtest::CheckDialogCases(Cases()); }

// Item 1400 exists in the template (see Cases), but after Create it is neither visible nor
// enabled.
TEST_F(StarterDialogs, ComputerNumberBoxStaysHiddenAndDisabled)
{
    CMyDialog number(serverclient::kComputerNumberDialog);
    ASSERT_TRUE(number.Create());
    EXPECT_FALSE(number.Item(1400)->IsVisible());
    EXPECT_FALSE(number.Item(1400)->IsEnabled());
    number.DestroyWindow();
}

TEST_F(StarterDialogs, IdsAreUniqueAndTextsFitTheirControls)
{
    // Runs over every template the launcher registers, not only the two listed in Cases.
    dialogtest::CheckIdsAndTextWidths(starter::StarterDialogTemplates());
}

}  // namespace
