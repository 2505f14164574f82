// The wait for another start on the same local folder, as a user meets it in the
// start dialog: Cancel (Escape, the close box) breaks it off with its box and the
// lock is not taken; the notice of a Cancel outside a wait does not come.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dialogs/bitmap.h"
#include "platform/processes/mutex.h"
#include "starter/dialogs/startdlg.h"
#include "starter/files/locks.h"
#include "starter/roads/startroad.h"
#include "starter_fixture.h"
#include "support/scripted_boxes.h"
#include "support/widget_access.h"
#include "ui/app/application.h"
#include "ui/dialog/dialog.h"

using namespace starter;

namespace {

class FolderWaitTest : public StarterTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        StarterTest::SetUp();
        Set("DRIVE_L", Folder("xdg"));
        app_ = std::make_unique<ui::Application>(argc_, argv_);
    }
    void TearDown() override
    {
        dialogs::ResetBitmapResources();
        app_.reset();
        StarterTest::TearDown();
    }

    int argc_ = 1;
    char name_[13] = "test_starter";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<ui::Application> app_;
};

// The user gives up the wait as soon as the dialog says it waits.
TEST_P(FolderWaitTest, CancelEndsTheWaitWithItsBox)
{
    const std::string how = GetParam();
    const std::string folder = "L:\\KVLokal30\\";
    // Another start holds the folder (a handle of this process counts as well).
    platform::MutexHandle other = platform::CreateMutex(true, FolderLockName(folder));
    ASSERT_NE(other, nullptr);

    ScriptedBoxes boxes;
    boxes.ExpectContaining("Der Programmstart wurde abgebrochen", ui::IDOK);
    CMyStartUpDlg dlg;
    QWidget* window = ui::WidgetForTests(dlg);
    QTimer::singleShot(0, [&] {
        if (how == "escape") {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(window, &release);
        } else {
            QCloseEvent close;
            QApplication::sendEvent(window, &close);
        }
    });
    platform::MutexHandle handle = nullptr;
    EXPECT_FALSE(WaitForFolderLock(&dlg, folder, handle));
    EXPECT_EQ(handle, nullptr);
    boxes.Verify();  // the cancel box, and no notice
    EXPECT_TRUE(dlg.IsWindow());
    ReleaseLock(other);
    EXPECT_FALSE(platform::IsMutexHeld(FolderLockName(folder)));
}

INSTANTIATE_TEST_SUITE_P(Ways, FolderWaitTest, ::testing::Values("escape", "closebox"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
