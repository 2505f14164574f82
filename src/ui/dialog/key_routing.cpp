// Key routing of the dialogs: every key press and release, and every typed
// character, reaches the dialogs around the focused control (innermost first)
// before the control; Enter and Escape then take the dialog manager's way; focus
// changes become the controls' focus notifications.
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include <vector>

#include "ui/app/application.h"
#include "ui/app/text.h"
#include "ui/app/virtual_keys.h"
#include "ui/controls/buttons.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

Location Locate(QWidget* w)
{
    QWidget* controlWidget = nullptr;
    for (; w != nullptr; w = w->parentWidget()) {
        if (auto* dw = dynamic_cast<DialogWidget*>(w)) {
            if (dw->owner == nullptr)
                return {};
            Location where;
            where.dialog = dw->owner;
            if (controlWidget != nullptr) {
                const auto* impl = DialogDispatch::ImplOf(dw->owner);
                for (const auto& c : impl->controls)
                    if (DialogDispatch::WidgetOf(c.get()) == controlWidget)
                        where.control = c.get();
                for (const auto& standIn : impl->standIns)
                    if (where.control == nullptr && standIn.window.data() == controlWidget)
                        where.control = standIn.control;
            }
            return where;
        }
        if (w->isWindow())
            return {};
        if (controlWidget == nullptr && w->property(kControlIdProperty).isValid())
            controlWidget = w;
    }
    return {};
}

QWidget* StandInOf(const Control* c)
{
    if (c == nullptr || !c->Owner().IsWindow())
        return nullptr;
    for (const auto& standIn : DialogDispatch::ImplOf(&c->Owner())->standIns)
        if (standIn.control == c && !standIn.window.isNull())
            return standIn.window.data();
    return nullptr;
}

namespace {

// A key event that the key hook delivers itself (a replaced character) passes
// the hook untouched.
bool g_injecting = false;

// The dialog and the dialogs whose pages it lies in, innermost first.
std::vector<QPointer<DialogWidget>> Chain(Dialog* innermost)
{
    std::vector<QPointer<DialogWidget>> chain;
    for (Dialog* d = innermost; d != nullptr && d->IsWindow();) {
        chain.emplace_back(static_cast<DialogWidget*>(DialogDispatch::WidgetOf(d)));
        if (DialogDispatch::WidgetOf(d)->isWindow())
            break;
        d = d->Parent();
    }
    return chain;
}

Dialog* Alive(const QPointer<DialogWidget>& w) { return w.isNull() ? nullptr : w->owner; }

int FocusCode(const Control& c, bool gained) { return c.FocusNotification(gained); }

bool WantsReturn(const Control* c) { return c != nullptr && c->WantsReturn(); }

// Enter and Escape as the dialog manager handles them; true when the key was one
// of them and is done with.
bool DialogManagerKey(Dialog* outer, const KeyEvent& k)
{
    if (k.vk == VK_ESCAPE) {
        Control* cancel = outer->Item(IDCANCEL);
        if (cancel == nullptr || cancel->IsEnabled())
            outer->SendCommand(IDCANCEL, BN_CLICKED);
        return true;
    }
    if (k.vk != VK_RETURN)
        return false;
    if (WantsReturn(k.control))
        return false;
    if (k.control != nullptr && k.control->ClicksOnReturn()) {
        if (k.control->IsEnabled())
            k.control->Owner().SendCommand(k.control->Id(), BN_CLICKED);
        return true;
    }
    const int id = outer->DefaultId();
    Control* button = outer->Item(id);
    if (button == nullptr || button->IsEnabled())
        outer->SendCommand(id, BN_CLICKED);
    return true;
}

// Tab, the arrows in a radio group and Alt with a mnemonic as the dialog
// manager handles them; true when the key is done with.
bool NavigationKey(QWidget* top, const KeyEvent& k, const QKeyEvent* ke)
{
    if (k.vk == VK_TAB && !k.ctrl && !k.alt) {
        MoveTabStop(top, k.shift);
        return true;
    }
    const bool arrow = k.vk == VK_LEFT || k.vk == VK_RIGHT || k.vk == VK_UP || k.vk == VK_DOWN;
    if (arrow && !k.ctrl && !k.alt && dynamic_cast<RadioButton*>(k.control) != nullptr)
        return StepRadioGroup(top, k.vk == VK_LEFT || k.vk == VK_UP ? -1 : 1);
    if (k.alt && !k.ctrl) {
        unsigned char ch = 0;
        if ((k.vk >= 'A' && k.vk <= 'Z') || (k.vk >= '0' && k.vk <= '9'))
            ch = static_cast<unsigned char>(k.vk);
        else if (!ke->text().isEmpty())
            ch = CharToCp1252(ke->text().toUcs4().value(0));
        return PressMnemonic(top, ch);
    }
    return false;
}

// The mouse wheel goes to the control that has the focus when it lies in the
// window under the mouse, else to the control under the mouse; the dialogs
// around it see it first, innermost first.
bool WheelHook(QObject* receiver, QWheelEvent* event)
{
    Location where = Locate(static_cast<QWidget*>(receiver));
    if (where.dialog == nullptr)
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus->window() == static_cast<QWidget*>(receiver)->window()) {
        const Location focused = Locate(focus);
        if (focused.dialog != nullptr)
            where = focused;
    }
    WheelEvent w;
    w.delta = event->angleDelta().y();
    w.shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    w.ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    w.control = where.control;
    w.controlId = where.control != nullptr ? where.control->Id() : 0;
    for (const auto& d : Chain(where.dialog)) {
        Dialog* dialog = Alive(d);
        if (dialog == nullptr)
            return true;
        if (DialogDispatch::Wheel(dialog, w))
            return true;
    }
    return false;
}

bool KeyHook(QObject* receiver, QEvent* event)
{
    if (event->type() == QEvent::Wheel)
        return WheelHook(receiver, static_cast<QWheelEvent*>(event));
    if (g_injecting)
        return false;
    const Location where = Locate(static_cast<QWidget*>(receiver));
    if (where.dialog == nullptr)
        return false;
    const QPointer<QWidget> target(static_cast<QWidget*>(receiver));
    auto* ke = static_cast<QKeyEvent*>(event);
    const bool press = event->type() == QEvent::KeyPress;

    KeyEvent k;
    k.vk = VirtualKeyFromQtKey(ke->key(), (ke->modifiers() & Qt::KeypadModifier) != 0);
    // Backtab is Tab with Shift, whatever the modifiers say.
    k.shift = (ke->modifiers() & Qt::ShiftModifier) != 0 || ke->key() == Qt::Key_Backtab;
    k.ctrl = (ke->modifiers() & Qt::ControlModifier) != 0;
    k.alt = (ke->modifiers() & Qt::AltModifier) != 0;
    // A modifier key is down while it is pressed, whatever Qt says about it.
    if (k.vk == VK_SHIFT)
        k.shift = press;
    if (k.vk == VK_CONTROL)
        k.ctrl = press;
    if (k.vk == VK_MENU)
        k.alt = press;
    k.repeat = ke->isAutoRepeat();
    k.control = where.control;
    k.controlId = where.control != nullptr ? where.control->Id() : 0;

    const auto chain = Chain(where.dialog);
    if (chain.empty())
        return false;
    for (const auto& w : chain) {
        Dialog* d = Alive(w);
        if (d == nullptr)
            return true;  // destroyed while the key went round: nothing gets it
        if (press ? DialogDispatch::KeyDown(d, k) : DialogDispatch::KeyUp(d, k))
            return true;
    }
    if (!press)
        return false;
    // The handlers may have destroyed windows and controls: look again.
    for (const auto& w : chain)
        if (Alive(w) == nullptr)
            return true;
    if (target.isNull())
        return true;
    k.control = Locate(target).control;
    k.controlId = k.control != nullptr ? k.control->Id() : 0;
    {
        DialogDispatch::Scope keepOuter(Alive(chain.back()));
        if (NavigationKey(DialogDispatch::WidgetOf(Alive(chain.back()))->window(), k, ke))
            return true;
        if (DialogManagerKey(Alive(chain.back()), k))
            return true;
    }

    const QString text = ke->text();
    if (text.isEmpty() || k.vk == VK_TAB)
        return false;
    const auto ucs4 = text.toUcs4();
    if (ucs4.isEmpty())
        return false;
    CharEvent c;
    c.ch = CharToCp1252(ucs4.front());
    c.control = k.control;
    c.controlId = k.controlId;
    const unsigned char typed = c.ch;
    for (const auto& w : chain) {
        Dialog* d = Alive(w);
        if (d == nullptr || target.isNull())
            return true;
        if (DialogDispatch::Char(d, c))
            return true;
    }
    if (target.isNull())
        return true;
    if (c.ch == typed)
        return false;
    // Hand the control the replacement instead.
    QKeyEvent replaced(ke->type(), ke->key(), ke->modifiers(), ToQString(std::string(1, static_cast<char>(c.ch))),
                       ke->isAutoRepeat(), static_cast<quint16>(ke->count()));
    g_injecting = true;
    QCoreApplication::sendEvent(target, &replaced);
    g_injecting = false;
    return true;
}

bool g_refusingMove = false;  // the focus goes back after a refused move

void OnFocusChanged(QWidget* old, QWidget* now)
{
    UpdateFocusMark(now);
    if (g_refusingMove)
        return;
    const Location from = old != nullptr ? Locate(old) : Location{};
    const Location to = now != nullptr ? Locate(now) : Location{};
    if (from.control != nullptr && from.control == to.control)
        return;  // inside one control (a combo box and its edit field)
    QPointer<QWidget> guardTo(now);
    if (from.control != nullptr) {
        const int code = FocusCode(*from.control, false);
        const int next = to.dialog == from.dialog && to.control != nullptr ? to.control->Id() : 0;
        // A move to another control of the same dialog asks first; a non-zero
        // answer keeps the focus where it was.
        if (code >= 0 && next != 0 && !g_refusingMove) {
            QPointer<QWidget> guardFrom(old);
            if (from.dialog->SendCommand(from.control->Id(), FN_MAYLEAVE, next) != 0 && !guardFrom.isNull()) {
                g_refusingMove = true;
                guardFrom->setFocus(Qt::OtherFocusReason);
                g_refusingMove = false;
                return;
            }
        }
        if (code >= 0)
            from.dialog->SendCommand(from.control->Id(), code, next);
    }
    if (to.control != nullptr && !guardTo.isNull()) {
        const Location again = Locate(guardTo);
        if (again.control != nullptr) {
            const int code = FocusCode(*again.control, true);
            if (code >= 0)
                again.dialog->SendCommand(again.control->Id(), code);
        }
    }
}

}  // namespace

// Sets the key hook and the focus watch once per application object.
void EnsureHooks()
{
    detail::SetKeyHook(&KeyHook);
    static QPointer<QObject> watcher;
    if (watcher.isNull()) {
        watcher = new QObject(qApp);
        QObject::connect(qApp, &QApplication::focusChanged, watcher, &OnFocusChanged);
    }
}

}  // namespace ui
