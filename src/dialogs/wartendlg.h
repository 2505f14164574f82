// Wait dialogs and the splash window.
//
// A long operation shows a modeless `CWartenDlg` (optional logo, progress bar,
// counter "n of m", a text line and a Cancel button that only raises a flag) and
// calls it now and then; every call pumps window messages through the server
// client's pump, so the screen stays alive and Cancel can be pressed.
//
// Wait dialogs nest. The one opened last is the current wait dialog; up to four
// earlier current ones are remembered on a stack, and when the current one
// closes the newest remembered one becomes current again. A dialog that closes
// while it is not the current one only leaves the stack, so the current pointer
// never names a closed dialog.
//
// `CStartUpDlg` is the splash window with logo and progress bar; the application
// that shows one builds it from its own description.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "dialogs/bitmap.h"
#include "dialogs/mydialog.h"
#include "dialogs/templates/waittemplates.h"

class CWartenDlg : public CMyDialog {
public:
    // Opens the dialog at once (see Open).
    CWartenDlg(int dialogId, int bitmapId, bool withProgress, bool withCounter, ui::Dialog* parent);
    // Closes it: it leaves the current pointer and the stack, and the parent it
    // disabled is enabled, restored and brought to the top again.
    ~CWartenDlg() override;

    // Creates and shows the modeless window (the constructor's description;
    // `dialogId` must be that one), disables the parent, makes it the current
    // wait dialog and pumps messages. Parent null: no parent. false when the
    // dialog is open already or the id does not match.
    bool Open(int dialogId, int bitmapId, bool withProgress, bool withCounter, ui::Dialog* parent);

    // Sets the text line (null: empty) and, when n is not 0, the range. Answers
    // the pump's result, as do the calls below.
    bool SetText(const char* text, uint32_t n = 0);
    // Starts a run of n steps: bar 1..n at position 1, counter total n; the bar
    // and the counter are redrawn only when the position has moved by more than
    // n / 200.
    bool SetRange(uint32_t n);
    bool SetPos(uint32_t n);
    bool RefreshProgress();
    // Pumps, then tells whether Cancel (or Escape, or the close box) was pressed.
    bool IsCancelled();
    // Enables and shows the Cancel button.
    void ShowCancel();

    // The state of the dialog (read and advanced directly by callers).
    uint8_t open = 0;
    uint8_t cancelPressed = 0;
    uint8_t withProgress = 0;
    uint8_t withCounter = 0;
    int32_t bitmapId = 0;
    ui::Dialog* parent = nullptr;  // the window this dialog disabled
    dialogs::Bitmap logo;
    dialogs::Bitmap logoMask;
    int32_t logoX = 0;
    int32_t logoY = 0;
    uint32_t position = 0;
    int32_t refreshStep = 0;
    uint32_t lastShown = 0;

    // The current wait dialog, nullptr when none.
    static CWartenDlg* Current();

protected:
    intptr_t OnCommand(const ui::Command& command) override;
    void OnCancel() override;

private:
    void PaintLogo();
};

namespace dialogs {

// The process-wide state of the wait dialogs.
struct WaitDialogGlobals {
    static constexpr int kStackSize = 4;
    CWartenDlg* current = nullptr;
    CWartenDlg* stack[kStackSize] = {};
    int count = 0;
};
WaitDialogGlobals& WaitDialogs();
// Forgets every wait dialog (tests; the dialogs themselves stay).
void ResetWaitDialogGlobals();

// Installs the redraw of the current wait dialog that the message boxes call
// after a box closes (base/services/waitdialoghook.h).
void InstallWaitDialogHook();

}  // namespace dialogs

// Owns one wait dialog and at the end of its scope destroys its window and
// deletes it.
class CWartenDlgPtr {
public:
    CWartenDlgPtr() = default;
    ~CWartenDlgPtr();
    CWartenDlgPtr(const CWartenDlgPtr&) = delete;
    CWartenDlgPtr& operator=(const CWartenDlgPtr&) = delete;

    CWartenDlg* dlg = nullptr;

    CWartenDlg* operator->() const { return dlg; }
    explicit operator bool() const { return dlg != nullptr; }
};

// The splash window: a logo and progress bar 104. Enter and Escape do nothing,
// and it keeps the system's colours and cursor.
class CStartUpDlg : public CMyDialog {
public:
    explicit CStartUpDlg(int templateId, ui::Dialog* parent = nullptr);
    explicit CStartUpDlg(ui::DialogTemplate description, ui::Dialog* parent = nullptr);
    ~CStartUpDlg() override;

    // Shows the bar with the range 1..n at position 1.
    void SetRange(uint32_t n);
    // Moves the bar when n has passed the last shown position by more than the
    // refresh step, then pumps; the highest position follows n.
    void SetPos(uint32_t n);
    // Takes a logo (image and mask, see CreateTransparencyMask) and draws it at
    // logoX, logoY.
    void SetLogo(dialogs::Bitmap image, dialogs::Bitmap mask);

    uint32_t highestPosition = 0;
    dialogs::Bitmap logo;
    dialogs::Bitmap logoMask;
    int32_t logoX = 0;
    int32_t logoY = 0;
    int32_t refreshStep = 0;
    uint32_t lastShown = 0;

protected:
    intptr_t OnCommand(const ui::Command& command) override;
    bool OnInitDialog() override;

private:
    void PaintLogo();
};
