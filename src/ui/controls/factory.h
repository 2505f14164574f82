// The factory of controls: the class and the widget of each kind of control.
// Internal to the window layer.
#pragma once

#include <memory>

#include "ui/controls/control.h"

class QWidget;

namespace ui {

struct ControlFactory {
    // The control of a description with its widget inside `parent`, placed,
    // shown or hidden, enabled or not, with the focus policy of its kind; its
    // signals are connected once it is in its dialog (Wire).
    static std::unique_ptr<Control> Make(Dialog* owner, const ControlTemplate& description, QWidget* parent);
    static void Wire(Control& control) { control.Wire(); }
    static void SetGroup(Control& control, int group);
    static QWidget* WidgetOf(const Control& control) { return control.Widget(); }
};

}  // namespace ui
