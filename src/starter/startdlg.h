// The start dialog: a modeless window that shows the progress of the whole start
// road. Items 1000..1005 hold the current action, the files found, to copy and
// copied, and the server and local program folders. Cancel and Escape do not
// close it: they show a notice; the start road destroys it at its end.
#pragma once

#include <string_view>

#include "dialogs/mydialog.h"

namespace starter {

inline constexpr int kStartDialogId = 102;
inline constexpr int kItemAction = 1000;
inline constexpr int kItemFound = 1001;
inline constexpr int kItemToCopy = 1002;
inline constexpr int kItemCopied = 1003;
inline constexpr int kItemServerFolder = 1004;
inline constexpr int kItemLocalFolder = 1005;

inline constexpr const char* kStartDialogCaption = "Korvandi-Starter 3.0-004";
inline constexpr const char* kStartDialogNotice =
    "Dieses Fenster wird automatisch geschlossen, wenn der Updatevorgang beendet ist.";

// Shows the notice that the start dialog closes by itself (its Cancel).
void ShowStartDialogNotice();

// Registers the dialog's description (once).
void RegisterStartDialogTemplate();

}  // namespace starter

class CMyStartUpDlg : public CMyDialog {
public:
    // Creates the window modelessly, centres it on the primary screen, puts it on
    // top and paints it.
    CMyStartUpDlg();
    ~CMyStartUpDlg() override;

    // Writes an item's text and paints the window at once.
    void SetItem(int id, std::string_view text);

protected:
    void OnCancel() override;

private:
    void* icon_ = nullptr;  // not used by this dialog
};
