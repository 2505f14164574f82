/*
 * Implements the icon dialog. The icon is looked up once at construction and set in OnInitDialog,
 * and cancel shows the start dialog's notice without calling the base cancel.
 */
#include "starter/dialogs/kvstarterdlg.h"

#include "starter/dialogs/startdlg.h"
#include "ui/app/application.h"

CKVStarterDlg::CKVStarterDlg(int templateId, ui::Dialog* parent)
    : CMyDialog(templateId, parent), icon_(dialogs::FindBitmapResource(starter::kStarterIconResource))
{
}

CKVStarterDlg::~CKVStarterDlg() = default;

bool CKVStarterDlg::OnInitDialog()
{
    if (!CMyDialog::OnInitDialog())
        return false;
    // A missing or empty picture leaves the default icon.
    if (icon_ && !icon_->IsEmpty())
        SetIcon(icon_->width, icon_->height, icon_->pixels.data());
    return true;
}

void CKVStarterDlg::OnCancel() { starter::ShowStartDialogNotice(); }

void AnzeigeWiederherstellen(const starter::DisplayRestore& record)
{
    if (record.restoreNeeded)
        ui::RedrawAllWindows();
}
