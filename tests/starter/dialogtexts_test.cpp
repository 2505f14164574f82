// The launcher's dialogs as the window layer builds them: every text shows
// whole in the font its control uses (the start dialog, the access data and
// the computer number).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialogs/templates/dialogtemplates.h"
#include "starter/dialogs/startdlg.h"
#include "starter/dialogs/starterdialogs.h"
#include "support/dialog_text_fit.h"
#include "ui/app/application.h"
#include "ui/dialog/dialog_template.h"

namespace {

TEST(LauncherDialogTexts, EveryTextFitsItsControlInItsFont)
{
    int argc = 1;
    char name[] = "test_starter";
    char* argv[] = {name, nullptr};
    const auto app = std::make_unique<ui::Application>(argc, argv);
    ui::ResetDialogTemplates();
    dialogs::RegisterFrameworkDialogTemplates();
    starter::RegisterStartDialogTemplate();
    starter::RegisterStarterDialogTemplates();
    std::string all;
    for (const std::string& fault : kvtest::RegisteredTextsThatDoNotFit())
        all += fault + "\n";
    EXPECT_EQ(all, "");
    ui::ResetDialogTemplates();
}

}  // namespace
