/*
 * Tests CKVStarterDlg against a dialog template that each test registers with a caption and one
 * cancel button. One test runs with the launcher's icon bitmap registered and one without it.
 * SetUp creates the application before it registers the template. TearDown removes the template
 * and the bitmaps before it destroys the application, so each test starts with neither.
 */
#include "starter/dialogs/kvstarterdlg.h"

#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "starter/dialogs/startdlg.h"
#include "support/scripted_boxes.h"
#include "support/widget_access.h"
#include "ui/app/application.h"
#include "ui/dialog/dialog_template.h"

using namespace starter;
using namespace dialogs;

namespace {

// The id that SetUp registers and TearDown unregisters; each dialog is built with it so that
// Create finds this template.
constexpr int kTemplate = 32700;

class KVStarterDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created first, so that the dialog in each test has an application to run under.
        app_ = std::make_unique<ui::Application>(argc_, argv_);
        ui::DialogTemplate d;
        d.id = kTemplate;
        d.caption = "Korvandi-Starter";
        d.cx = 100;
        d.cy = 40;
        // The only control is the cancel button whose command the first test sends.
        d.controls.push_back({ui::IDCANCEL, ui::ControlKind::PushButton, "Abbrechen", 10, 10, 50, 14});
        ui::RegisterDialogTemplate(std::move(d));
    }
    void TearDown() override
    {
        ui::UnregisterDialogTemplate(kTemplate);
        // Clears the icon that the first test registers, because the second test relies on its
        // absence.
        ResetBitmapResources();
        app_.reset();
    }

    int argc_ = 1;
    // Thirteen characters: the twelve letters plus the terminating null.
    char name_[13] = "test_starter";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<ui::Application> app_;
};

}  // namespace

TEST_F(KVStarterDlgTest, IconIsTheLaunchersPictureAndCancelOnlyShowsTheNotice)
{
    // Registered before the dialog is constructed, which is why the drag icon and the window icon
    // are both expected to be present.
    RegisterBitmapResource(kStarterIconResource, Bitmap(16, 16, 0xFF336699));
    CKVStarterDlg dlg(kTemplate);
    ASSERT_NE(dlg.OnQueryDragIcon(), nullptr);
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(ui::WidgetForTests(dlg)->windowIcon().isNull());

    ScriptedBoxes boxes;
    // The cancel command must show the start dialog's notice once, answered with OK, instead of
    // closing the dialog.
    boxes.Expect(kStartDialogNotice, ui::IDOK);
    dlg.SendCommand(ui::IDCANCEL, 0);
    EXPECT_TRUE(dlg.IsWindow());  // still open
    dlg.DestroyWindow();
}

TEST_F(KVStarterDlgTest, WithoutTheIconResourceTheDialogStillOpens)
{
    CKVStarterDlg dlg(kTemplate);
    EXPECT_EQ(dlg.OnQueryDragIcon(), nullptr);
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(ui::WidgetForTests(dlg)->windowIcon().isNull());
    AnzeigeWiederherstellen({1});  // repaints without harm
    dlg.DestroyWindow();
}
