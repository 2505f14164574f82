// The factory of controls: one entry per kind, naming the class and the widget.
#include "ui/controls/factory.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <array>

#include "ui/app/text.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/pages.h"
#include "ui/controls/statics.h"
#include "ui/controls/views.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

// The widgets of the kinds (each in its kind's file).
QWidget* MakeStaticWidget(const ControlTemplate& t, QWidget* parent);
// Each kind's file builds its own widget from the description; the factory only picks the maker
// through the kKinds table below.
QWidget* MakeEditWidget(const ControlTemplate& t, QWidget* parent);
QWidget* MakeRichEditWidget(const ControlTemplate& t, QWidget* parent);
QWidget* MakeListBoxWidget(const ControlTemplate& t, QWidget* parent);
QWidget* MakeComboBoxWidget(const ControlTemplate& t, QWidget* parent);
// Takes the height the description gives, which for a combo box is its height with the list
// dropped down, where every other kind gets a plain setGeometry.
void PlaceComboBoxWidget(QWidget* w, int x, int y, int width, int droppedHeight);
QWidget* MakeListViewWidget(const ControlTemplate& t, QWidget* parent);
QWidget* MakeTreeViewWidget(const ControlTemplate& t, QWidget* parent);
QWidget* MakeTabWidget(const ControlTemplate& t, QWidget* parent);
QWidget* MakeProgressWidget(const ControlTemplate& t, QWidget* parent);
QWidget* MakePlaceholderWidget(const ControlTemplate& t, QWidget* parent);

namespace {

QWidget* MakePictureWidget(const ControlTemplate&, QWidget* parent) { return new QLabel(parent); }

QWidget* MakePushButtonWidget(const ControlTemplate& t, QWidget* parent)
{
    // With auto-default off, a button does not become the default just by taking the focus in a
    // dialog; only a description with BS_DEFPUSHBUTTON makes it the default.
    auto* button = new QPushButton(ToQString(t.text), parent);
    button->setAutoDefault(false);
    button->setDefault((t.style & BS_DEFPUSHBUTTON) != 0);
    return button;
}

// A check box whose clicks run unchecked, checked, indeterminate while it has
// three states. As a button window, it takes a click anywhere in its place, not
// only on its box and text.
class CheckWidget : public QCheckBox {
public:
    CheckWidget(const QString& text, bool threeState, QWidget* parent)
        : QCheckBox(text, parent), threeState_(threeState)
    {
    }

protected:
    // The whole widget rectangle counts as the hit area, so a click beside the box or text still
    // toggles it.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    // A two-state box keeps the toolkit's toggle; a three-state one cycles Unchecked, Checked,
    // PartiallyChecked, then back to Unchecked.
    void nextCheckState() override
    {
        if (!threeState_) {
            QCheckBox::nextCheckState();
            return;
        }
        setCheckState(checkState() == Qt::Unchecked ? Qt::Checked
                      : checkState() == Qt::Checked ? Qt::PartiallyChecked
                                                    : Qt::Unchecked);
    }

private:
    bool threeState_;
};

QWidget* MakeCheckBoxWidget(const ControlTemplate& t, QWidget* parent)
{
    // The low four style bits hold the button type; only BS_3STATE and BS_AUTO3STATE give three
    // states, every other type two.
    const uint32_t type = t.style & 0xF;
    return new CheckWidget(ToQString(t.text), type == BS_3STATE || type == BS_AUTO3STATE, parent);
}

// A radio button that takes a click anywhere in its place, as the check box.
class RadioWidget : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

QWidget* MakeRadioWidget(const ControlTemplate& t, QWidget* parent)
{
    auto* radio = new RadioWidget(ToQString(t.text), parent);
    // Left on, the toolkit would make every radio button under the same parent exclusive; the
    // grouping comes instead from the group number that ControlFactory::SetGroup stores.
    radio->setAutoExclusive(false);  // the groups are ours
    return radio;
}

QWidget* MakeGroupBoxWidget(const ControlTemplate& t, QWidget* parent)
{
    auto* box = new QGroupBox(ToQString(t.text), parent);
    box->setFlat((t.style & BS_FLAT) != 0);
    return box;
}

// One row of the factory table: the kind, the function that makes its widget, and the function
// that wraps that widget in its control.
struct Kind {
    ControlKind kind;
    QWidget* (*widget)(const ControlTemplate&, QWidget*);
    std::unique_ptr<Control> (*control)(Dialog*, const ControlTemplate&, QWidget*);
};

// The control of kind T; the kinds' constructors are open to their subclasses.
template <class T>
std::unique_ptr<Control> New(Dialog* owner, const ControlTemplate& t, QWidget* w)
{
    // A local subclass whose public constructor reaches T's protected one, so std::make_unique can
    // build it; the result is handed out as a plain Control.
    struct Made : T {
        Made(Dialog* o, const ControlTemplate& d, QWidget* x) : T(o, d, x) {}
    };
    return std::make_unique<Made>(owner, t, w);
}

// In the order of ControlKind.
constexpr std::array kKinds = {
    Kind{ControlKind::Static, MakeStaticWidget, New<StaticText>},
    Kind{ControlKind::Picture, MakePictureWidget, New<Picture>},
    Kind{ControlKind::PushButton, MakePushButtonWidget, New<PushButton>},
    Kind{ControlKind::Edit, MakeEditWidget, New<Edit>},
    Kind{ControlKind::CheckBox, MakeCheckBoxWidget, New<CheckBox>},
    Kind{ControlKind::RadioButton, MakeRadioWidget, New<RadioButton>},
    Kind{ControlKind::GroupBox, MakeGroupBoxWidget, New<GroupBox>},
    Kind{ControlKind::ListBox, MakeListBoxWidget, New<ListBox>},
    Kind{ControlKind::ComboBox, MakeComboBoxWidget, New<ComboBox>},
    Kind{ControlKind::ProgressBar, MakeProgressWidget, New<ProgressBar>},
    Kind{ControlKind::ListView, MakeListViewWidget, New<ListView>},
    Kind{ControlKind::TreeView, MakeTreeViewWidget, New<TreeView>},
    Kind{ControlKind::TabControl, MakeTabWidget, New<TabControl>},
    Kind{ControlKind::RichEdit, MakeRichEditWidget, New<RichEdit>},
    Kind{ControlKind::Placeholder, MakePlaceholderWidget, New<Placeholder>},
};

// Make indexes kKinds by the kind's numeric value, so each entry must sit at the index of its own
// kind; the static_assert stops the build when an entry is out of place.
constexpr bool KindsInOrder()
{
    for (size_t i = 0; i < kKinds.size(); ++i)
        if (static_cast<size_t>(kKinds[i].kind) != i)
            return false;
    return true;
}
static_assert(KindsInOrder(), "the table follows ControlKind");

}  // namespace

std::unique_ptr<Control> ControlFactory::Make(Dialog* owner, const ControlTemplate& t, QWidget* parent)
{
    const size_t index = static_cast<size_t>(t.kind);
    // A kind past the end of the table falls back to entry 0, a static text; with 15 entries, a
    // kind whose value is 20 is made as Static.
    const Kind& kind = kKinds[index < kKinds.size() ? index : 0];
    QWidget* w = kind.widget(t, parent);
    // The widget is made first because the control is constructed around it.
    std::unique_ptr<Control> control = kind.control(owner, t, w);
    w->setProperty(kControlIdProperty, t.id);
    // Without an owning dialog, default base units convert the dialog units to pixels.
    const DialogBaseUnits units = owner != nullptr ? owner->BaseUnits() : DialogBaseUnits();
    const int x = DialogUnitsToPixelsX(t.x, units), y = DialogUnitsToPixelsY(t.y, units);
    const int cx = DialogUnitsToPixelsX(t.cx, units), cy = DialogUnitsToPixelsY(t.cy, units);
    if (t.kind == ControlKind::ComboBox)
        PlaceComboBoxWidget(w, x, y, cx, cy);
    else
        w->setGeometry(x, y, cx, cy);
    w->setHidden((t.style & WS_VISIBLE) == 0);
    w->setEnabled((t.style & WS_DISABLED) == 0);
    // A control that takes the focus gets StrongFocus (Tab and click) with WS_TABSTOP and
    // ClickFocus without it; every other control never takes the focus.
    if (control->TakesFocus())
        w->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    else
        w->setFocusPolicy(Qt::NoFocus);
    return control;
}

void ControlFactory::SetGroup(Control& control, int group)
{
    // Only a radio button keeps a group; for any other control the call does nothing.
    if (auto* radio = dynamic_cast<RadioButton*>(&control))
        radio->group_ = group;
}

}  // namespace ui
