// The one call of the message boxes into the wait dialogs, which live above the
// base: after a box closes, the current wait dialog is redrawn (with its
// controls) when it still has a window. The dialog framework installs the
// function at start-up; until then the call does nothing.
#pragma once

namespace base {

using WaitDialogRedrawFn = void (*)();

// Installs the redraw function (nullptr: none) and returns the one installed
// before.
WaitDialogRedrawFn SetWaitDialogRedrawHook(WaitDialogRedrawFn fn);

// Redraws the current wait dialog through the installed function.
void RedrawCurrentWaitDialog();

}  // namespace base
