/*
 * Builds Qt windows from Windows-style dialog templates and makes them act as Win32 dialogs. Each
 * Dialog owns one DialogWidget and one Control per template entry, and Qt signals from those
 * widgets come back to the dialog as Command notifications through SendCommand. A key hook and a
 * focus watch, installed by Build, work out which dialog and control an event belongs to. Keys go
 * first to the dialog handlers, innermost first, then to Enter/Escape handling and character
 * replacement. Every call into a handler goes through DialogDispatch, which counts running
 * handlers so that DestroyWindow from inside one defers deleting the widget. Program-made changes
 * run under Quiet and raise no notification.
 */
#include "ui/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>

#include <algorithm>
#include <utility>

#include "ui/application.h"
#include "ui/text.h"
#include "ui/virtual_keys.h"

namespace ui {

namespace {

// Name of the widget property that holds a control's id.
constexpr char kControlIdProperty[] = "kvControlId";

// While above 0, changes made by the program are not reported as notifications
// (Windows reports selection and check changes only when the user makes them).
int g_quiet = 0;

// RAII guard that raises g_quiet for its lifetime. Nested guards stack, and the count returns to
// its previous value on every exit path, exceptions included. Copying is deleted so one guard
// cannot decrement twice.
struct Quiet {
    Quiet() { ++g_quiet; }
    ~Quiet() { --g_quiet; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

// A key event that the key hook delivers itself (a replaced character) passes
// the hook untouched.
bool g_injecting = false;

// Event type for a posted command, registered with Qt on the first call. The function-local static
// makes every later call return the same number, so DialogWidget::event can recognise it.
QEvent::Type CommandEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Event type for the deferred deletion asked for by DeleteSoon. It is registered once, like
// CommandEventType, and is distinct from it.
QEvent::Type DeleteEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Carries a Command posted by PostCommand. The event holds its own copy, so the caller's Command
// may go away before delivery.
class CommandEvent : public QEvent {
public:
    explicit CommandEvent(const Command& command) : QEvent(CommandEventType()), command(command) {}
    Command command;
};

}  // namespace

// The Qt window of a dialog. `owner` is cleared when the dialog lets go of the
// window, so that events still on their way find no dialog.
class DialogWidget : public QDialog {
public:
    // The parent widget places this window under the parent dialog's widget in Qt's ownership
    // tree. Build turns it into an embedded page by resetting the window flags.
    DialogWidget(Dialog* owner, QWidget* parent) : QDialog(parent), owner(owner) {}

    Dialog* owner;
    int busy = 0;         // handlers of the dialog now running
    bool doomed = false;  // destroyed while busy: delete once it is not

    // Deletes the window from the event loop or the message pump. (Qt's own
    // deferred deletion waits for an event loop that a program running on the
    // message pump alone never enters.)
    void DeleteSoon() { QCoreApplication::postEvent(this, new QEvent(DeleteEventType())); }

    bool event(QEvent* e) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    // Enter and Escape are the key hook's; QDialog's own handling stays out.
    void keyPressEvent(QKeyEvent* e) override { QWidget::keyPressEvent(e); }
};

// State behind a Dialog. It outlives the window: DestroyWindow clears widget, controls and
// radioGroup, while the description, the background and endCode stay readable.
struct Dialog::Impl {
    DialogTemplate description;
    bool valid = false;  // a description was found
    // A QPointer, so it reads null once Qt deletes the window. IsWindow also requires
    // widget->owner to point back to this dialog.
    QPointer<DialogWidget> widget;
    // Kept in template order. Entry i pairs with radioGroup[i], and the radio click handlers rely
    // on that pairing.
    std::vector<std::unique_ptr<Control>> controls;
    std::vector<int> radioGroup;  // per control: its group number
    Dialog* parent = nullptr;
    // A child's Build appends it here and its DestroyWindow removes it. This dialog's
    // DestroyWindow destroys them from the back.
    std::vector<Dialog*> owned;  // dialogs created with this one as parent
    bool modal = false;
    // Set by EndDialog, possibly during OnInitDialog. When set, DoModal skips its event loop and
    // Create skips showing the window.
    bool ended = false;
    int endCode = 0;
    // Points at DoModal's stack-allocated QEventLoop only while exec runs. EndDialog and
    // DestroyWindow exit the loop through it.
    QEventLoop* loop = nullptr;
    // Kept apart from the window so that a colour set before Build still takes effect; Build
    // applies it again.
    bool hasBackground = false;
    uint32_t background = 0;
};

// Calls into a dialog's handlers, counted on its window so that a window
// destroyed from inside one of them is deleted only after they have returned and
// the event loop or the message pump runs again.
struct DialogDispatch {
    // Holds a QPointer, so the destructor touches nothing if the widget is gone. Nested scopes (a
    // handler that sends another command) only decrement; the last one to leave a doomed window
    // posts its deletion. Example: OnCommand calls DestroyWindow while busy is 1, so the window is
    // only marked doomed. On return busy drops to 0 and DeleteSoon posts the delete event.
    struct Scope {
        explicit Scope(Dialog* d) : widget(d->impl_->widget)
        {
            if (!widget.isNull())
                ++widget->busy;
        }
        ~Scope()
        {
            if (!widget.isNull() && --widget->busy == 0 && widget->doomed)
                widget->DeleteSoon();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        QPointer<DialogWidget> widget;
    };

    // Each entry point wraps one virtual handler of the dialog in a Scope for the length of the
    // call.
    static intptr_t Command(Dialog* d, const ui::Command& command)
    {
        Scope scope(d);
        return d->OnCommand(command);
    }
    static bool KeyDown(Dialog* d, const KeyEvent& k)
    {
        Scope scope(d);
        return d->PreTranslateKeyDown(k);
    }
    static bool KeyUp(Dialog* d, const KeyEvent& k)
    {
        Scope scope(d);
        return d->PreTranslateKeyUp(k);
    }
    static bool Char(Dialog* d, CharEvent& c)
    {
        Scope scope(d);
        return d->PreTranslateChar(c);
    }
    static bool InitDialog(Dialog* d)
    {
        Scope scope(d);
        return d->OnInitDialog();
    }
    static void Destroy(Dialog* d)
    {
        Scope scope(d);
        d->OnDestroy();
    }
    // Gives the file-local helpers (Locate, the radio click handler) the dialog's private controls
    // and radio groups.
    static Dialog::Impl* ImplOf(Dialog* d) { return d->impl_.get(); }
};

// On its own delete event the window deletes itself only while still doomed and idle. Otherwise
// the event is dropped, and the last Scope posts another. A posted command reaches the dialog only
// while this is still its window, so commands queued before DestroyWindow are discarded.
bool DialogWidget::event(QEvent* e)
{
    if (e->type() == DeleteEventType()) {
        if (doomed && busy == 0)
            delete this;
        return true;
    }
    if (e->type() == CommandEventType()) {
        if (owner != nullptr && owner->IsWindow())
            DialogDispatch::Command(owner, static_cast<CommandEvent*>(e)->command);
        return true;
    }
    return QDialog::event(e);
}

// Replaces QDialog's hide-and-return with an IDCANCEL click sent to the dialog, so
// OnCommand/OnCancel decide whether it ends.
void DialogWidget::reject()
{
    if (owner != nullptr)
        owner->SendCommand(IDCANCEL, BN_CLICKED);
}

// The close request is ignored so Qt does not hide the window. The dialog gets an IDCANCEL click
// instead and closes itself if it chooses.
void DialogWidget::closeEvent(QCloseEvent* e)
{
    e->ignore();
    if (owner != nullptr)
        owner->SendCommand(IDCANCEL, BN_CLICKED);
}

namespace {

// Where a widget belongs: the innermost dialog around it and the control it is
// (or lies inside, as a combo box's edit field does). A window that is not a
// dialog's (a combo box's drop-down list) belongs to no dialog.
struct Location {
    Dialog* dialog = nullptr;
    Control* control = nullptr;
};

// Walks up the parent chain from w and remembers the first widget that carries the control-id
// property. The first DialogWidget reached is the dialog, and the remembered widget is matched
// against that dialog's controls. Example: a combo box's line edit has no id but its QComboBox
// does, so the combo is taken as the control. A top-level window met first ends the search with
// nothing.
Location Locate(QWidget* w)
{
    QWidget* controlWidget = nullptr;
    for (; w != nullptr; w = w->parentWidget()) {
        if (auto* dw = dynamic_cast<DialogWidget*>(w)) {
            // A window its dialog has already let go of belongs to nobody, so late events after
            // DestroyWindow are ignored.
            if (dw->owner == nullptr)
                return {};
            Location where;
            where.dialog = dw->owner;
            if (controlWidget != nullptr)
                for (const auto& c : DialogDispatch::ImplOf(dw->owner)->controls)
                    if (c->Widget() == controlWidget)
                        where.control = c.get();
            return where;
        }
        // This test comes after the DialogWidget test because a top-level dialog is itself a
        // window.
        if (w->isWindow())
            return {};
        if (controlWidget == nullptr && w->property(kControlIdProperty).isValid())
            controlWidget = w;
    }
    return {};
}

// The dialog and the dialogs whose pages it lies in, innermost first.
std::vector<QPointer<DialogWidget>> Chain(Dialog* innermost)
{
    // Follows Parent links while each dialog is still a window, and stops at the first one whose
    // widget is a top-level window. Example: a child page built inside dialog A yields {page, A};
    // a top-level dialog yields just itself. chain.back() is thus the outermost dialog.
    std::vector<QPointer<DialogWidget>> chain;
    for (Dialog* d = innermost; d != nullptr && d->IsWindow();) {
        chain.emplace_back(static_cast<DialogWidget*>(d->Widget()));
        if (d->Widget()->isWindow())
            break;
        d = d->Parent();
    }
    return chain;
}

// Null once the window is deleted or released by DestroyWindow (owner cleared), so key processing
// can stop when a handler destroys a dialog midway.
Dialog* Alive(const QPointer<DialogWidget>& w) { return w.isNull() ? nullptr : w->owner; }

// Maps a control kind to its Windows focus notification. Buttons report focus only with BS_NOTIFY.
// -1 means no notification, which callers test with code >= 0.
int FocusCode(const Control& c, bool gained)
{
    switch (c.Kind()) {
        case ControlKind::Edit:
            return gained ? EN_SETFOCUS : EN_KILLFOCUS;
        case ControlKind::ListBox:
            return gained ? LBN_SETFOCUS : LBN_KILLFOCUS;
        case ControlKind::ComboBox:
            return gained ? CBN_SETFOCUS : CBN_KILLFOCUS;
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            if (c.Style() & BS_NOTIFY)
                return gained ? BN_SETFOCUS : BN_KILLFOCUS;
            return -1;
        default:
            return -1;
    }
}

// A multiline edit with ES_WANTRETURN takes Enter as a newline, so the dialog manager leaves the
// key to it.
bool WantsReturn(const Control* c)
{
    return c != nullptr && c->Kind() == ControlKind::Edit && (c->Style() & ES_MULTILINE) &&
           (c->Style() & ES_WANTRETURN);
}

// Enter and Escape as the dialog manager handles them; true when the key was one
// of them and is done with.
bool DialogManagerKey(Dialog* outer, const KeyEvent& k)
{
    // Escape clicks IDCANCEL unless such a control exists and is disabled, so a dialog with no
    // IDCANCEL control still gets the command. The key is consumed either way.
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
    // An open drop-down list uses Enter to pick its entry, so the key goes on to the combo box.
    if (k.control != nullptr && k.control->Kind() == ControlKind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(k.control->Widget());
        if (combo->view() != nullptr && combo->view()->isVisible())
            return false;
    }
    // Enter on a focused push button clicks that button through the control's own dialog, which
    // may be an inner page rather than outer.
    if (k.control != nullptr && k.control->Kind() == ControlKind::PushButton) {
        if (k.control->IsEnabled())
            k.control->Owner().SendCommand(k.control->Id(), BN_CLICKED);
        return true;
    }
    // Otherwise Enter goes to the first push button with BS_DEFPUSHBUTTON in template order, or to
    // IDOK. Example: buttons 1 (plain) and 5 (default) give 5. The button is clicked unless it
    // exists and is disabled.
    int id = IDOK;
    for (int candidate : outer->ItemIds()) {
        Control* c = outer->Item(candidate);
        if (c->Kind() == ControlKind::PushButton && (c->Style() & BS_DEFPUSHBUTTON)) {
            id = candidate;
            break;
        }
    }
    Control* button = outer->Item(id);
    if (button == nullptr || button->IsEnabled())
        outer->SendCommand(id, BN_CLICKED);
    return true;
}

// Returns true to swallow the key. The dialog handlers see it first, innermost to outermost, and a
// true return stops it there. For a press, Enter/Escape handling on the outermost dialog comes
// next, then the typed character goes to the handlers, which may rewrite it. Every step checks the
// chain and the target widget again, because any handler may destroy windows.
bool KeyHook(QObject* receiver, QEvent* event)
{
    // The replacement sent below comes back through this hook; the flag lets it pass straight to
    // the widget.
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
    k.shift = (ke->modifiers() & Qt::ShiftModifier) != 0;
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

    // Empty when the dialog stopped being a window after Locate found it.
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
    // Releases have no Enter/Escape step and no character step.
    if (!press)
        return false;
    // The handlers may have destroyed windows and controls: look again.
    for (const auto& w : chain)
        if (Alive(w) == nullptr)
            return true;
    // A handler deleted the widget that had the key, so the key is swallowed rather than delivered
    // to nothing.
    if (target.isNull())
        return true;
    // The control is looked up again because a handler may have cleared the list the earlier
    // pointer came from.
    k.control = Locate(target).control;
    k.controlId = k.control != nullptr ? k.control->Id() : 0;
    {
        // Keeps the outermost window alive through the Enter/Escape click, which may destroy the
        // dialog; its deletion waits until this scope ends.
        DialogDispatch::Scope keepOuter(Alive(chain.back()));
        if (DialogManagerKey(Alive(chain.back()), k))
            return true;
    }

    const QString text = ke->text();
    // Keys without text, and Tab, go to Qt unchanged, so Tab still moves focus.
    if (text.isEmpty() || k.vk == VK_TAB)
        return false;
    const auto ucs4 = text.toUcs4();
    if (ucs4.isEmpty())
        return false;
    CharEvent c;
    // The first code point is turned into one byte by CharToCp1252; handlers see that byte and may
    // rewrite it.
    c.ch = CharToCp1252(ucs4.front());
    c.control = k.control;
    c.controlId = k.controlId;
    // Kept to detect whether any handler rewrote the character.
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
    // The character is unchanged, so Qt delivers the original event.
    if (c.ch == typed)
        return false;
    // Hand the control the replacement instead.
    QKeyEvent replaced(ke->type(), ke->key(), ke->modifiers(), ToQString(std::string(1, static_cast<char>(c.ch))),
                       ke->isAutoRepeat(), static_cast<quint16>(ke->count()));
    // Set only around sendEvent, which delivers at once, so the hook lets the replacement through;
    // the original event is then swallowed.
    g_injecting = true;
    QCoreApplication::sendEvent(target, &replaced);
    g_injecting = false;
    return true;
}

// Connected to QApplication::focusChanged. Moving focus within one control sends nothing. The
// control losing focus gets its kill-focus notification with the gaining control's id when both
// are in the same dialog, else 0. The gaining side is located again afterwards, because the
// kill-focus handler may have destroyed it.
void OnFocusChanged(QWidget* old, QWidget* now)
{
    const Location from = old != nullptr ? Locate(old) : Location{};
    const Location to = now != nullptr ? Locate(now) : Location{};
    if (from.control != nullptr && from.control == to.control)
        return;  // inside one control (a combo box and its edit field)
    QPointer<QWidget> guardTo(now);
    if (from.control != nullptr) {
        const int code = FocusCode(*from.control, false);
        const int next = to.dialog == from.dialog && to.control != nullptr ? to.control->Id() : 0;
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

// Sets the key hook and the focus watch once per application object.
void EnsureHooks()
{
    // SetKeyHook runs on every Build. The focus connection is made once and tied to a watcher
    // parented to qApp, so it goes away with the application; for a new application the QPointer
    // reads null and the connection is remade.
    detail::SetKeyHook(&KeyHook);
    static QPointer<QObject> watcher;
    if (watcher.isNull()) {
        watcher = new QObject(qApp);
        QObject::connect(qApp, &QApplication::focusChanged, watcher, &OnFocusChanged);
    }
}

// Reports a notification of a control to its dialog (unless the program made the
// change).
void Notify(DialogWidget* dw, int id, int code)
{
    // Signals fired inside a Quiet scope are dropped here, and so are signals from a window its
    // dialog has let go of.
    if (g_quiet == 0 && dw->owner != nullptr)
        dw->owner->SendCommand(id, code);
}

// Multiline edits hold lines separated by \n. Each \r directly before \n is dropped, while a lone
// \r is kept. Example: "a\r\nb\rc" becomes "a\nb\rc". Control::Text puts the \r back before each
// \n.
QString ToQtText(const ControlTemplate& t, std::string_view text)
{
    if (t.kind == ControlKind::Edit && (t.style & ES_MULTILINE)) {
        std::string plain;
        plain.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                plain.push_back(text[i]);
        return ToQString(plain);
    }
    return ToQString(text);
}

}  // namespace

// ---------------------------------------------------------------- Control

Control::Control(Dialog* owner, ControlTemplate description, QWidget* widget)
    : owner_(owner), template_(std::move(description)), widget_(widget)
{
}

// Reads the text each kind shows; list boxes and progress bars give an empty string. A multiline
// edit reads each \n as \r\n, so "a\nb" comes back as "a\r\nb".
std::string Control::Text() const
{
    switch (Kind()) {
        case ControlKind::Static:
        case ControlKind::Picture:
            return FromQString(static_cast<QLabel*>(widget_)->text());
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return FromQString(static_cast<QAbstractButton*>(widget_)->text());
        case ControlKind::GroupBox:
            return FromQString(static_cast<QGroupBox*>(widget_)->title());
        case ControlKind::Edit:
            if (Style() & ES_MULTILINE) {
                std::string text = FromQString(static_cast<QPlainTextEdit*>(widget_)->toPlainText());
                std::string crlf;
                crlf.reserve(text.size());
                for (char ch : text) {
                    if (ch == '\n')
                        crlf.push_back('\r');
                    crlf.push_back(ch);
                }
                return crlf;
            }
            return FromQString(static_cast<QLineEdit*>(widget_)->text());
        case ControlKind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(widget_);
            if (combo->isEditable())
                return FromQString(combo->currentText());
            // A fixed-list combo with no selection reads as empty rather than whatever currentText
            // reports.
            return combo->currentIndex() < 0 ? std::string() : FromQString(combo->currentText());
        }
        case ControlKind::ListBox:
        case ControlKind::ProgressBar:
            return {};
    }
    return {};
}

// Returns false for a non-editable combo box, whose text comes from its selected entry, and for a
// kind not listed. List boxes and progress bars accept the text and show nothing.
bool Control::SetText(std::string_view text)
{
    const QString q = ToQtText(template_, text);
    switch (Kind()) {
        case ControlKind::Static:
        case ControlKind::Picture:
            static_cast<QLabel*>(widget_)->setText(q);
            return true;
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            static_cast<QAbstractButton*>(widget_)->setText(q);
            return true;
        case ControlKind::GroupBox:
            static_cast<QGroupBox*>(widget_)->setTitle(q);
            return true;
        case ControlKind::Edit:
            if (Style() & ES_MULTILINE)
                static_cast<QPlainTextEdit*>(widget_)->setPlainText(q);
            else
                static_cast<QLineEdit*>(widget_)->setText(q);
            return true;
        case ControlKind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(widget_);
            if (!combo->isEditable())
                return false;
            // Keeps the program's edit-text change from reaching the dialog as a notification.
            Quiet quiet;
            combo->setEditText(q);
            return true;
        }
        case ControlKind::ListBox:
        case ControlKind::ProgressBar:
            return true;  // the window text of these is not shown
    }
    return false;
}

void Control::Enable(bool enable) { widget_->setEnabled(enable); }
bool Control::IsEnabled() const { return widget_->isEnabled(); }
void Control::Show(bool show) { widget_->setHidden(!show); }
bool Control::IsVisible() const { return !widget_->isHidden(); }
void Control::SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }

// Also true when focus is on a widget inside the control, such as a combo box's line edit.
bool Control::HasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus));
}

// Geometry relative to the parent widget, in pixels.
Rect Control::PixelRect() const
{
    const QRect r = widget_->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

// A tristate check box reports BST_INDETERMINATE while partly checked. Kinds other than check box
// and radio button always read as unchecked.
int Control::Check() const
{
    if (Kind() != ControlKind::CheckBox && Kind() != ControlKind::RadioButton)
        return BST_UNCHECKED;
    if (Kind() == ControlKind::CheckBox) {
        switch (static_cast<QCheckBox*>(widget_)->checkState()) {
            case Qt::Checked:
                return BST_CHECKED;
            case Qt::PartiallyChecked:
                return BST_INDETERMINATE;
            default:
                return BST_UNCHECKED;
        }
    }
    return static_cast<QAbstractButton*>(widget_)->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void Control::SetCheck(int state)
{
    // Quiet keeps any notification raised by these changes from reaching the dialog. Kinds other
    // than check box and radio button ignore the call.
    Quiet quiet;
    if (Kind() == ControlKind::CheckBox) {
        auto* box = static_cast<QCheckBox*>(widget_);
        // Shown grey only while set so; a click then checks it.
        box->setTristate(state == BST_INDETERMINATE);
        box->setCheckState(state == BST_INDETERMINATE ? Qt::PartiallyChecked
                           : state == BST_CHECKED     ? Qt::Checked
                                                      : Qt::Unchecked);
    } else if (Kind() == ControlKind::RadioButton) {
        // Checking one radio here leaves the others in its group as they are; the click handler
        // set up in Build is what clears them.
        static_cast<QAbstractButton*>(widget_)->setChecked(state == BST_CHECKED);
    }
}

// -1 makes InsertString append.
int Control::AddString(std::string_view text) { return InsertString(-1, text); }

// Index -1 appends; any other index outside 0..count returns LB_ERR. Returns the index used, e.g.
// appending to 3 items returns 3. Kinds other than list and combo return LB_ERR.
int Control::InsertString(int index, std::string_view text)
{
    Quiet quiet;
    if (Kind() == ControlKind::ListBox) {
        auto* list = static_cast<QListWidget*>(widget_);
        if (index < -1 || index > list->count())
            return LB_ERR;
        if (index == -1)
            index = list->count();
        list->insertItem(index, ToQString(text));
        return index;
    }
    if (Kind() == ControlKind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(widget_);
        if (index < -1 || index > combo->count())
            return LB_ERR;
        if (index == -1)
            index = combo->count();
        // QComboBox selects the first entry of an empty box by itself; a Windows
        // combo box keeps no selection.
        const bool wasEmpty = combo->count() == 0;
        // Saved because inserting into an empty editable combo would put the new entry into the
        // edit field.
        const QString edit = combo->currentText();
        combo->insertItem(index, ToQString(text));
        if (wasEmpty) {
            combo->setCurrentIndex(-1);
            if (combo->isEditable())
                combo->setEditText(edit);
        }
        return index;
    }
    return LB_ERR;
}

// Returns the number of entries left, or LB_ERR for an index outside 0..count-1. Removing the
// selected entry leaves no selection, except in an editable combo, which keeps whatever current
// entry QComboBox moves to.
int Control::DeleteString(int index)
{
    Quiet quiet;
    if (Kind() == ControlKind::ListBox) {
        auto* list = static_cast<QListWidget*>(widget_);
        if (index < 0 || index >= list->count())
            return LB_ERR;
        // Checked before removal, since the current row moves to another item afterwards.
        const bool wasSelected = CurSel() == index;
        delete list->takeItem(index);
        if (wasSelected) {
            list->setCurrentRow(-1);
            list->clearSelection();
        }
        return list->count();
    }
    if (Kind() == ControlKind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(widget_);
        if (index < 0 || index >= combo->count())
            return LB_ERR;
        const bool wasSelected = combo->currentIndex() == index;
        combo->removeItem(index);
        if (wasSelected && !combo->isEditable())
            combo->setCurrentIndex(-1);
        return combo->count();
    }
    return LB_ERR;
}

// Empties the list. An editable combo keeps the text in its edit field, which clear() would
// otherwise wipe.
void Control::ResetContent()
{
    Quiet quiet;
    if (Kind() == ControlKind::ListBox)
        static_cast<QListWidget*>(widget_)->clear();
    else if (Kind() == ControlKind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(widget_);
        const QString edit = combo->currentText();
        combo->clear();
        if (combo->isEditable())
            combo->setEditText(edit);
    }
}

int Control::Count() const
{
    if (Kind() == ControlKind::ListBox)
        return static_cast<QListWidget*>(widget_)->count();
    if (Kind() == ControlKind::ComboBox)
        return static_cast<QComboBox*>(widget_)->count();
    return 0;
}

// An out-of-range index gives an empty string. Other kinds have Count 0, so every index gives an
// empty string.
std::string Control::ItemText(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    if (Kind() == ControlKind::ListBox)
        return FromQString(static_cast<QListWidget*>(widget_)->item(index)->text());
    return FromQString(static_cast<QComboBox*>(widget_)->itemText(index));
}

// A list's current row counts only while its item is also selected, so a row that merely has the
// focus frame reads as -1.
int Control::CurSel() const
{
    if (Kind() == ControlKind::ListBox) {
        auto* list = static_cast<QListWidget*>(widget_);
        QListWidgetItem* item = list->currentItem();
        return item != nullptr && item->isSelected() ? list->currentRow() : -1;
    }
    if (Kind() == ControlKind::ComboBox)
        return static_cast<QComboBox*>(widget_)->currentIndex();
    return -1;
}

// An out-of-range index, -1 included, clears the selection and returns false. A valid index is
// selected and, in a list, scrolled into view.
bool Control::SetCurSel(int index)
{
    Quiet quiet;
    const bool valid = index >= 0 && index < Count();
    if (Kind() == ControlKind::ListBox) {
        auto* list = static_cast<QListWidget*>(widget_);
        if (valid) {
            list->setCurrentRow(index);
            list->scrollToItem(list->item(index));
        } else {
            list->setCurrentRow(-1);
            list->clearSelection();
        }
        return valid;
    }
    if (Kind() == ControlKind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(widget_);
        combo->setCurrentIndex(valid ? index : -1);
        return valid;
    }
    return false;
}

// QProgressBar needs min no greater than max, so the range is handed over in order.
void Control::ApplyPos()
{
    if (Kind() != ControlKind::ProgressBar)
        return;
    auto* bar = static_cast<QProgressBar*>(widget_);
    bar->setRange(std::min(low_, high_), std::max(low_, high_));
    bar->setValue(pos_);
}

// Clamps the stored position into the new range and applies both to the bar.
void Control::SetRange(int low, int high)
{
    low_ = low;
    high_ = high;
    SetPos(pos_);
}

// Clamps the position to low_..high_, stores and shows it, and returns the previous position.
// Example: with range 0..100, SetPos(150) stores 100 and returns the old value.
int Control::SetPos(int pos)
{
    const int previous = pos_;
    if (pos < low_)
        pos = low_;
    if (pos > high_)
        pos = high_;
    pos_ = pos;
    ApplyPos();
    return previous;
}

// Applies to single-line edits only; a limit of 0 or less sets 32767 characters instead.
void Control::SetLimitText(int characters)
{
    if (Kind() == ControlKind::Edit && !(Style() & ES_MULTILINE))
        static_cast<QLineEdit*>(widget_)->setMaxLength(characters > 0 ? characters : 32767);
}

// Applies to single-line edits only. A negative start removes the selection. Both ends are clamped
// to the text length, and a negative end means the end of the text. Example: with "hello",
// SetSel(1, -1) selects "ello".
void Control::SetSel(int start, int end)
{
    if (Kind() != ControlKind::Edit || (Style() & ES_MULTILINE))
        return;
    auto* edit = static_cast<QLineEdit*>(widget_);
    const int length = static_cast<int>(edit->text().size());
    if (start < 0) {
        edit->deselect();
        return;
    }
    start = std::min(start, length);
    end = end < 0 ? length : std::min(end, length);
    edit->setSelection(start, end - start);
}

// The QImage only wraps the caller's pixels: one 32-bit ARGB value per pixel, rows width*4 bytes
// long. copy() detaches the image before the label keeps it, so the caller may free the buffer
// after return.
bool Control::SetPicture(int width, int height, const uint32_t* pixels)
{
    if (Kind() != ControlKind::Picture || width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                      QImage::Format_ARGB32);
    static_cast<QLabel*>(widget_)->setPixmap(QPixmap::fromImage(view.copy()));
    return true;
}

// ---------------------------------------------------------------- Dialog

Dialog::Dialog(int templateId) : impl_(std::make_unique<Impl>())
{
    // An unknown template id leaves the dialog invalid, so Build, DoModal and Create fail;
    // Description still reports the id.
    if (const DialogTemplate* found = FindDialogTemplate(templateId)) {
        impl_->description = *found;
        impl_->valid = true;
    } else {
        impl_->description.id = templateId;
    }
}

Dialog::Dialog(DialogTemplate description) : impl_(std::make_unique<Impl>())
{
    impl_->description = std::move(description);
    impl_->valid = true;
}

// Tears down any window still up, together with the dialogs it owns.
Dialog::~Dialog() { DestroyWindow(); }

const DialogTemplate& Dialog::Description() const { return impl_->description; }
Dialog* Dialog::Parent() const { return impl_->parent; }
// Both checks matter. The QPointer goes null when Qt deletes the widget, and owner stops matching
// once DestroyWindow has released a widget whose deletion is still pending.
bool Dialog::IsWindow() const { return !impl_->widget.isNull() && impl_->widget->owner == this; }
bool Dialog::IsModal() const { return IsWindow() && impl_->modal; }
int Dialog::EndCode() const { return impl_->endCode; }
QWidget* Dialog::Widget() const { return IsWindow() ? impl_->widget.data() : nullptr; }

namespace {

// Creates the Qt widget for one template entry, parented to the dialog window so it is deleted
// with it. A kind not listed gets a plain QWidget.
QWidget* MakeWidget(const ControlTemplate& t, QWidget* parent)
{
    const QString text = ToQtText(t, t.text);
    switch (t.kind) {
        case ControlKind::Static: {
            auto* label = new QLabel(text, parent);
            // SS_CENTER or SS_RIGHT alone picks that alignment; neither or both fall back to left.
            label->setAlignment((t.style & SS_CENTER) && !(t.style & SS_RIGHT)   ? Qt::AlignHCenter | Qt::AlignTop
                                : (t.style & SS_RIGHT) && !(t.style & SS_CENTER) ? Qt::AlignRight | Qt::AlignTop
                                                                                 : Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            return label;
        }
        case ControlKind::Picture:
            // The text names the picture; it is not shown.
            return new QLabel(parent);
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, parent);
            // With autoDefault off, Qt does not make the focused button the default; Enter is
            // handled by DialogManagerKey.
            button->setAutoDefault(false);
            button->setDefault((t.style & BS_DEFPUSHBUTTON) != 0);
            return button;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(text, parent);
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, parent);
            radio->setAutoExclusive(false);  // the group is ours (WS_GROUP)
            return radio;
        }
        case ControlKind::GroupBox:
            return new QGroupBox(text, parent);
        case ControlKind::Edit: {
            if (t.style & ES_MULTILINE) {
                auto* edit = new QPlainTextEdit(parent);
                edit->setPlainText(text);
                edit->setReadOnly((t.style & ES_READONLY) != 0);
                // Tab moves focus instead of inserting a tab character.
                edit->setTabChangesFocus(true);
                return edit;
            }
            auto* edit = new QLineEdit(text, parent);
            edit->setReadOnly((t.style & ES_READONLY) != 0);
            if (t.style & ES_PASSWORD)
                edit->setEchoMode(QLineEdit::Password);
            if (t.style & ES_NUMBER)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            // The low two style bits hold the alignment.
            if ((t.style & 3) == ES_CENTER)
                edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            else if ((t.style & 3) == ES_RIGHT)
                edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return edit;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(parent);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            return list;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(parent);
            // Only CBS_DROPDOWN gets an edit field; the other values of the low two bits give a
            // fixed list. NoInsert keeps Enter in the edit field from adding an entry.
            combo->setEditable((t.style & 3) == CBS_DROPDOWN);
            combo->setInsertPolicy(QComboBox::NoInsert);
            if (combo->isEditable())
                combo->setEditText(text);
            return combo;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setTextVisible(false);
            bar->setRange(0, 100);
            bar->setValue(0);
            return bar;
        }
    }
    return new QWidget(parent);
}

// Kinds the user interacts with; the others never take focus, whatever their WS_TABSTOP.
bool TakesFocus(ControlKind kind)
{
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::Edit:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::ListBox:
        case ControlKind::ComboBox:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Fails without a valid template or an application, off the application thread, or when a window
// already exists. A parent that is not a window is dropped. A non-modal WS_CHILD template with a
// parent becomes an embedded page placed relative to that parent. Anything else is a top-level
// window, whose template position is offset by the parent's screen position.
bool Dialog::Build(Dialog* parent, bool modal)
{
    if (!impl_->valid || !HasApplication() || !OnApplicationThread() || IsWindow())
        return false;
    if (parent != nullptr && !parent->IsWindow())
        parent = nullptr;
    EnsureHooks();

    const DialogTemplate& d = impl_->description;
    const bool child = (d.style & WS_CHILD) && parent != nullptr && !modal;
    auto* w = new DialogWidget(this, parent != nullptr ? parent->Widget() : nullptr);
    if (child)
        w->setWindowFlags(Qt::Widget);
    w->setWindowTitle(ToQString(d.caption));
    if (!d.fontFace.empty() || d.fontPoints > 0) {
        QFont font = w->font();
        if (!d.fontFace.empty())
            font.setFamily(ToQString(d.fontFace));
        if (d.fontPoints > 0)
            font.setPointSize(d.fontPoints);
        w->setFont(font);
    }
    // The size is fixed, converted from dialog units like the position.
    w->setFixedSize(DialogUnitsToPixelsX(d.cx), DialogUnitsToPixelsY(d.cy));
    QPoint origin(DialogUnitsToPixelsX(d.x), DialogUnitsToPixelsY(d.y));
    if (!child && parent != nullptr)
        origin += parent->Widget()->mapToGlobal(QPoint(0, 0));
    w->move(origin);
    if (modal)
        w->setWindowModality(Qt::ApplicationModal);

    // State is reset before the controls are made, so a dialog built again starts from its
    // template.
    impl_->widget = w;
    impl_->parent = parent;
    impl_->modal = modal;
    impl_->ended = false;
    impl_->controls.clear();
    impl_->radioGroup.clear();
    if (parent != nullptr)
        parent->impl_->owned.push_back(this);

    // Each WS_GROUP control starts a new radio group number; controls before the first WS_GROUP
    // share group 0. Example: radios A (WS_GROUP), B, then C (WS_GROUP) get groups 1, 1, 2, so
    // clicking B clears A but not C.
    int group = 0;
    for (const ControlTemplate& t : d.controls) {
        if (t.style & WS_GROUP)
            ++group;
        QWidget* cw = MakeWidget(t, w);
        // Locate recognises a control widget by this property.
        cw->setProperty(kControlIdProperty, t.id);
        cw->setGeometry(DialogUnitsToPixelsX(t.x), DialogUnitsToPixelsY(t.y), DialogUnitsToPixelsX(t.cx),
                        DialogUnitsToPixelsY(t.cy));
        cw->setHidden((t.style & WS_VISIBLE) == 0);
        cw->setEnabled((t.style & WS_DISABLED) == 0);
        // Tab-stop controls take focus by Tab and by click; the others by click only.
        if (TakesFocus(t.kind))
            cw->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        else
            cw->setFocusPolicy(Qt::NoFocus);
        impl_->controls.push_back(std::unique_ptr<Control>(new Control(this, t, cw)));
        impl_->radioGroup.push_back(group);

        const int id = t.id;
        switch (t.kind) {
            case ControlKind::PushButton:
                // Handlers capture the window, not the dialog, and are connected with the control
                // widget as context so they die with it. Notify reads owner at call time.
                QObject::connect(static_cast<QAbstractButton*>(cw), &QAbstractButton::clicked, cw,
                                 [w, id] { Notify(w, id, BN_CLICKED); });
                break;
            case ControlKind::CheckBox: {
                auto* box = static_cast<QCheckBox*>(cw);
                QObject::connect(box, &QAbstractButton::clicked, cw, [w, id, box] {
                    // Once the user clicks, the box leaves tristate mode and toggles only between
                    // checked and unchecked.
                    box->setTristate(false);
                    Notify(w, id, BN_CLICKED);
                });
                break;
            }
            case ControlKind::RadioButton: {
                // Position in controls and radioGroup. The owner check below returns early once
                // the dialog has let go of the window, when both vectors are already cleared.
                const size_t index = impl_->controls.size() - 1;
                QObject::connect(static_cast<QAbstractButton*>(cw), &QAbstractButton::clicked, cw, [w, index, id] {
                    if (w->owner == nullptr)
                        return;
                    Impl* impl = DialogDispatch::ImplOf(w->owner);
                    {
                        // A click checks this button and clears the
                        // others of its group.
                        Quiet quiet;
                        for (size_t i = 0; i < impl->controls.size(); ++i) {
                            Control& c = *impl->controls[i];
                            if (c.Kind() == ControlKind::RadioButton && impl->radioGroup[i] == impl->radioGroup[index])
                                c.SetCheck(i == index ? BST_CHECKED : BST_UNCHECKED);
                        }
                    }
                    Notify(w, id, BN_CLICKED);
                });
                break;
            }
            case ControlKind::Edit:
                if (t.style & ES_MULTILINE)
                    QObject::connect(static_cast<QPlainTextEdit*>(cw), &QPlainTextEdit::textChanged, cw,
                                     [w, id] { Notify(w, id, EN_CHANGE); });
                else
                    QObject::connect(static_cast<QLineEdit*>(cw), &QLineEdit::textChanged, cw,
                                     [w, id] { Notify(w, id, EN_CHANGE); });
                break;
            case ControlKind::ListBox: {
                auto* list = static_cast<QListWidget*>(cw);
                // currentRowChanged also fires on program changes, which run under Quiet and are
                // dropped by Notify.
                QObject::connect(list, &QListWidget::currentRowChanged, cw, [w, id] { Notify(w, id, LBN_SELCHANGE); });
                QObject::connect(list, &QListWidget::itemDoubleClicked, cw, [w, id] { Notify(w, id, LBN_DBLCLK); });
                break;
            }
            case ControlKind::ComboBox: {
                auto* combo = static_cast<QComboBox*>(cw);
                // activated and textEdited fire only on user action, so program changes never
                // report CBN_SELCHANGE or CBN_EDITCHANGE.
                QObject::connect(combo, qOverload<int>(&QComboBox::activated), cw,
                                 [w, id] { Notify(w, id, CBN_SELCHANGE); });
                if (combo->lineEdit() != nullptr)
                    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, cw,
                                     [w, id] { Notify(w, id, CBN_EDITCHANGE); });
                break;
            }
            default:
                break;
        }
    }
    // Applies a colour set before the window existed.
    if (impl_->hasBackground)
        SetBackgroundColor(impl_->background);
    // Centring replaces the template position, using the parent window or the primary screen.
    if (!child && (d.style & DS_CENTER))
        CenterWindow(parent);
    return true;
}

namespace {

// Focuses the first control, in template order, that is a visible, enabled tab stop able to take
// focus. With none, focus stays where it is.
void FocusFirstTabStop(const std::vector<std::unique_ptr<Control>>& controls)
{
    for (const auto& c : controls) {
        if ((c->Style() & WS_TABSTOP) && TakesFocus(c->Kind()) && c->IsEnabled() && c->IsVisible()) {
            c->SetFocus();
            return;
        }
    }
}

// Embedded pages are only shown; top-level windows are also raised and activated.
void ShowAndActivate(QWidget* w)
{
    w->show();
    if (w->isWindow()) {
        // The offscreen platform stacks nothing and only warns about raising.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            w->raise();
        w->activateWindow();
    }
}

}  // namespace

// Returns -1 if Build fails, otherwise the code passed to EndDialog, or 0 if the loop ended
// without one. OnInitDialog runs before the window is shown. If it ended or destroyed the dialog,
// no loop runs. No window is left when this returns.
int Dialog::DoModal(Dialog* parent)
{
    if (!Build(parent, true))
        return -1;
    // Reset so that a code from an earlier run does not carry over.
    impl_->endCode = 0;
    const bool focusFirst = DialogDispatch::InitDialog(this);
    // An EndDialog call from OnInitDialog sets ended, so the dialog closes without being shown.
    if (IsWindow() && !impl_->ended) {
        if (focusFirst)
            FocusFirstTabStop(impl_->controls);
        ShowAndActivate(impl_->widget);
        QEventLoop loop;
        impl_->loop = &loop;
        // Runs until EndDialog or DestroyWindow exits it through impl_->loop. The loop lives in
        // this stack frame, so the pointer is cleared right after.
        loop.exec(QEventLoop::DialogExec);
        impl_->loop = nullptr;
    }
    const int code = impl_->endCode;
    DestroyWindow();
    return code;
}

// Modeless: returns after OnInitDialog without waiting. Returns false if OnInitDialog destroyed
// the window. The window is shown only when the template has WS_VISIBLE and EndDialog was not
// called.
bool Dialog::Create(Dialog* parent)
{
    if (!Build(parent, false))
        return false;
    impl_->endCode = 0;
    const bool focusFirst = DialogDispatch::InitDialog(this);
    if (!IsWindow())
        return false;
    if (focusFirst)
        FocusFirstTabStop(impl_->controls);
    if ((impl_->description.style & WS_VISIBLE) && !impl_->ended)
        ShowAndActivate(impl_->widget);
    return true;
}

// Owned dialogs go first, then OnDestroy runs while the window still exists. The window is then
// released: owner cleared, controls dropped, a running modal loop exited and the parent's link
// removed. The widget is deleted now, or marked doomed when one of its handlers is running, so
// deletion waits until they return.
bool Dialog::DestroyWindow()
{
    if (!IsWindow())
        return false;
    // Owned windows and pages go first, as Windows destroys them with their owner.
    while (!impl_->owned.empty())
        impl_->owned.back()->DestroyWindow();

    DialogDispatch::Destroy(this);
    if (!IsWindow())
        return true;  // the handler destroyed it already

    DialogWidget* w = impl_->widget;
    // Cleared first so IsWindow is false for the rest of the teardown, and events already queued
    // for w are ignored.
    w->owner = nullptr;
    impl_->widget.clear();
    // The Control objects go before the widgets they point to; the widgets are children of w and
    // go with it.
    impl_->controls.clear();
    impl_->radioGroup.clear();
    if (impl_->loop != nullptr)
        impl_->loop->exit();
    if (impl_->parent != nullptr) {
        auto& siblings = impl_->parent->impl_->owned;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        impl_->parent = nullptr;
    }
    w->hide();
    // A window whose own handlers are running is deleted once they have returned.
    if (w->busy > 0)
        w->doomed = true;
    else
        delete w;
    return true;
}

// Records the code and hides the window without destroying it; a modeless dialog stays a window
// until DestroyWindow. The call also works before the window is shown, such as from OnInitDialog.
void Dialog::EndDialog(int code)
{
    impl_->endCode = code;
    impl_->ended = true;
    if (!IsWindow())
        return;
    impl_->widget->hide();
    if (impl_->loop != nullptr)
        impl_->loop->exit();
}

// Synchronous: runs OnCommand now and returns its result, or 0 when there is no window.
intptr_t Dialog::SendCommand(int id, int code, intptr_t param)
{
    if (!IsWindow())
        return 0;
    return DialogDispatch::Command(this, Command{id, code, param});
}

// Queued on the window and dropped if the window is released before delivery. Qt owns the event
// once it is posted.
bool Dialog::PostCommand(int id, int code, intptr_t param)
{
    if (!IsWindow())
        return false;
    QCoreApplication::postEvent(impl_->widget, new CommandEvent(Command{id, code, param}));
    return true;
}

// Default handling: clicks on IDOK and IDCANCEL call OnOK and OnCancel and return 1; every other
// command returns 0.
intptr_t Dialog::OnCommand(const Command& command)
{
    if (command.code != BN_CLICKED)
        return 0;
    if (command.id == IDOK) {
        OnOK();
        return 1;
    }
    if (command.id == IDCANCEL) {
        OnCancel();
        return 1;
    }
    return 0;
}

// Linear search in template order, so with duplicate ids the first control wins. Returns null when
// there is no window, since the controls are cleared then.
Control* Dialog::Item(int id) const
{
    for (const auto& c : impl_->controls)
        if (c->Id() == id)
            return c.get();
    return nullptr;
}

// Ids in template order, duplicates kept.
std::vector<int> Dialog::ItemIds() const
{
    std::vector<int> ids;
    ids.reserve(impl_->controls.size());
    for (const auto& c : impl_->controls)
        ids.push_back(c->Id());
    return ids;
}

// The item helpers fall back to an empty string, false or BST_UNCHECKED when no control has the
// id.
std::string Dialog::GetItemText(int id) const
{
    const Control* c = Item(id);
    return c != nullptr ? c->Text() : std::string();
}

bool Dialog::SetItemText(int id, std::string_view text)
{
    Control* c = Item(id);
    return c != nullptr && c->SetText(text);
}

bool Dialog::EnableItem(int id, bool enable)
{
    Control* c = Item(id);
    if (c != nullptr)
        c->Enable(enable);
    return c != nullptr;
}

bool Dialog::ShowItem(int id, bool show)
{
    Control* c = Item(id);
    if (c != nullptr)
        c->Show(show);
    return c != nullptr;
}

int Dialog::GetCheck(int id) const
{
    const Control* c = Item(id);
    return c != nullptr ? c->Check() : BST_UNCHECKED;
}

bool Dialog::SetCheck(int id, int state)
{
    Control* c = Item(id);
    if (c != nullptr)
        c->SetCheck(state);
    return c != nullptr;
}

bool Dialog::SetFocusTo(int id)
{
    Control* c = Item(id);
    if (c != nullptr)
        c->SetFocus();
    return c != nullptr;
}

// Returns 0 when focus is outside this dialog, including in a page embedded in it, because Locate
// reports the innermost dialog.
int Dialog::FocusId() const
{
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || !IsWindow())
        return 0;
    const Location where = Locate(focus);
    return where.dialog == this && where.control != nullptr ? where.control->Id() : 0;
}

// Reads the window title while there is a window, else the caption in the description, which
// SetCaption updates only when there is no window.
std::string Dialog::Caption() const
{
    return IsWindow() ? FromQString(impl_->widget->windowTitle()) : impl_->description.caption;
}

void Dialog::SetCaption(std::string_view caption)
{
    if (IsWindow())
        impl_->widget->setWindowTitle(ToQString(caption));
    else
        impl_->description.caption = std::string(caption);
}

// Red sits in the low byte, then green, then blue. Example: 0x00336699 gives red 0x99, green 0x66,
// blue 0x33. The colour is stored even without a window, so Build applies it later.
void Dialog::SetBackgroundColor(uint32_t colorref)
{
    impl_->hasBackground = true;
    impl_->background = colorref & 0xFFFFFF;
    if (!IsWindow())
        return;
    QPalette palette = impl_->widget->palette();
    palette.setColor(QPalette::Window, QColor(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF));
    impl_->widget->setPalette(palette);
    // Makes Qt paint the palette colour even when the widget is an embedded page rather than a
    // top-level window.
    impl_->widget->setAutoFillBackground(true);
}

uint32_t Dialog::BackgroundColor() const { return impl_->background; }
bool Dialog::HasBackgroundColor() const { return impl_->hasBackground; }

// A top-level window reports its frame in screen coordinates; a page reports its geometry relative
// to its parent.
Rect Dialog::WindowRect() const
{
    if (!IsWindow())
        return {};
    const QRect r = impl_->widget->isWindow() ? impl_->widget->frameGeometry() : impl_->widget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

// The client area always starts at 0,0.
Rect Dialog::ClientRect() const
{
    if (!IsWindow())
        return {};
    return {0, 0, impl_->widget->width(), impl_->widget->height()};
}

void Dialog::MoveWindow(int x, int y)
{
    if (IsWindow())
        impl_->widget->move(x, y);
}

// Centres on the window rect of on, or on the primary screen's available area. When on is an
// embedded page, its rect is first moved to screen coordinates. Example: an area at x 100, width
// 800, and a dialog 200 wide give x = 100 + (800 - 200) / 2 = 400.
void Dialog::CenterWindow(const Dialog* on)
{
    if (!IsWindow())
        return;
    Rect area = on != nullptr && on->IsWindow() ? on->WindowRect() : PrimaryScreenArea();
    if (on != nullptr && on->IsWindow() && !on->Widget()->isWindow()) {
        const QPoint global = on->Widget()->mapToGlobal(QPoint(0, 0));
        area.x = global.x();
        area.y = global.y();
    }
    const Rect self = WindowRect();
    MoveWindow(area.x + (area.width - self.width) / 2, area.y + (area.height - self.height) / 2);
}

// The no-activate variants set WA_ShowWithoutActivating just for this show and then restore its
// earlier value. Any command not listed shows the window and, for a top-level window, activates
// it.
void Dialog::ShowWindow(int command)
{
    if (!IsWindow())
        return;
    QWidget* w = impl_->widget;
    switch (command) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA: {
            const bool before = w->testAttribute(Qt::WA_ShowWithoutActivating);
            w->setAttribute(Qt::WA_ShowWithoutActivating, true);
            w->show();
            w->setAttribute(Qt::WA_ShowWithoutActivating, before);
            break;
        }
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            w->showMinimized();
            break;
        case SW_RESTORE:
            w->showNormal();
            break;
        default:
            w->show();
            if (w->isWindow())
                w->activateWindow();
            break;
    }
}

bool Dialog::IsVisible() const { return IsWindow() && impl_->widget->isVisible(); }
bool Dialog::IsIconic() const { return IsWindow() && impl_->widget->isMinimized(); }

void Dialog::EnableWindow(bool enable)
{
    if (IsWindow())
        impl_->widget->setEnabled(enable);
}

bool Dialog::IsWindowEnabled() const { return IsWindow() && impl_->widget->isEnabled(); }

// Fails without a window or with an empty or null image. The pixels are copied, as in SetPicture,
// so the caller keeps its buffer.
bool Dialog::SetIcon(int width, int height, const uint32_t* pixels)
{
    if (!IsWindow() || width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                      QImage::Format_ARGB32);
    impl_->widget->setWindowIcon(QIcon(QPixmap::fromImage(view.copy())));
    return true;
}

void Dialog::BringToTop()
{
    if (IsWindow())
        impl_->widget->raise();
}

// repaint paints at once rather than scheduling a later paint.
void Dialog::UpdateWindow()
{
    if (IsWindow())
        impl_->widget->repaint();
}

// Gives an empty rect without an application or a primary screen. availableGeometry leaves out
// areas the desktop reserves, such as taskbars.
Rect PrimaryScreenArea()
{
    QScreen* screen = HasApplication() ? QGuiApplication::primaryScreen() : nullptr;
    if (screen == nullptr)
        return {};
    const QRect r = screen->availableGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

// Picks the screen under the rect's centre; for example, a rect at x 0 and width 100 is tested at
// x 50. A centre on no screen falls back to the primary screen.
Rect WorkAreaNear(const Rect& rect)
{
    if (!HasApplication())
        return {};
    QScreen* screen = QGuiApplication::screenAt(QPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    if (screen == nullptr)
        return PrimaryScreenArea();
    const QRect r = screen->availableGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

}  // namespace ui
