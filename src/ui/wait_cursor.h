// The application's wait cursor, one level deep: showing it while it is shown only
// sets it again, and one hide ends it. Nesting is the business of the callers'
// guards. Without an application object both do nothing.
#pragma once

namespace ui {

void ShowWaitCursor();
void HideWaitCursor();
bool WaitCursorShown();

}  // namespace ui
