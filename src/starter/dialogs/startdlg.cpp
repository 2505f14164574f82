/*
 * Builds and drives the start dialog. RegisterStartDialogTemplate describes its controls once. The
 * constructor of CMyStartUpDlg gets that description's id through RegisteredId before its base is
 * built, then creates the window modelessly and sets the logo and icon. SetItem writes progress
 * texts and repaints at once, passing only the two folder items through ShownPath. OnCancel marks
 * a running wait as cancelled when SetCancelEndsWait switched that on, and otherwise shows the
 * notice.
 */
#include "starter/dialogs/startdlg.h"

#include <algorithm>

#include "starter/dialogs/startdlg_logo.h"
#include "ui/boxes/message_box.h"
#include "ui/controls/statics.h"

namespace starter {

void RegisterStartDialogTemplate()
{
    // A second call finds the id already known and returns before building anything, so an earlier
    // description is kept.
    if (ui::FindDialogTemplate(kStartDialogId))
        return;
    ui::DialogTemplate d;
    d.id = kStartDialogId;
    d.caption = kStartDialogCaption;
    d.cx = 340;
    d.cy = 192;
    d.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::WS_VISIBLE;
    using ui::ControlKind;
    auto add = [&](int id, ControlKind kind, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        d.controls.push_back({id, kind, text, x, y, cx, cy, ui::WS_VISIBLE | style});
    };
    // Rows are 13 units (21 pixels) high: one line of a 12-point font.
    constexpr int kRow = 13;
    constexpr int kLeft = 8;
    // The width between the two 8-unit margins: 340 - 16 = 324 units.
    constexpr int kWidth = 340 - 2 * kLeft;
    constexpr int kIndent = 8;
    add(kItemLogo, ControlKind::Picture, "#130", kLeft, 8, 32, 30);
    add(-1, ControlKind::Static, "Korvandi 3.0", 48, 8, 284, kRow);
    add(-1, ControlKind::Static, "Bitte haben Sie etwas Geduld, der Korvandi-Programmstart wird vorbereitet", 48, 22,
        284, 2 * kRow);

    // The action and the folders: label, and the value across the width below it.
    const auto wide = [&](int id, const char* label, const char* initial, int y, uint32_t ellipsis) {
        add(-1, ControlKind::Static, label, kLeft, y, kWidth, kRow);
        add(id, ControlKind::Static, initial, kLeft + kIndent, y + kRow, kWidth - kIndent, kRow, ellipsis);
    };
    // The counters: label and value side by side.
    const auto counter = [&](int id, const char* label, int y) {
        add(-1, ControlKind::Static, label, kLeft, y, 150, kRow);
        // The value starts 152 units in, two past its 150-unit label, and takes the rest of the
        // width: 324 - 152 = 172 units.
        add(id, ControlKind::Static, "0", kLeft + 152, y, kWidth - 152, kRow, ui::SS_ENDELLIPSIS);
    };
    wide(kItemAction, "Aktion:", "Initialisierung...", 52, ui::SS_ENDELLIPSIS);
    counter(kItemFound, "Dateien gefunden:", 82);
    counter(kItemToCopy, "Dateien zu kopieren:", 96);
    counter(kItemCopied, "Dateien kopiert:", 110);
    // The folders use the path ellipsis, so their last names stay visible, while the action uses
    // the end ellipsis.
    wide(kItemServerFolder, "Server-Programmordner:", "", 130, ui::SS_PATHELLIPSIS);
    wide(kItemLocalFolder, "Lokaler Programmordner:", "", 160, ui::SS_PATHELLIPSIS);
    ui::RegisterDialogTemplate(std::move(d));
}

std::string ShownPath(std::string_view path)
{
    std::string shown(path);
    // A leading '/' marks a host path. A drive letter, colon and separator marks a Windows path,
    // so "C:/Prog/x" becomes "C:\Prog\x". Texts shorter than three characters or of any other
    // shape come back unchanged.
    if (!shown.empty() && shown[0] == '/') {
        std::replace(shown.begin(), shown.end(), '\\', '/');
    } else if (shown.size() >= 3 && shown[1] == ':' && (shown[2] == '\\' || shown[2] == '/')) {
        std::replace(shown.begin(), shown.end(), '/', '\\');
    }
    return shown;
}

// The copy goes on while the notice is open: it is not waited for.
void ShowStartDialogNotice() { ui::ShowNoticeBox(kStartDialogNotice, "KorvandiStarter"); }

}  // namespace starter

using namespace starter;

namespace {
int RegisteredId()
{
    // Runs inside the base initialiser, so the description exists before CMyDialog is built with
    // its id.
    RegisterStartDialogTemplate();
    return kStartDialogId;
}
}  // namespace

CMyStartUpDlg::CMyStartUpDlg() : CMyDialog(RegisteredId())
{
    keepPosition = 1;  // centred on the primary screen below, not on a main window
    // If creation fails, the object stays without a window; SetItem and the destructor test
    // IsWindow for that case.
    if (!Create(nullptr))
        return;
    const dialogs::Bitmap& logo = StarterLogo();
    if (ui::Picture* picture = Item<ui::Picture>(kItemLogo))
        picture->SetPicture(logo.width, logo.height, logo.pixels.data());
    SetIcon(logo.width, logo.height, logo.pixels.data());
    CenterWindow(nullptr);
    BringToTop();
    ShowWindow(ui::SW_SHOW);
    UpdateWindow();
}

CMyStartUpDlg::~CMyStartUpDlg()
{
    if (IsWindow())
        DestroyWindow();
}

void CMyStartUpDlg::SetItem(int id, std::string_view text)
{
    if (!IsWindow())
        return;
    if (id == kItemServerFolder || id == kItemLocalFolder)
        SetItemText(id, ShownPath(text));
    else
        SetItemText(id, text);
    UpdateWindow();
}

void CMyStartUpDlg::SetCancelEndsWait(bool on)
{
    cancelEndsWait_ = on;
    // Each switch clears an earlier cancel, so WaitCancelled reports only a Cancel given since the
    // last call.
    waitCancelled_ = false;
}

void CMyStartUpDlg::OnCancel()
{
    // Returning here leaves the window open and shows no notice; the waiting code learns of the
    // cancel through WaitCancelled.
    if (cancelEndsWait_) {
        waitCancelled_ = true;
        return;
    }
    ShowStartDialogNotice();
}
