// The base dialog of every dialog window of the framework and the application.
//
// `CMyDialog` gives a dialog one background colour for its face and its static
// texts, the wait cursor over the whole dialog while the framework's wait cursor
// is on (the busy flag of base/messages/message.h), and when it opens: placement in the
// middle of the main window's monitor (or of the primary screen) and translation
// of the caption and of every control's text that names a language text ("#n",
// "#Un", "$n"; see AssignUIText in base/language/language.h).
#pragma once

#include <cstdint>

#include "ui/dialog/dialog.h"

namespace dialogs {

// The background colour of the base dialog (a Windows colour value 0x00BBGGRR).
inline constexpr uint32_t kMyDialogBackground = 0xF0F0F0;

}  // namespace dialogs

class CMyDialog : public ui::Dialog {
public:
    // A dialog from the description registered under `templateId`, belonging to
    // `parent` (used when DoModal/Create are given none).
    explicit CMyDialog(int templateId, ui::Dialog* parent = nullptr);
    // A dialog from a description made at run time.
    explicit CMyDialog(ui::DialogTemplate description, ui::Dialog* parent = nullptr);
    // A dialog without a description of its own (an empty one).
    CMyDialog();
    ~CMyDialog() override;

    // Runs or creates the dialog; without a parent here, with the constructor's.
    int DoModal(ui::Dialog* parent = nullptr);
    bool Create(ui::Dialog* parent = nullptr);

    // When set before the dialog opens, opening does not move it.
    uint8_t keepPosition = 0;
    // The colour of the dialog face and its statics.
    uint32_t backgroundColor = dialogs::kMyDialogBackground;

    ui::Dialog* ParentWindow() const { return parent_; }

protected:
    // A subclass whose windows take neither the colour nor the wait cursor (the
    // splash window).
    struct WithoutFaceHandling {};
    CMyDialog(int templateId, ui::Dialog* parent, WithoutFaceHandling);
    CMyDialog(ui::DialogTemplate description, ui::Dialog* parent, WithoutFaceHandling);

    // Places the dialog and translates its texts (see the file comment).
    bool OnInitDialog() override;

private:
    // The face colour and the wait cursor while the framework is busy.
    void TakeFace();
    ui::Dialog* parent_ = nullptr;
};

namespace dialogs {

// The application's main window: dialogs open centred on its monitor while it
// has a window. nullptr: none.
void SetMainWindow(ui::Dialog* window);
ui::Dialog* GetMainWindow();

// Where a dialog of size w x h goes when it opens (see CMyDialog::OnInitDialog):
// on the main window's monitor's work area when there is one, else on the
// primary screen's full area (0 where it does not fit). Halves round to zero.
ui::Bounds CenteredDialogPosition(int width, int height, const ui::Dialog* mainWindow);

// Translates the caption and the controls' texts of a dialog window that name
// language texts; texts are read up to 1000 characters.
void TranslateDialogTexts(ui::Dialog& dialog);

}  // namespace dialogs

// Hides and disables control `id` of the dialog (nothing for a null dialog or an
// id it does not have).
void HideAndDisableDlgItem(ui::Dialog* dialog, int id);
