// What the files of the dialog windows share inside the window layer: the Qt
// window of a dialog, the dialog's state, the one door through which the layer
// calls a dialog's handlers, and the helpers each file lends the others.
// Not for use outside src/ui/dialog.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/controls/factory.h"
#include "ui/dialog/dialog.h"

class QEventLoop;
class QObject;
class QString;

namespace ui {

// Hands a text to the dialog text recorder (nothing while none is set).
void RecordDialogText(std::string_view kind, std::string_view text);
// Records a dialog's caption and the texts of its labelled controls.
void RecordDialogTexts(const Dialog& dialog);

// Name of the widget property that holds a control's id.
inline constexpr char kControlIdProperty[] = "kvControlId";

// While one exists, changes made by the program are not reported as notifications
// (Windows reports selection and check changes only when the user makes them).
struct Quiet {
    Quiet();
    ~Quiet();
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    // Whether a Quiet exists now.
    static bool Active();
};

// The event types of posted commands and of the deferred deletion of a window.
QEvent::Type CommandEventType();
QEvent::Type DeleteEventType();

class CommandEvent : public QEvent {
public:
    explicit CommandEvent(const Command& command) : QEvent(CommandEventType()), command(command) {}
    Command command;
};

// The Qt window of a dialog. `owner` is cleared when the dialog lets go of the
// window, so that events still on their way find no dialog.
class DialogWidget : public QDialog {
public:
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

struct Dialog::Impl {
    DialogTemplate description;
    bool valid = false;  // a description was found
    QPointer<DialogWidget> widget;
    std::vector<std::unique_ptr<Control>> controls;
    Dialog* parent = nullptr;
    std::vector<Dialog*> owned;  // dialogs created with this one as parent
    bool modal = false;
    bool ended = false;
    int endCode = 0;
    QEventLoop* loop = nullptr;
    int defaultId = 0;  // set by SetDefaultId; 0: from the buttons' styles
    bool hasBackground = false;
    uint32_t background = 0;
    bool followWaitCursor = false;  // see Dialog::FollowWaitCursor
    DialogBaseUnits baseUnits;      // of the window's font, set when it is built
    // Windows that took over the place of a control (an owner-drawn window at
    // the place of a placeholder): each stands for its control in the keyboard
    // ways, the focus and the key routing.
    struct StandIn {
        Control* control = nullptr;
        QPointer<QWidget> window;
    };
    std::vector<StandIn> standIns;
};

// Calls into a dialog's handlers, counted on its window so that a window
// destroyed from inside one of them is deleted only after they have returned and
// the event loop or the message pump runs again.
struct DialogDispatch {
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
        // The values are shown in the controls before the dialog's own set-up.
        d->UpdateData(false);
        return d->OnInitDialog();
    }
    static bool Wheel(Dialog* d, const WheelEvent& w)
    {
        Scope scope(d);
        return d->PreTranslateWheel(w);
    }
    static void Activate(Dialog* d, bool active)
    {
        Scope scope(d);
        d->OnActivate(active);
    }
    static void DropFiles(Dialog* d, const std::vector<std::string>& paths)
    {
        Scope scope(d);
        d->OnDropFiles(paths);
    }
    static void Destroy(Dialog* d)
    {
        Scope scope(d);
        d->OnDestroy();
    }
    static ControlColors CtlColor(Dialog* d, const Control& c, int kind, ControlColors now)
    {
        Scope scope(d);
        return d->OnCtlColor(c, kind, now);
    }
    static Dialog::Impl* ImplOf(Dialog* d) { return d->impl_.get(); }
    static QWidget* WidgetOf(const Dialog* d) { return d->Widget(); }
    static QWidget* WidgetOf(const Control* c) { return ControlFactory::WidgetOf(*c); }
};

// Where a widget belongs: the innermost dialog around it and the control it is
// (or lies inside, as a combo box's edit field does). A window that is not a
// dialog's (a combo box's drop-down list) belongs to no dialog.
struct Location {
    Dialog* dialog = nullptr;
    Control* control = nullptr;
};
Location Locate(QWidget* w);
// The window that stands for a control (see Dialog::Impl::standIns), nullptr
// when none does.
QWidget* StandInOf(const Control* c);

// Sets the key hook and the focus watch once per application object
// (key_routing.cpp).
void EnsureHooks();

// navigation.cpp: the keyboard ways through the window `top` (a dialog's
// window with the pages inside it). Each answers whether it did something.
// Tab (forward) or Shift+Tab: the next tab stop in the descriptions' order.
bool MoveTabStop(QWidget* top, bool backwards);
// An arrow key on a radio button: the next (step > 0) or previous button of
// its group takes the focus and is chosen.
bool StepRadioGroup(QWidget* top, int step);
// Alt with a character: the label or button whose "&" marks it acts.
bool PressMnemonic(QWidget* top, unsigned char ch);
// The character a text marks with "&" ("&&" is a plain "&"), 0: none.
unsigned char MnemonicOf(std::string_view text);
// statics.cpp: a label whose description marks a character with "&" shows it
// underlined and names the next control that takes the focus as its buddy.
void ConnectLabelBuddies(const std::vector<std::unique_ptr<Control>>& controls);
// The focus mark goes to the control of `now` (none when it is no control).
void UpdateFocusMark(QWidget* now);

}  // namespace ui
