/*
 * Builds the output window's about box from a registered dialog description, shows it modally and
 * hooks that display into the output window. The description is registered at most once per id.
 * The dialog's constructor registers it before handing the id to its base, so constructing the
 * dialog works whether or not the hook was installed first.
 */
#include "dialogs/aboutoutput.h"

#include "base/output/outputlines.h"
#include "ui/dialog/dialog_template.h"

namespace dialogs {

void RegisterAboutOutputTemplate()
{
    // An id that is already registered keeps its existing description; nothing is replaced.
    if (ui::FindDialogTemplate(kAboutOutputDialogId))
        return;
    ui::DialogTemplate d;
    d.id = kAboutOutputDialogId;
    d.caption = "About Output";
    d.cx = 220;
    d.cy = 76;
    d.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME;
    auto add = [&](int id, ui::ControlKind kind, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        // Every control gets WS_VISIBLE; the style argument only adds flags, such as the OK
        // button's default-push style.
        d.controls.push_back({id, kind, text, x, y, cx, cy, ui::WS_VISIBLE | style});
    };
    add(-1, ui::ControlKind::Static, "Protokollfenster", 10, 8, 150, 10);
    add(-1, ui::ControlKind::Static, "Version 1.0", 10, 20, 150, 10);
    add(-1, ui::ControlKind::Static, "Universell einsetzbares Hilfsmittel zur Ausgabe textorientierter Dokumente", 10,
        34, 200, 18);
    add(ui::IDOK, ui::ControlKind::PushButton, "OK", 166, 8, 46, 14, ui::BS_DEFPUSHBUTTON);
    ui::RegisterDialogTemplate(std::move(d));
}

}  // namespace dialogs

namespace {

int RegisteredId()
{
    dialogs::RegisterAboutOutputTemplate();
    return dialogs::kAboutOutputDialogId;
}

}  // namespace

CAboutOutputDlg::CAboutOutputDlg() : CMyDialog(RegisteredId()) {}

CAboutOutputDlg::~CAboutOutputDlg() = default;

namespace dialogs {

void ShowAboutOutput()
{
    CAboutOutputDlg dlg;
    dlg.DoModal();
}

void InstallOutputAboutHook() { base::SetOutputAboutHook(&ShowAboutOutput); }

}  // namespace dialogs
