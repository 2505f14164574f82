// The few calls through which the mask services reach controls and windows of
// the window layer. Everything else of the masks works on ids, records and
// descriptors; when the window layer changes, this file follows it.
#pragma once

#include <string>

namespace ui {
class Control;
class Dialog;
}  // namespace ui

namespace dialogs::maskui {

// Gives the control the focus; with selectAll its whole text is selected.
void FocusControl(ui::Control& control, bool selectAll);

// Replaces the first occurrence of `from` in the caption of control `id` by
// `to`; false when the dialog has no such control or the caption lacks `from`.
bool ReplaceInCaption(ui::Dialog& dialog, int id, const std::string& from, const std::string& to);

// Makes an edit control read-only: it keeps its text, which can be selected and
// copied but not changed. false when the dialog has no such control, or the
// window layer offers no read-only state for it.
bool MakeEditReadOnly(ui::Dialog& dialog, int id);

// Shows or hides a page's window (nothing when it has none).
void ShowPage(ui::Dialog& dialog, bool show);

}  // namespace dialogs::maskui
