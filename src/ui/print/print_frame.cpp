// The print manager's frame window on the toolkit's main window.
#include "ui/print/print_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>
#include <QStatusBar>
#include <QToolBar>
#include <QWindow>

#include <map>

#include "ui/app/text.h"
#include "ui/app/virtual_keys.h"
#include "ui/print/painter_surface.h"
#include "ui/print/print_preview.h"
#include "ui/print/typed_keys.h"

// The toolkit's entry for keys that did not come from the window system: it
// offers the key to the shortcuts of the focus window (what a typed key meets
// first) and answers whether one took it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace ui {

namespace {

class FrameWidget final : public QMainWindow {
public:
    FrameWindow::Input input;
    // The window that had the focus last before this one, and the one that
    // was active when this window was last activated.
    QPointer<QWidget> lastOther;
    QPointer<QWidget> lastActivating;

protected:
    void keyPressEvent(QKeyEvent* e) override { detail::ForwardTypedKey(*e, input.keyDown, input.character); }
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::ActivationChange) {
            if (isActiveWindow())
                lastActivating = lastOther;
            if (input.activated)
                input.activated(isActiveWindow());
        }
        QMainWindow::changeEvent(e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        // The owner decides what closing means (ending the preview first).
        e->ignore();
        if (input.closeAsked)
            input.closeAsked();
    }
};

}  // namespace

struct FrameWindow::Impl {
    FrameWidget widget;
    std::map<std::string, QMenu*> menus;
    std::vector<QAction*> menuActions;
    QPointer<QToolBar> toolBar;
    std::map<int, QAction*> tools;
    QPointer<QWidget> pane;
};

FrameWindow::FrameWindow(Input input) : impl_(std::make_unique<Impl>())
{
    impl_->widget.input = std::move(input);
    impl_->widget.setFocusPolicy(Qt::StrongFocus);
    impl_->widget.statusBar();
    // Follows the active window, so that the frame knows which one was active
    // when it was activated.
    FrameWidget* widget = &impl_->widget;
    widget->lastOther = QApplication::activeWindow();
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, widget, [widget](QWindow* now) {
        if (now == nullptr || now == widget->windowHandle())
            return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == now)
                widget->lastOther = w;
    });
}

FrameWindow::~FrameWindow()
{
    // The pane belongs to its owner: hand it back before the frame goes.
    SetPane(nullptr);
}

void FrameWindow::SetTitle(std::string_view text) { impl_->widget.setWindowTitle(ToQString(text)); }
std::string FrameWindow::Title() const { return FromQString(impl_->widget.windowTitle()); }

void FrameWindow::AddMenuItem(std::string_view menu, std::string_view text, int id, std::string_view accelerator)
{
    QMenu*& m = impl_->menus[std::string(menu)];
    if (m == nullptr)
        m = impl_->widget.menuBar()->addMenu(ToQString(menu));
    QAction* action = m->addAction(ToQString(text));
    if (!accelerator.empty()) {
        action->setShortcut(QKeySequence(ToQString(accelerator)));
        action->setShortcutContext(Qt::WindowShortcut);
        // The accelerator works with the menu bar hidden as long as the
        // action is enabled and part of the window.
        impl_->widget.addAction(action);
    }
    action->setEnabled(!previewMode_);
    QObject::connect(action, &QAction::triggered, &impl_->widget, [this, id] {
        if (impl_->widget.input.command)
            impl_->widget.input.command(id);
    });
    impl_->menuActions.push_back(action);
}

bool FrameWindow::MenuVisible() const
{
    return impl_->widget.menuWidget() != nullptr && !impl_->widget.menuBar()->isHidden();
}

void FrameWindow::AddToolButton(std::string_view text, int id)
{
    if (!impl_->toolBar) {
        impl_->toolBar = impl_->widget.addToolBar(QStringLiteral("preview"));
        impl_->toolBar->setMovable(false);
        impl_->toolBar->setVisible(previewMode_);
    }
    QAction* action = impl_->toolBar->addAction(ToQString(text));
    QObject::connect(action, &QAction::triggered, &impl_->widget, [this, id] {
        if (impl_->widget.input.command)
            impl_->widget.input.command(id);
    });
    impl_->tools[id] = action;
}

void FrameWindow::SetToolEnabled(int id, bool enabled)
{
    const auto found = impl_->tools.find(id);
    if (found != impl_->tools.end())
        found->second->setEnabled(enabled);
}

bool FrameWindow::ToolEnabled(int id) const
{
    const auto found = impl_->tools.find(id);
    return found != impl_->tools.end() && found->second->isEnabled();
}

void FrameWindow::ClickTool(int id)
{
    const auto found = impl_->tools.find(id);
    if (found == impl_->tools.end() || !impl_->toolBar)
        return;
    if (QWidget* button = impl_->toolBar->widgetForAction(found->second)) {
        const QPoint at = button->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(button, &release);
    }
}

void FrameWindow::RemoveToolBar()
{
    if (impl_->toolBar) {
        impl_->widget.removeToolBar(impl_->toolBar);
        delete impl_->toolBar.data();
    }
    impl_->tools.clear();
}

bool FrameWindow::HasToolBar() const { return !impl_->toolBar.isNull(); }
bool FrameWindow::ToolBarVisible() const { return impl_->toolBar && !impl_->toolBar->isHidden(); }

void FrameWindow::SetStatus(std::string_view text) { impl_->widget.statusBar()->showMessage(ToQString(text)); }
std::string FrameWindow::Status() const { return FromQString(impl_->widget.statusBar()->currentMessage()); }

void FrameWindow::SetPreviewMode(bool on)
{
    previewMode_ = on;
    if (impl_->widget.menuWidget() != nullptr)
        impl_->widget.menuBar()->setVisible(!on);
    // The frame's accelerators rest while the preview has the keys.
    for (QAction* a : impl_->menuActions)
        a->setEnabled(!on);
    if (impl_->toolBar)
        impl_->toolBar->setVisible(on);
}

void FrameWindow::SetPane(PreviewWindow* pane)
{
    QWidget* now = pane ? detail::PaneAccess::Widget(*pane) : nullptr;
    if (impl_->pane == now)
        return;
    if (impl_->pane) {
        QWidget* old = impl_->widget.takeCentralWidget();
        if (old) {
            old->hide();
            old->setParent(nullptr);
        }
    }
    impl_->pane = now;
    if (now) {
        impl_->widget.setCentralWidget(now);
        now->show();
        now->setFocus(Qt::OtherFocusReason);
    }
}

void FrameWindow::Show(int width, int height)
{
    impl_->widget.resize(width, height);
    impl_->widget.show();
    impl_->widget.activateWindow();
}

void FrameWindow::Hide() { impl_->widget.hide(); }
bool FrameWindow::IsVisible() const { return impl_->widget.isVisible(); }
void FrameWindow::Maximise() { impl_->widget.showMaximized(); }
void FrameWindow::Minimise() { impl_->widget.showMinimized(); }
void FrameWindow::Restore() { impl_->widget.showNormal(); }
bool FrameWindow::IsMaximised() const { return impl_->widget.isMaximized(); }
bool FrameWindow::IsMinimised() const { return impl_->widget.isMinimized(); }

Bounds FrameWindow::RestoredRect() const
{
    const QRect r = impl_->widget.normalGeometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void FrameWindow::Activate()
{
    impl_->widget.raise();
    impl_->widget.activateWindow();
}

bool FrameWindow::IsActive() const { return impl_->widget.isActiveWindow(); }

std::string FrameWindow::LastActivatingTitle() const
{
    return impl_->widget.lastActivating ? FromQString(impl_->widget.lastActivating->windowTitle()) : std::string();
}

void FrameWindow::SendKey(int qtKey, const std::string& text, unsigned qtModifiers)
{
    QWidget* to = QApplication::focusWidget();
    if (to == nullptr || to->window() != &impl_->widget)
        to = &impl_->widget;
    const QString t = ToQString(text);
    const auto mods = Qt::KeyboardModifiers::fromInt(static_cast<int>(qtModifiers));
    // As a typed key: the window's enabled accelerators see it first and
    // take it when it is theirs.
    if (qt_sendShortcutOverrideEvent(to, 0, qtKey, mods, t, false, 1))
        return;
    detail::SendKeyPress(*to, qtKey, text, qtModifiers);
}

void FrameWindow::Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
}

bool ActivateLastPlainWindow()
{
    QWidget* chosen = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isWindow() || !w->isEnabled() || !w->isVisible())
            continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
            continue;
        // A sizing border: the window can change its size.
        if (w->minimumSize() != w->maximumSize())
            continue;
        if (w->windowTitle().left(28).isEmpty())
            continue;
        chosen = w;
    }
    if (chosen == nullptr)
        return false;
    chosen->raise();
    chosen->activateWindow();
    return true;
}

std::string ActiveWindowTitle()
{
    QWidget* w = QApplication::activeWindow();
    return w ? FromQString(w->windowTitle()) : std::string();
}

}  // namespace ui
