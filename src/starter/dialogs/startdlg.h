// The start dialog: a modeless window that shows the progress of the whole start
// road. Items 1000..1005 hold the current action, the files found, to copy and
// copied, and the server and local program folders. Cancel and Escape do not
// close it: they show a notice (but end a wait that may be broken off); the
// start road destroys it at its end.
#pragma once

#include <string>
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
// The picture "#130": the launcher's logo.
inline constexpr int kItemLogo = 1006;

inline constexpr const char* kStartDialogCaption = "Korvandi-Starter 3.0-004";
inline constexpr const char* kStartDialogNotice =
    "Dieses Fenster wird automatisch geschlossen, wenn der Updatevorgang beendet ist.";

// Shows the notice that the start dialog closes by itself (its Cancel), without
// waiting for it to be answered.
void ShowStartDialogNotice();

// Registers the dialog's description (once).
//
// Layout: the logo, the title and the request for patience at the top; the
// action and both folders each on a line of their own under their label, across
// the whole width; the three counters beside their labels. Labels are wide and
// tall enough for their German texts at the usual font sizes (up to 12 points).
// A value that still does not fit shows what fits, cut with "…" (a folder in
// the middle, so that its last names stay), and the whole text as its tooltip.
void RegisterStartDialogTemplate();

// A path as the dialog and the boxes show it: a host path (it begins with '/')
// with '/' only, a Windows path with '\' only; other texts stay as they are.
std::string ShownPath(std::string_view path);

}  // namespace starter

class CMyStartUpDlg : public CMyDialog {
public:
    // Creates the window modelessly with the logo as picture and window icon,
    // centres it on the primary screen, puts it on top and paints it.
    CMyStartUpDlg();
    ~CMyStartUpDlg() override;

    // Writes an item's text and paints the window at once; the two folders are
    // shown with one kind of separator (ShownPath).
    void SetItem(int id, std::string_view text);

    // While a wait may be broken off, Cancel (Escape, the close box) notes that
    // the user wants to end instead of showing the notice.
    void SetCancelEndsWait(bool on);
    // Whether Cancel was given during such a wait.
    bool WaitCancelled() const { return waitCancelled_; }

protected:
    void OnCancel() override;

private:
    void* icon_ = nullptr;  // not used by this dialog
    bool cancelEndsWait_ = false;
    bool waitCancelled_ = false;
};
