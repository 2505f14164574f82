// A window painted at once, for the print progress: the page loop builds a
// page without pumping messages, so what the window shows must be on the
// screen before it starts.
#pragma once

namespace ui {

class Dialog;

// Paints the dialog's window now, texts and all. A window the window system
// has not shown yet is waited for first (its own events of the window system
// delivered, no user input; at most a second), so that the paint reaches the
// screen. Nothing for a dialog without a shown window.
void PaintWindowNow(Dialog& dialog);

}  // namespace ui
