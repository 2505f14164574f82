// The life of a dialog window: built from its description, run modal or
// modeless, its handlers called through one door, commands sent and posted, and
// the window destroyed (deferred while one of its own handlers runs).
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "ui/app/application.h"
#include "ui/app/text.h"
#include "ui/app/wait_cursor.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/paint/toolkit_convert.h"

namespace ui {

QEvent::Type CommandEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type DeleteEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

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
    if ((e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate) && isWindow() &&
        owner != nullptr && owner->IsWindow()) {
        const bool handled = QDialog::event(e);
        DialogDispatch::Activate(owner, e->type() == QEvent::WindowActivate);
        return handled;
    }
    if ((e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) && acceptDrops()) {
        auto* drag = static_cast<QDragMoveEvent*>(e);
        if (drag->mimeData() != nullptr && drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            return true;
        }
    }
    if (e->type() == QEvent::Drop && acceptDrops()) {
        auto* drop = static_cast<QDropEvent*>(e);
        std::vector<std::string> paths;
        if (drop->mimeData() != nullptr)
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    paths.push_back(FromQString(QDir::toNativeSeparators(url.toLocalFile())));
        drop->acceptProposedAction();
        if (!paths.empty() && owner != nullptr && owner->IsWindow())
            DialogDispatch::DropFiles(owner, paths);
        return true;
    }
    return QDialog::event(e);
}

void DialogWidget::reject()
{
    if (owner != nullptr)
        owner->SendCommand(IDCANCEL, BN_CLICKED);
}

void DialogWidget::closeEvent(QCloseEvent* e)
{
    e->ignore();
    if (owner != nullptr)
        owner->SendCommand(IDCANCEL, BN_CLICKED);
}

namespace {

// The font of a dialog built from `d` over the font it would have without one
// of its own (the application's, or the parent's): the face through the face
// mapping, the size at the screen's 96 dpi; what the description leaves out
// stays that font's.
QFont DescriptionFont(const DialogTemplate& d, const QFont& inherited)
{
    if (d.fontFace.empty() && d.fontPoints <= 0)
        return inherited;
    Font logical;
    logical.face = d.fontFace;
    logical.height = d.fontPoints > 0 ? FontHeightForPoints(d.fontPoints) : 0;
    QFont font = ToQFont(logical);
    font.setStyleStrategy(QFont::PreferDefault);
    if (d.fontFace.empty())
        font.setFamily(inherited.family());
    if (d.fontPoints <= 0)
        font.setPointSizeF(inherited.pointSizeF());
    return font;
}

// The base units of a font: the average width of the 52 letters, rounded, and
// the font's height.
DialogBaseUnits BaseUnitsOfFont(const QFont& font)
{
    const QFontMetrics metrics(font);
    QString letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += QChar(c);
    for (char c = 'a'; c <= 'z'; ++c)
        letters += QChar(c);
    DialogBaseUnits units;
    units.x = std::max(1, (metrics.horizontalAdvance(letters) + 26) / 52);
    units.y = std::max(1, metrics.height());
    return units;
}

}  // namespace

DialogBaseUnits DialogBaseUnitsOf(const DialogTemplate& description)
{
    if (!HasApplication())
        return {};
    return BaseUnitsOfFont(DescriptionFont(description, QApplication::font("QDialog")));
}

// ---------------------------------------------------------------- Dialog

Dialog::Dialog(int templateId) : impl_(std::make_unique<Impl>())
{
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

Dialog::~Dialog() { DestroyWindow(); }

const DialogTemplate& Dialog::Description() const { return impl_->description; }

DialogBaseUnits Dialog::BaseUnits() const
{
    return IsWindow() ? impl_->baseUnits : DialogBaseUnitsOf(impl_->description);
}

bool Dialog::SetDescription(DialogTemplate description)
{
    if (IsWindow())
        return false;
    impl_->description = std::move(description);
    return true;
}
Dialog* Dialog::Parent() const { return impl_->parent; }
bool Dialog::IsWindow() const { return !impl_->widget.isNull() && impl_->widget->owner == this; }
bool Dialog::IsModal() const { return IsWindow() && impl_->modal; }
int Dialog::EndCode() const { return impl_->endCode; }
QWidget* Dialog::Widget() const { return IsWindow() ? impl_->widget.data() : nullptr; }

void Dialog::FollowWaitCursor(bool follow)
{
    impl_->followWaitCursor = follow;
    if (IsWindow() && follow)
        ui::FollowWaitCursor(impl_->widget);
}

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
    if (!d.fontFace.empty() || d.fontPoints > 0)
        w->setFont(DescriptionFont(d, w->font()));
    // The controls are placed in the units of the font the window shows.
    impl_->baseUnits = BaseUnitsOfFont(w->font());
    const DialogBaseUnits& units = impl_->baseUnits;
    w->setFixedSize(DialogUnitsToPixelsX(d.cx, units), DialogUnitsToPixelsY(d.cy, units));
    // A dialog keeps its size: its window offers title and close, no maximise.
    if (!child)
        w->setWindowFlags((w->windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)) |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    QPoint origin(DialogUnitsToPixelsX(d.x, units), DialogUnitsToPixelsY(d.y, units));
    if (!child && parent != nullptr)
        origin += parent->Widget()->mapToGlobal(QPoint(0, 0));
    w->move(origin);
    if (modal)
        w->setWindowModality(Qt::ApplicationModal);

    impl_->widget = w;
    impl_->parent = parent;
    impl_->modal = modal;
    impl_->ended = false;
    impl_->controls.clear();
    impl_->standIns.clear();
    if (parent != nullptr)
        parent->impl_->owned.push_back(this);

    // Radio groups follow the description's group marks: a group runs from a
    // control with WS_GROUP to the next one, whatever the ids.
    int group = 1;
    bool first = true;
    for (const ControlTemplate& t : d.controls) {
        if ((t.style & WS_GROUP) && !first)
            ++group;
        first = false;
        impl_->controls.push_back(ControlFactory::Make(this, t, w));
        ControlFactory::SetGroup(*impl_->controls.back(), group);
    }
    for (auto& control : impl_->controls)
        ControlFactory::Wire(*control);
    ConnectLabelBuddies(impl_->controls);
    if (impl_->hasBackground)
        SetBackgroundColor(impl_->background);
    if (impl_->followWaitCursor)
        ui::FollowWaitCursor(w);
    if (!child && (d.style & DS_CENTER))
        CenterWindow(parent);
    return true;
}

namespace {

void FocusFirstTabStop(const std::vector<std::unique_ptr<Control>>& controls)
{
    for (const auto& c : controls) {
        if ((c->Style() & WS_TABSTOP) && c->TakesFocus() && c->IsEnabled() && c->IsVisible()) {
            c->SetFocus();
            return;
        }
    }
}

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

int Dialog::DoModal(Dialog* parent)
{
    if (!Build(parent, true))
        return -1;
    impl_->endCode = 0;
    const bool focusFirst = DialogDispatch::InitDialog(this);
    if (IsWindow() && !impl_->ended)
        RecordDialogTexts(*this);
    if (IsWindow() && !impl_->ended) {
        if (focusFirst)
            FocusFirstTabStop(impl_->controls);
        ShowAndActivate(impl_->widget);
        QEventLoop loop;
        impl_->loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        impl_->loop = nullptr;
    }
    const int code = impl_->endCode;
    DestroyWindow();
    return code;
}

bool Dialog::Create(Dialog* parent)
{
    if (!Build(parent, false))
        return false;
    impl_->endCode = 0;
    const bool focusFirst = DialogDispatch::InitDialog(this);
    if (!IsWindow())
        return false;
    RecordDialogTexts(*this);
    if (focusFirst)
        FocusFirstTabStop(impl_->controls);
    if ((impl_->description.style & WS_VISIBLE) && !impl_->ended)
        ShowAndActivate(impl_->widget);
    return true;
}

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
    // An active window that goes hands the activation (and with it the focus it
    // had there) back to the window of its owner, as the window system does.
    QPointer<QWidget> ownerWindow;
    if (impl_->parent != nullptr && impl_->parent->IsWindow() && w->isWindow() && QApplication::activeWindow() == w)
        ownerWindow = impl_->parent->impl_->widget->window();
    w->owner = nullptr;
    impl_->widget.clear();
    impl_->standIns.clear();
    impl_->controls.clear();
    if (impl_->loop != nullptr)
        impl_->loop->exit();
    if (impl_->parent != nullptr) {
        auto& siblings = impl_->parent->impl_->owned;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        impl_->parent = nullptr;
    }
    w->hide();
    if (!ownerWindow.isNull() && ownerWindow->isVisible())
        ownerWindow->activateWindow();
    // A window whose own handlers are running is deleted once they have returned.
    if (w->busy > 0)
        w->doomed = true;
    else
        delete w;
    return true;
}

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

intptr_t Dialog::SendCommand(int id, int code, intptr_t param)
{
    if (!IsWindow())
        return 0;
    return DialogDispatch::Command(this, Command{id, code, param});
}

bool Dialog::PostCommand(int id, int code, intptr_t param)
{
    if (!IsWindow())
        return false;
    QCoreApplication::postEvent(impl_->widget, new CommandEvent(Command{id, code, param}));
    return true;
}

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

}  // namespace ui
