/*
 * Thin adapters from the mask services to window-layer controls: giving the focus, editing a
 * caption, switching an edit to read-only, and showing or hiding a page window.
 */
#include "dialogs/masks/services/maskcontrols.h"

#include "ui/controls/edits.h"
#include "ui/dialog/dialog.h"

void dialogs::maskui::FocusControl(ui::Control& control, bool selectAll)
{
    control.SetFocus();
    // Only a ui::Edit is selected in full; SetSel(0, -1) covers the whole text. Other controls
    // just take the focus.
    auto* edit = dynamic_cast<ui::Edit*>(&control);
    if (selectAll && edit != nullptr)
        edit->SetSel(0, -1);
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
    // A plain edit is tried before a rich edit. The answer reports the control's read-only state
    // after the call.
    if (auto* edit = dialog.Item<ui::Edit>(id)) {
        edit->SetReadOnly(true);
        return edit->IsReadOnly();
    }
    if (auto* rich = dialog.Item<ui::RichEdit>(id)) {
        rich->SetReadOnly(true);
        return rich->IsReadOnly();
    }
    return false;  // not an edit
}

void dialogs::maskui::ShowPage(ui::Dialog& dialog, bool show)
{
    if (dialog.IsWindow())
        dialog.ShowWindow(show ? ui::SW_SHOW : ui::SW_HIDE);
}
