// The descriptions of the wait dialogs: their ids, the ids of their controls
// and the one shape they share (the dialogs themselves are CWartenDlg).
#pragma once

#include "ui/dialog/dialog_template.h"

namespace dialogs {

// Control ids inside every wait-dialog description.
inline constexpr int kWaitProgressBar = 104;
inline constexpr int kWaitTextLine = 105;
inline constexpr int kWaitCounterPosition = 32001;
inline constexpr int kWaitCounterTotal = 32002;
inline constexpr int kWaitCancel = 2;  // IDCANCEL
// Further lines of some wait dialogs.
inline constexpr int kWaitLine1 = 40644;
inline constexpr int kWaitLine2 = 40645;
inline constexpr int kWaitStation1 = 1390;
inline constexpr int kWaitStation2 = 1391;
// The picture that shows the logo of a wait or splash dialog (made when the
// logo is drawn).
inline constexpr int kWaitLogo = 103;

// The wait dialogs of the framework.
inline constexpr int kDlgWaitFilter = 32147;        // full-text filter of a record list
inline constexpr int kDlgWaitGuardByte = 32166;     // file-region lock: guard byte
inline constexpr int kDlgWaitSharedSlot = 32167;    // file-region lock: shared slot
inline constexpr int kDlgWaitExclusive = 32168;     // file-region lock: exclusive range
inline constexpr int kDlgWaitServerAnswer = 32169;  // waiting for the server's answer
inline constexpr int kDlgWaitRecordLock = 32170;    // waiting for a lock held elsewhere
inline constexpr int kDlgWaitRepair = 32171;        // repair after an interruption
inline constexpr int kDlgWaitRangeDelete = 32175;   // range delete of a record list
inline constexpr int kDlgWaitSending = 32179;       // "Daten werden übertragen..."
inline constexpr int kDlgWaitLoading = 32180;       // "Daten werden geladen..."
inline constexpr int kDlgWaitConvert = 32181;       // table conversion with progress

// Registers the descriptions of the wait dialogs above (ids already taken are
// left as they are).
void RegisterWaitDialogTemplates();

// The description used for every wait dialog: the text line, progress bar,
// counter and a hidden, disabled Cancel button.
ui::DialogTemplate MakeWaitDialogTemplate(int id, const char* caption, const char* text);

}  // namespace dialogs
