/*
 * Builds the start dialog's layout in code and registers it once under kStartDialogId. The
 * constructor of CMyStartUpDlg gets its id through RegisteredId, so the layout exists before the
 * base dialog is built from it. The window is created modeless and stays up while SetItem writes
 * and paints the progress items. Cancel never closes it; it only shows a notice.
 */
#include "starter/startdlg.h"

#include "ui/message_box.h"

namespace starter {

void RegisterStartDialogTemplate()
{
    // Any call after the first returns here, so each new dialog reuses the layout that is already
    // registered.
    if (ui::FindDialogTemplate(kStartDialogId))
        return;
    ui::DialogTemplate d;
    d.id = kStartDialogId;
    d.caption = kStartDialogCaption;
    d.cx = 280;
    d.cy = 150;
    d.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::WS_VISIBLE;
    using ui::ControlKind;
    auto add = [&](int id, ControlKind kind, const char* text, int x, int y, int cx, int cy) {
        d.controls.push_back({id, kind, text, x, y, cx, cy});
    };
    // Controls with id -1 are fixed text and pictures that are never addressed by SetItem.
    add(-1, ControlKind::Picture, "#130", 8, 8, 32, 32);
    add(-1, ControlKind::Static, "Korvandi 3.0", 48, 8, 220, 10);
    add(-1, ControlKind::Static, "Bitte haben Sie etwas Geduld, der Korvandi-Programmstart wird vorbereitet", 48, 20,
        224, 18);
    const struct {
        int id;
        const char* label;
        const char* initial;
    } rows[] = {
        {kItemAction, "Aktion:", "Initialisierung..."},    {kItemFound, "Dateien gefunden:", "0"},
        {kItemToCopy, "Dateien zu kopieren:", "0"},        {kItemCopied, "Dateien kopiert:", "0"},
        {kItemServerFolder, "Server-Programmordner:", ""}, {kItemLocalFolder, "Lokaler Programmordner:", ""},
    };
    // The six rows lie 14 units apart, from y 46 to y 116. Each row has its label at x 8 and its
    // value item at x 100.
    int y = 46;
    for (const auto& row : rows) {
        add(-1, ControlKind::Static, row.label, 8, y, 90, 10);
        add(row.id, ControlKind::Static, row.initial, 100, y, 172, 10);
        y += 14;
    }
    ui::RegisterDialogTemplate(std::move(d));
}

void ShowStartDialogNotice() { ui::ShowBox(kStartDialogNotice, "KorvandiStarter", ui::MB_OK); }

}  // namespace starter

using namespace starter;

namespace {
// This runs inside the base-class initializer, which is the only place where registration can come
// before CMyDialog is built.
int RegisteredId()
{
    RegisterStartDialogTemplate();
    return kStartDialogId;
}
}  // namespace

CMyStartUpDlg::CMyStartUpDlg() : CMyDialog(RegisteredId())
{
    keepPosition = 1;  // centred on the primary screen below, not on a main window
    // If Create fails, the object stays without a window; SetItem and the destructor test IsWindow
    // for this case.
    if (!Create(nullptr))
        return;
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
    SetItemText(id, text);
    UpdateWindow();
}

// Escape and Cancel only show the notice; the window is closed by the start road's DestroyWindow.
void CMyStartUpDlg::OnCancel() { ShowStartDialogNotice(); }
