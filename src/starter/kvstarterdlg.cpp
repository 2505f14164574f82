/*
 * Loads the starter icon at construction and sets it on the dialog only after the base
 * initialisation succeeds and only when the bitmap is not empty. Cancel only shows the
 * start-dialog notice. AnzeigeWiederherstellen redraws all windows when the record asks for it.
 */
#include "starter/kvstarterdlg.h"

#include "starter/startdlg.h"
#include "ui/application.h"

CKVStarterDlg::CKVStarterDlg(int templateId, ui::Dialog* parent)
    : CMyDialog(templateId, parent), m_icon(dialogs::FindBitmapResource(kStarterIconResource))
{
}

CKVStarterDlg::~CKVStarterDlg() = default;

bool CKVStarterDlg::OnInitDialog()
{
    if (!CMyDialog::OnInitDialog())
        return false;
    if (m_icon && !m_icon->IsEmpty())
        SetIcon(m_icon->width, m_icon->height, m_icon->pixels.data());
    return true;
}

void CKVStarterDlg::OnCancel() { ShowStartDialogNotice(); }

void AnzeigeWiederherstellen(const AnzeigeRestore& record)
{
    if (record.restoreNeeded)
        ui::RedrawAllWindows();
}
