/*
 * Implements the percent bar, the dialog that hosts it and the picture view. The dialog lets its
 * base initialise first, then has the bar take over placeholder control 1004 so that the bar
 * paints in its place. Cancel records its flag before the dialog ends. The picture view paints
 * only when it is not already painting, not busy and no engine call is active.
 */
#include "dialogs/balken.h"

#include <algorithm>

#include "base/callcode/guards.h"
#include "tables/open/open.h"
#include "ui/paint/dib.h"
#include "ui/paint/dib_draw.h"

// ---------------------------------------------------------------- CBalkenControl

CBalkenControl::CBalkenControl() { SetBackground(dialogs::kMyDialogBackground); }

void CBalkenControl::SetPercent(int percent)
{
    // The clamp runs on the int before the value is narrowed, so 250 becomes 100 and -5 becomes 0
    // instead of wrapping in the uint8_t.
    percent_ = static_cast<uint8_t>(std::clamp(percent, 0, 100));
    Invalidate();
}

void CBalkenControl::OnPaint(ui::DeviceContext& dc)
{
    const ui::Bounds client = ClientRect();
    dc.SetBrush(ui::RGB(255, 255, 255));
    dc.SetPen(ui::RGB(255, 255, 255));
    // The width is multiplied first and divided after: a 150-pixel bar at 33 percent fills 4950 /
    // 100 = 49 pixels.
    dc.Rectangle(0, 0, client.Width() * percent_ / 100, client.Height());
}

// ---------------------------------------------------------------- CProzentBalkenDialog

CProzentBalkenDialog::CProzentBalkenDialog(int templateId, ui::Dialog* parent) : CMyDialog(templateId, parent) {}
CProzentBalkenDialog::CProzentBalkenDialog(ui::DialogTemplate description, ui::Dialog* parent)
    : CMyDialog(std::move(description), parent)
{
}

CProzentBalkenDialog::~CProzentBalkenDialog()
{
    bar_.Destroy();
    DestroyWindow();
}

bool CProzentBalkenDialog::OnInitDialog()
{
    const bool answer = CMyDialog::OnInitDialog();
    bar_.TakeOver(*this, kBalkenControlId);
    return answer;
}

void CProzentBalkenDialog::OnCancel()
{
    cancelled_ = 1;
    CMyDialog::OnCancel();
}

// ---------------------------------------------------------------- CBildAnzeigeWindow

CBildAnzeigeWindow::CBildAnzeigeWindow() = default;
CBildAnzeigeWindow::~CBildAnzeigeWindow() { image.FreeData(); }

void CBildAnzeigeWindow::OnPaint(ui::DeviceContext& dc)
{
    if (painting_ != 0 || busy != 0 || tables::OpenVars().DB_Aktiv != 0) {
        paintSkipped_ = 1;
        return;
    }
    paintSkipped_ = 0;
    // Raises the painting flag while this paint runs, so a paint that arrives meanwhile, for
    // example from the mask callback, is skipped and noted.
    CByteSetObj paintingNow(&painting_, 1);
    if (maskEditRefused && maskEditRefused())
        return;
    if (shown == 0 || !HasPicture())
        return;
    image.Draw(&dc, x, y, width, height, 0, 0, -1, -1);
}
