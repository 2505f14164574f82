/*
 * Adapts the server client's WaitDisplay interface to framework wait dialogs kept on a stack. Open
 * pushes a new dialog, Close pops and destroys the newest one, and the cancel calls act only on
 * the top dialog. InstallServerWaitDialog registers the templates and hands the process-wide
 * instance to the client; UninstallServerWaitDialog closes every open dialog before removing it.
 */
#include "dialogs/serverwait.h"

#include "base/services/serverservices.h"
#include "dialogs/templates/dialogtemplates.h"

namespace {

void DestroyDialog(std::unique_ptr<CWartenDlg>& dlg)
{
    // A dialog whose window is already gone is only freed, not destroyed a second time.
    if (dlg && dlg->IsWindow())
        dlg->DestroyWindow();
    dlg.reset();
}

}  // namespace

ServerWarteDialog::~ServerWarteDialog()
{
    // Closing one at a time destroys the windows newest first, the reverse of their opening.
    while (!dialogs_.empty())
        Close();
}

bool ServerWarteDialog::Open(const char* line1, const char* line2)
{
    auto dlg = std::make_unique<CWartenDlg>(dialogs::kDlgWaitServerAnswer, 0, false, false, nullptr);
    // A dialog that failed to open is freed and never pushed, so the stack holds only open
    // dialogs.
    if (!dlg->open) {
        DestroyDialog(dlg);
        return false;
    }
    dlg->SetItemText(dialogs::kWaitLine1, line1 ? line1 : "");
    dlg->SetItemText(dialogs::kWaitLine2, line2 ? line2 : "");
    dlg->UpdateWindow();
    dialogs_.push_back(std::move(dlg));
    // The lines are drawn now, also where the caller goes on without pumping.
    Server_PumpMessages(nullptr);
    return true;
}

CWartenDlg* ServerWarteDialog::Dialog() const { return dialogs_.empty() ? nullptr : dialogs_.back().get(); }

void ServerWarteDialog::ShowCancel()
{
    // With no open dialog, this and ResetCancel do nothing and CancelPressed reports false.
    if (CWartenDlg* dlg = Dialog())
        dlg->ShowCancel();
}

bool ServerWarteDialog::CancelPressed()
{
    CWartenDlg* dlg = Dialog();
    return dlg != nullptr && dlg->cancelPressed != 0;
}

void ServerWarteDialog::ResetCancel()
{
    if (CWartenDlg* dlg = Dialog())
        dlg->cancelPressed = 0;
}

void ServerWarteDialog::Close()
{
    // An unmatched Close is ignored.
    if (dialogs_.empty())
        return;
    std::unique_ptr<CWartenDlg> dlg = std::move(dialogs_.back());
    dialogs_.pop_back();
    DestroyDialog(dlg);
}

namespace {
ServerWarteDialog* g_installiert = nullptr;
}  // namespace

ServerWarteDialog& InstallServerWaitDialog()
{
    // One instance for the whole process; calling this again registers and installs the same
    // object.
    static ServerWarteDialog dialog;
    dialogs::RegisterFrameworkDialogTemplates();
    serverclient::SetWaitDisplay(&dialog);
    g_installiert = &dialog;
    return dialog;
}

void UninstallServerWaitDialog()
{
    if (!g_installiert)
        return;
    while (g_installiert->Offen() > 0)
        g_installiert->Close();
    serverclient::WaitDisplay* vorher = serverclient::SetWaitDisplay(nullptr);
    // If another display was installed in the meantime, it is put back, so only this adapter is
    // ever removed.
    if (vorher != g_installiert)
        serverclient::SetWaitDisplay(vorher);
}
