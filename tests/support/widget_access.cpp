/*
 * Both overloads hand the object's address to DialogDispatch::WidgetOf and return its answer
 * unchanged.
 */
#include "support/widget_access.h"

#include "ui/dialog/dialog_internal.h"

namespace ui {

QWidget* WidgetForTests(const Dialog& dialog) { return DialogDispatch::WidgetOf(&dialog); }
QWidget* WidgetForTests(const Control& control) { return DialogDispatch::WidgetOf(&control); }

}  // namespace ui
