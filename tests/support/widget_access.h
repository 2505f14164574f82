// The Qt widgets behind a dialog's window (nullptr without one) and behind a
// control, for tests that look at what the toolkit shows or drive it directly.
// Only tests reach these; the layer check keeps them out of src/.
#pragma once

class QWidget;

namespace ui {

class Dialog;
class Control;

QWidget* WidgetForTests(const Dialog& dialog);
QWidget* WidgetForTests(const Control& control);

}  // namespace ui
