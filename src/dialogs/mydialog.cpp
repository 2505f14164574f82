/*
 * Implements the framework's base dialog. Public constructors apply the face (colour and wait
 * cursor), DoModal and Create fall back to the constructor's parent, and OnInitDialog centres the
 * window and translates its texts. A process-wide main-window pointer decides which monitor
 * dialogs centre on.
 */
#include "dialogs/mydialog.h"

#include <string>

#include "base/language/language.h"
#include "base/messages/message.h"
#include "base/strings/cstr.h"

using dialogs::CenteredDialogPosition;
using dialogs::GetMainWindow;
using dialogs::TranslateDialogTexts;

namespace {

constexpr int kTextLimit = 1000;
ui::Dialog* g_mainWindow = nullptr;

// Passes a text through the user-interface text translation; true (and the
// translated text) only when it named a language text.
bool TranslateText(const std::string& text, CStr1000& out)
{
    // Longer texts are cut first, so only their first 1000 characters can name a language text.
    const std::string cut = text.size() > static_cast<size_t>(kTextLimit) ? text.substr(0, kTextLimit) : text;
    // Only a result above zero counts as a translation; otherwise the caller keeps the original
    // text.
    return AssignUIText(out, cut.c_str()) > 0;
}

}  // namespace

// Each public constructor applies the face; the WithoutFaceHandling ones below leave colour and
// wait cursor as ui::Dialog sets them.
CMyDialog::CMyDialog(int templateId, ui::Dialog* parent) : ui::Dialog(templateId), parent_(parent) { TakeFace(); }

CMyDialog::CMyDialog(ui::DialogTemplate description, ui::Dialog* parent)
    : ui::Dialog(std::move(description)), parent_(parent)
{
    TakeFace();
}

CMyDialog::CMyDialog() : ui::Dialog(ui::DialogTemplate{}) { TakeFace(); }

CMyDialog::CMyDialog(int templateId, ui::Dialog* parent, WithoutFaceHandling) : ui::Dialog(templateId), parent_(parent)
{
}

CMyDialog::CMyDialog(ui::DialogTemplate description, ui::Dialog* parent, WithoutFaceHandling)
    : ui::Dialog(std::move(description)), parent_(parent)
{
}

void CMyDialog::TakeFace()
{
    SetBackgroundColor(backgroundColor);
    FollowWaitCursor();
}

CMyDialog::~CMyDialog() = default;

int CMyDialog::DoModal(ui::Dialog* parent) { return ui::Dialog::DoModal(parent ? parent : parent_); }

bool CMyDialog::Create(ui::Dialog* parent) { return ui::Dialog::Create(parent ? parent : parent_); }

bool CMyDialog::OnInitDialog()
{
    if (!ui::Dialog::OnInitDialog())
        return false;
    if (!keepPosition) {
        const ui::Bounds self = WindowRect();
        const ui::Bounds at = CenteredDialogPosition(self.Width(), self.Height(), GetMainWindow());
        MoveWindow(at.left, at.top);
    }
    TranslateDialogTexts(*this);
    return true;
}

namespace dialogs {

void TranslateDialogTexts(ui::Dialog& dialog)
{
    CStr1000 text;
    if (TranslateText(dialog.Caption(), text))
        dialog.SetCaption(text.GetText());
    // By the controls themselves: the labels nobody addresses share one id.
    for (ui::Control* c : dialog.Controls())
        if (TranslateText(c->Text(), text))
            c->SetText(text.GetText());
}

ui::Bounds CenteredDialogPosition(int width, int height, const ui::Dialog* mainWindow)
{
    if (mainWindow != nullptr && mainWindow->IsWindow()) {
        const ui::Bounds work = ui::WorkAreaNear(mainWindow->WindowRect());
        // Example: a 1920x1040 work area at 0,0 and a 400x300 dialog give x = 760, y = 370; a
        // dialog larger than the work area gets a negative offset and overhangs both sides.
        const int x = work.left + (work.Width() - width) / 2;
        const int y = work.top + (work.Height() - height) / 2;
        return {x, y, x + width, y + height};
    }
    const ui::Bounds screen = ui::PrimaryScreenArea();
    // Unlike the main-window case, a dialog wider or taller than the primary screen is pinned to 0
    // on that axis instead of going negative.
    const int x = width <= screen.Width() ? (screen.Width() - width) / 2 : 0;
    const int y = height <= screen.Height() ? (screen.Height() - height) / 2 : 0;
    return {x, y, x + width, y + height};
}

void SetMainWindow(ui::Dialog* window) { g_mainWindow = window; }
ui::Dialog* GetMainWindow() { return g_mainWindow; }

}  // namespace dialogs

void HideAndDisableDlgItem(ui::Dialog* dialog, int id)
{
    if (dialog == nullptr)
        return;
    dialog->ShowItem(id, false);
    dialog->EnableItem(id, false);
}
