/*
 * Runs the nested modeless wait dialogs and the splash window. A file-wide WaitDialogGlobals holds
 * the current wait dialog and a stack of up to four earlier current ones. Open pushes the previous
 * current dialog and takes its place. The destructor either pops the newest remembered one back
 * or, for a dialog closed out of order, removes it from the stack. Each progress call goes through
 * Server_PumpMessages, and the pump's result is returned to the caller.
 */
#include "dialogs/wartendlg.h"

#include <algorithm>
#include <string>

#include "base/services/serverservices.h"
#include "base/services/waitdialoghook.h"
#include "ui/controls/pages.h"

using namespace dialogs;

namespace {

// The single shared state behind WaitDialogs(), Current() and every open and close;
// ResetWaitDialogGlobals replaces it wholesale with a default-constructed one.
WaitDialogGlobals g_wait;

// Vertical offset of the logo inside a wait dialog; the horizontal offset is computed from the
// window width in Open.
constexpr int kLogoTop = 22;

// Every progress call ends here, and its result is what the public setters return; RefreshProgress
// stops before redrawing when it fails.
bool Pump() { return Server_PumpMessages(nullptr); }

std::string Decimal(uint32_t n) { return std::to_string(n); }

// Shows `image` drawn through `mask` over the window's face at x, y (the logo's
// 200 x 70 pixels) in the dialog's logo picture.
void ShowLogo(ui::Dialog& dialog, const Bitmap& image, const Bitmap& mask, int x, int y, uint32_t colorref)
{
    if (!dialog.IsWindow() || image.IsEmpty())
        return;
    // Turns the colorref into an opaque 0xAARRGGBB pixel by swapping its lowest and third bytes;
    // e.g. 0x00F0E0D0 becomes 0xFFD0E0F0.
    const uint32_t face = 0xFF000000u | ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
    // The logo is composed on a logo-sized canvas filled with the face colour, so pixels the mask
    // leaves out show the dialog's background.
    Bitmap target(kLogoWidth, kLogoHeight, face);
    DrawTransparentLogo(mask, target, 0, 0, image);
    dialog.ShowPicture(kWaitLogo, ui::Bounds{x, y, x + kLogoWidth, y + kLogoHeight}, target.width, target.height,
                       target.pixels.data());
}

// Compacts the stack in place, keeping order, dropping every entry equal to dlg (duplicates
// included) and nulling the freed tail; e.g. [A, B, A] without A gives [B] with count 1.
void RemoveFromStack(CWartenDlg* dlg)
{
    int kept = 0;
    for (int i = 0; i < g_wait.count; ++i)
        if (g_wait.stack[i] != dlg)
            g_wait.stack[kept++] = g_wait.stack[i];
    for (int i = kept; i < g_wait.count; ++i)
        g_wait.stack[i] = nullptr;
    g_wait.count = kept;
}

// Installed as the redraw hook; does nothing when no wait dialog is current or its window no
// longer exists.
void RedrawCurrent()
{
    if (CWartenDlg* current = g_wait.current; current != nullptr && current->IsWindow())
        current->UpdateWindow();
}

}  // namespace

namespace dialogs {

WaitDialogGlobals& WaitDialogs() { return g_wait; }

void ResetWaitDialogGlobals() { g_wait = WaitDialogGlobals{}; }

void InstallWaitDialogHook() { base::SetWaitDialogRedrawHook(&RedrawCurrent); }

}  // namespace dialogs

// ---------------------------------------------------------------------------
// CWartenDlg

CWartenDlg* CWartenDlg::Current() { return g_wait.current; }

CWartenDlg::CWartenDlg(int dialogId, int bitmapId_, bool withProgress_, bool withCounter_, ui::Dialog* parent_)
    : CMyDialog(dialogId, parent_)
{
    // The result of Open is not used here; when the id does not match, open stays 0 and the
    // destructor then does nothing.
    Open(dialogId, bitmapId_, withProgress_, withCounter_, parent_);
}

bool CWartenDlg::Open(int dialogId, int bitmapId_, bool withProgress_, bool withCounter_, ui::Dialog* parent_)
{
    // Open only recreates the template this object was constructed with, and only while it is
    // closed.
    if (open || dialogId != TemplateId())
        return false;
    position = 0;
    withProgress = withProgress_ ? 1 : 0;
    withCounter = withCounter_ ? 1 : 0;
    bitmapId = bitmapId_;
    open = 1;

    bool haveLogo = false;
    if (bitmapId != 0) {
        if (const Bitmap* resource = FindBitmapResource(bitmapId)) {
            logo = *resource;
            // Open paints the logo only when the mask could be built from the resource.
            haveLogo = CreateTransparencyMask(logo, logoMask);
            logoY = kLogoTop;
        }
    }

    ui::Dialog::Create(parent_);
    // Only a live parent window is kept; the stored pointer is the one the destructor re-enables
    // later.
    parent = parent_ != nullptr && parent_->IsWindow() ? parent_ : nullptr;

    BringToTop();
    ShowWindow(ui::SW_SHOW);
    if (haveLogo) {
        // Centres the logo horizontally, clamped at 0: a 300-pixel window and a 200-pixel logo
        // give logoX 50, and a window narrower than the logo gives 0.
        logoX = std::max(0, (WindowRect().Width() - logo.width) / 2);
        PaintLogo();
    }
    UpdateWindow();

    // Pushes the previous current dialog before taking its place; when four are already
    // remembered, the push is skipped and that dialog does not become current again when this one
    // closes.
    if (g_wait.current != nullptr && g_wait.count < WaitDialogGlobals::kStackSize)
        g_wait.stack[g_wait.count++] = g_wait.current;
    g_wait.current = this;
    cancelPressed = 0;

    // A parent that is already disabled, e.g. by an outer wait dialog, is forgotten, so only the
    // dialog that disabled it enables it again.
    if (parent != nullptr) {
        if (parent->IsWindowEnabled())
            parent->EnableWindow(false);
        else
            parent = nullptr;
    }
    // Lets the new window paint before the caller starts its work.
    Pump();
    return true;
}

CWartenDlg::~CWartenDlg()
{
    // Only an opened dialog unwinds, and clearing open first makes any later run of this code
    // return at once.
    if (!open)
        return;
    open = 0;
    logo = Bitmap();
    logoMask = Bitmap();

    // A dialog closed out of order only leaves the stack; the current one and the
    // remembered ones stay as they are.
    if (g_wait.current == this) {
        g_wait.current = nullptr;
        if (g_wait.count > 0) {
            // Pops the newest remembered dialog back as current and clears its slot.
            g_wait.current = g_wait.stack[--g_wait.count];
            g_wait.stack[g_wait.count] = nullptr;
        }
    } else {
        RemoveFromStack(this);
    }

    // The parent is restored only if its window still exists.
    if (parent != nullptr && parent->IsWindow()) {
        parent->EnableWindow(true);
        parent->ShowWindow(ui::SW_RESTORE);
        parent->UpdateWindow();
        parent->BringToTop();
    }
    parent = nullptr;
}

void CWartenDlg::PaintLogo()
{
    if (!logo.IsEmpty())
        ShowLogo(*this, logo, logoMask, logoX, logoY, backgroundColor);
}

bool CWartenDlg::SetText(const char* text, uint32_t n)
{
    if (open) {
        SetItemText(kWaitTextLine, text ? text : "");
        if (n != 0)
            SetRange(n);
    }
    return Pump();
}

bool CWartenDlg::SetRange(uint32_t n)
{
    // Resetting position and lastShown restarts the thinning of redraws for the new run.
    position = 0;
    lastShown = 0;
    refreshStep = 0;
    if (open && withProgress) {
        if (ui::ProgressBar* bar = Item<ui::ProgressBar>(kWaitProgressBar))
            bar->SetRange(1, static_cast<int>(n));
        // Runs while refreshStep is still 0 and lastShown is 0, so 1 > 0 passes the check in
        // RefreshProgress and position 1 is drawn at once.
        SetPos(1);
    }
    if (open && withCounter)
        SetItemText(kWaitCounterTotal, Decimal(n));
    // Set after the first SetPos so that call is not thinned; n = 1000 gives 5, so a later redraw
    // needs a position at least 6 past the last one shown.
    refreshStep = static_cast<int32_t>(n) / 200;
    return Pump();
}

bool CWartenDlg::SetPos(uint32_t n)
{
    position = n;
    return RefreshProgress();
}

bool CWartenDlg::RefreshProgress()
{
    // With refreshStep 5 and lastShown 10, position 15 only pumps, while position 16 redraws.
    if (position > lastShown + static_cast<uint32_t>(refreshStep)) {
        // A failed pump skips the redraw and leaves lastShown unchanged.
        if (!Pump())
            return false;
        if (open && withProgress) {
            if (ui::ProgressBar* bar = Item<ui::ProgressBar>(kWaitProgressBar)) {
                // One step past and back, so that the bar is drawn at once.
                bar->SetPos(static_cast<int>(position + 1));
                bar->SetPos(static_cast<int>(position));
            }
        }
        if (open && withCounter)
            SetItemText(kWaitCounterPosition, Decimal(position));
        lastShown = position;
    }
    // Pumps a second time after a redraw, so every call pumps at least once.
    return Pump();
}

bool CWartenDlg::IsCancelled()
{
    // Pumping first delivers a pending Cancel click to OnCommand before the flag is read.
    Pump();
    return cancelPressed != 0;
}

void CWartenDlg::ShowCancel()
{
    if (!open)
        return;
    EnableItem(kWaitCancel, true);
    ShowItem(kWaitCancel, true);
}

intptr_t CWartenDlg::OnCommand(const ui::Command& command)
{
    // Cancel only raises the flag and returns 1 without passing the command on to
    // CMyDialog::OnCommand.
    if (command.id == ui::IDCANCEL) {
        cancelPressed = 1;
        return 1;
    }
    return CMyDialog::OnCommand(command);
}

void CWartenDlg::OnCancel()
{
    cancelPressed = 1;
    CMyDialog::OnCancel();
}

// ---------------------------------------------------------------------------
// CWartenDlgPtr

CWartenDlgPtr::~CWartenDlgPtr()
{
    if (dlg == nullptr)
        return;
    // The window is destroyed before delete; the dialog's destructor then unwinds the wait stack
    // and re-enables the parent.
    dlg->DestroyWindow();
    delete dlg;
}

// ---------------------------------------------------------------------------
// CStartUpDlg

CStartUpDlg::CStartUpDlg(int templateId, ui::Dialog* parent) : CMyDialog(templateId, parent, WithoutFaceHandling{}) {}

CStartUpDlg::CStartUpDlg(ui::DialogTemplate description, ui::Dialog* parent)
    : CMyDialog(std::move(description), parent, WithoutFaceHandling{})
{
}

CStartUpDlg::~CStartUpDlg()
{
    logo = Bitmap();
    logoMask = Bitmap();
}

bool CStartUpDlg::OnInitDialog()
{
    const bool result = CMyDialog::OnInitDialog();
    // ShowLogo draws nothing before the window exists, so a logo set before initialisation is
    // painted here.
    PaintLogo();
    return result;
}

void CStartUpDlg::SetLogo(dialogs::Bitmap image, dialogs::Bitmap mask)
{
    logo = std::move(image);
    logoMask = std::move(mask);
    PaintLogo();
}

void CStartUpDlg::PaintLogo()
{
    if (!logo.IsEmpty())
        ShowLogo(*this, logo, logoMask, logoX, logoY, 0xF0F0F0);
}

void CStartUpDlg::SetRange(uint32_t n)
{
    lastShown = 0;
    refreshStep = 0;
    // highestPosition starts at n, and SetPos only ever raises it.
    highestPosition = n;
    ShowItem(kWaitProgressBar, true);
    if (ui::ProgressBar* bar = Item<ui::ProgressBar>(kWaitProgressBar))
        bar->SetRange(1, static_cast<int>(n));
    // Called while refreshStep is 0, so position 1 passes the check (1 > 0) and is shown at once.
    SetPos(1);
    refreshStep = static_cast<int32_t>(n) / 200;
}

void CStartUpDlg::SetPos(uint32_t n)
{
    // Unlike CWartenDlg, nothing is pumped when the move is too small.
    if (n <= lastShown + static_cast<uint32_t>(refreshStep))
        return;
    if (ui::ProgressBar* bar = Item<ui::ProgressBar>(kWaitProgressBar)) {
        bar->SetPos(static_cast<int>(n + 1));
        bar->SetPos(static_cast<int>(n));
    }
    // lastShown and highestPosition advance only when the pump succeeds, so after a failed pump
    // the next call redraws again.
    if (Pump()) {
        highestPosition = std::max(highestPosition, n);
        lastShown = n;
    }
}

intptr_t CStartUpDlg::OnCommand(const ui::Command& command)
{
    // The splash window takes neither Enter nor Escape nor the close box.
    if (command.id == ui::IDOK || command.id == ui::IDCANCEL)
        return 0;
    return CMyDialog::OnCommand(command);
}
