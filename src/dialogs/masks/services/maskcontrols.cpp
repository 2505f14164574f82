#include "dialogs/masks/services/maskcontrols.h"

#include "ui/dialog.h"

void dialogs::maskui::FocusControl(ui::Control& control, bool selectAll)
{
    control.SetFocus();
    if (selectAll)
        control.SetSel(0, -1);
}

bool dialogs::maskui::ReplaceInCaption(ui::Dialog& dialog, int id, const std::string& from, const std::string& to)
{
    ui::Control* c = dialog.Item(id);
    if (!c || from.empty())
        return false;
    std::string caption = c->Text();
    const size_t at = caption.find(from);
    if (at == std::string::npos)
        return false;
    caption.replace(at, from.size(), to);
    return c->SetText(caption);
}

bool dialogs::maskui::MakeEditReadOnly(ui::Dialog& dialog, int id)
{
    // The window layer has no read-only state for edits yet: the control keeps
    // its state and the caller learns that it is not read-only.
    (void)dialog.Item(id);
    return false;
}

void dialogs::maskui::ShowPage(ui::Dialog& dialog, bool show)
{
    if (dialog.IsWindow())
        dialog.ShowWindow(show ? ui::SW_SHOW : ui::SW_HIDE);
}
