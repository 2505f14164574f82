// The application's wait cursor, one level deep: showing it while it is shown only
// sets it again, and one hide ends it. Nesting is the business of the callers'
// guards. Without an application object both do nothing.
//
// A dialog's window that follows it (Dialog::FollowWaitCursor) shows it on the
// window and on each of its controls too, as soon as the mouse enters or moves
// over them, and gives them their own cursor back at the next such move once it
// is hidden.
#pragma once

class QWidget;

namespace ui {

void ShowWaitCursor();
void HideWaitCursor();
bool WaitCursorShown();

// Lets the window and its controls, also those added later, follow the wait
// cursor; a second call for the same window does nothing.
void FollowWaitCursor(QWidget* window);

}  // namespace ui
