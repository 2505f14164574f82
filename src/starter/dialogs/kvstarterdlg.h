// The launcher's second dialog class, with an icon (not used by the start road),
// and the restore of the display after a program changed it.
#pragma once

#include <cstdint>

#include "dialogs/bitmap.h"
#include "dialogs/mydialog.h"

// The picture resource that serves as the launcher's icon.
namespace starter {
inline constexpr int kStarterIconResource = 130;
}  // namespace starter

class CKVStarterDlg : public CMyDialog {
public:
    explicit CKVStarterDlg(int templateId, ui::Dialog* parent = nullptr);
    ~CKVStarterDlg() override;

    // The icon shown while the window is dragged minimised (null without one).
    const dialogs::Bitmap* OnQueryDragIcon() const { return icon_; }

protected:
    // CMyDialog's set-up, then the icon as the window's big and small icon.
    bool OnInitDialog() override;
    // Shows the start dialog's notice and stays open.
    void OnCancel() override;

private:
    const dialogs::Bitmap* icon_ = nullptr;
};

// What a program that changed the display leaves for its restore. The shell's
// application bar and the display settings of the registry have no counterpart on
// this host; what is left to restore is the picture of every window.
namespace starter {
struct DisplayRestore {
    uint8_t restoreNeeded = 0;
};
}  // namespace starter

// When the record's flag is set, has all windows redrawn at once with their frames
// and children.
void AnzeigeWiederherstellen(const starter::DisplayRestore& record);
