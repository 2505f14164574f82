/*
 * Implements the engine's wait, progress and dependency-check services on top of CWartenDlg and
 * CSpecialWaitDlg. Each service holds at most one dialog of each kind in a unique_ptr. Opening a
 * dialog destroys the previous one first, and a dialog whose window failed to open is discarded,
 * so the pointer stays null and later calls on it do nothing. The wait cursor is counted per
 * service object. Each destructor closes its dialogs and gives back any count it still holds, so
 * the shared cursor is not left on.
 */
#include "dialogs/enginedialogs.h"

#include <algorithm>

#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "ui/dialog/dialog_template.h"

using namespace dialogs;

namespace {

void Destroy(std::unique_ptr<CWartenDlg>& dlg)
{
    // The window is destroyed before the object is freed; a dialog whose window never opened is
    // only freed.
    if (dlg && dlg->IsWindow())
        dlg->DestroyWindow();
    dlg.reset();
}

bool IsLockWait(int id) { return id == kDlgWaitGuardByte || id == kDlgWaitSharedSlot || id == kDlgWaitExclusive; }

// The wait cursor as a counted pair: the engine turns it on and off in pairs,
// and a service that is destroyed with the cursor on gives it back.
void Cursor(int& count, bool on)
{
    if (on) {
        // Only the first "on" starts the cursor and only the last matching "off" ends it: with a
        // count of 2, one "off" leaves it on. An "off" at count 0 is ignored.
        if (count++ == 0)
            BeginWaitCursor();
    } else if (count > 0 && --count == 0) {
        EndWaitCursor();
    }
}

}  // namespace

namespace dialogs {

void RegisterSpecialWaitTemplate()
{
    using namespace ui;
    if (FindDialogTemplate(kDlgSpecialWait))
        return;
    DialogTemplate t;
    t.id = kDlgSpecialWait;
    t.cx = 164;
    t.cy = 51;
    t.style = WS_POPUP | WS_BORDER;
    t.controls = {
        {kSpecialWaitText, ControlKind::Static, "#1495Überprüfe Abhängigkeiten...", 7, 20, 150, 10,
         WS_VISIBLE | SS_CENTER},
    };
    RegisterDialogTemplate(std::move(t));
}

std::string LockWaitText(int dialogId, const std::string& fileName)
{
    // Error code 3 appears only for kDlgWaitExclusive; the guard-byte and shared-slot waits show
    // 1.
    return "Die Datei:\n" + fileName + "\nwird zur Zeit von einem anderen Benutzer verwendet.\n\n(Fehlercode: " +
           (dialogId == kDlgWaitExclusive ? "3" : "1") + ")\n\nBitte haben Sie etwas Geduld.";
}

// ---------------------------------------------------------------------------
// StorageWaitDialogs

StorageWaitDialogs::~StorageWaitDialogs()
{
    Destroy(wait_);
    Destroy(progress_);
    while (cursorCount_ > 0)
        Cursor(cursorCount_, false);
}

void StorageWaitDialogs::WaitCursor(bool on) { Cursor(cursorCount_, on); }

void StorageWaitDialogs::OpenWaitDialog(int id, const std::string& fileName)
{
    Destroy(wait_);
    RegisterWaitDialogTemplates();
    auto dlg = std::make_unique<CWartenDlg>(id, 0, false, false, GetMainWindow());
    if (!dlg->open) {
        Destroy(dlg);
        return;
    }
    // Only the three lock waits get the composed text and the Cancel button; any other id shows
    // the file name alone.
    if (IsLockWait(id)) {
        dlg->SetText(LockWaitText(id, fileName).c_str());
        dlg->SetItemText(kWaitCancel, "Abbruch");
        dlg->ShowCancel();
    } else {
        dlg->SetText(fileName.c_str());
    }
    dlg->UpdateWindow();
    wait_ = std::move(dlg);
    // Pumps pending messages so that the new dialog is drawn before control returns to the caller.
    Server_PumpMessages(nullptr);
}

void StorageWaitDialogs::SetWaitDialogStations(const std::string& computer, const std::string& user)
{
    // The station lines are set only while the open wait dialog was built from kDlgWaitRepair;
    // with any other dialog, or none, the call does nothing.
    if (!wait_ || wait_->TemplateId() != kDlgWaitRepair)
        return;
    wait_->SetItemText(kWaitStation1, computer.c_str());
    wait_->SetItemText(kWaitStation2, user.c_str());
    Server_PumpMessages(nullptr);
}

bool StorageWaitDialogs::WaitDialogCancelled() { return wait_ && wait_->IsCancelled(); }

void StorageWaitDialogs::CloseWaitDialog() { Destroy(wait_); }

void StorageWaitDialogs::OpenProgressDialog(int id, uint32_t total)
{
    Destroy(progress_);
    RegisterWaitDialogTemplates();
    auto dlg = std::make_unique<CWartenDlg>(id, 0, true, false, GetMainWindow());
    if (!dlg->open) {
        Destroy(dlg);
        return;
    }
    // A total of 0 is raised to 1, so the range is never empty.
    dlg->SetRange(std::max<uint32_t>(total, 1));
    progressPosition_ = 0;
    progress_ = std::move(dlg);
}

void StorageWaitDialogs::AdvanceProgress(uint32_t bytes)
{
    if (!progress_)
        return;
    // The position is summed in 64 bits and capped at UINT32_MAX when it is passed on, so a run of
    // large advances cannot wrap: 3 GiB plus 2 GiB is shown as UINT32_MAX.
    progressPosition_ += bytes;
    progress_->SetPos(uint32_t(std::min<uint64_t>(progressPosition_, UINT32_MAX)));
}

void StorageWaitDialogs::CloseProgressDialog() { Destroy(progress_); }

// ---------------------------------------------------------------------------
// ConversionDialogs

ConversionDialogs::~ConversionDialogs() { Destroy(dialog_); }

void ConversionDialogs::OpenProgress(int dialog, const std::string& title, uint32_t total)
{
    Destroy(dialog_);
    RegisterWaitDialogTemplates();
    auto dlg = std::make_unique<CWartenDlg>(dialog, 0, true, true, GetMainWindow());
    if (!dlg->open) {
        Destroy(dlg);
        return;
    }
    // The total gets the same minimum range of 1 as the storage progress.
    dlg->SetText(title.c_str(), std::max<uint32_t>(total, 1));
    dialog_ = std::move(dlg);
}

void ConversionDialogs::SetProgress(uint32_t position)
{
    if (dialog_)
        dialog_->SetPos(position);
}

void ConversionDialogs::CloseProgress() { Destroy(dialog_); }

// ---------------------------------------------------------------------------
// SpecialWaitDialogs

SpecialWaitDialogs::~SpecialWaitDialogs()
{
    // The window is released first; its destructor takes down the window.
    window_.reset();
    while (cursorCount_ > 0)
        Cursor(cursorCount_, false);
}

void SpecialWaitDialogs::ShowWaitWindow()
{
    // A second show keeps the existing window instead of opening another one.
    if (!window_)
        window_ = std::make_unique<CSpecialWaitDlg>();
}

void SpecialWaitDialogs::CloseWaitWindow() { window_.reset(); }

void SpecialWaitDialogs::WaitCursor(bool on) { Cursor(cursorCount_, on); }

}  // namespace dialogs

// ---------------------------------------------------------------------------
// CSpecialWaitDlg

namespace {

ui::DialogTemplate SpecialWaitTemplate()
{
    RegisterSpecialWaitTemplate();
    // The description was registered by the line before, so the lookup finds it; the template is
    // returned by value into the dialog's base.
    return *ui::FindDialogTemplate(kDlgSpecialWait);
}

}  // namespace

CSpecialWaitDlg::CSpecialWaitDlg() : CMyDialog(SpecialWaitTemplate())
{
    keepPosition = 1;
    // When creation fails, the object stays without a window; the destructor checks IsWindow
    // before destroying anything.
    if (!Create(nullptr))
        return;
    // In the middle of the screen, on top, painted at once.
    ShowWindow(ui::SW_SHOWNORMAL);
    CenterWindow(nullptr);
    BringToTop();
    UpdateWindow();
    Server_PumpMessages(nullptr);
}

CSpecialWaitDlg::~CSpecialWaitDlg()
{
    if (IsWindow())
        DestroyWindow();
}
