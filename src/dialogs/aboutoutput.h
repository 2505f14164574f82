// The about box of the debug output window (dialog 32006, "About Output").
#pragma once

#include "dialogs/mydialog.h"

namespace dialogs {

inline constexpr int kAboutOutputDialogId = 32006;

// Registers the dialog's description (once).
void RegisterAboutOutputTemplate();

}  // namespace dialogs

class CAboutOutputDlg : public CMyDialog {
public:
    CAboutOutputDlg();
    ~CAboutOutputDlg() override;
};

namespace dialogs {

// Shows the about box modally.
void ShowAboutOutput();

// Lets the output window's command 40005 show the about box.
void InstallOutputAboutHook();

}  // namespace dialogs
