#include "ui/app/wait_cursor.h"

#include <QApplication>
#include <QChildEvent>
#include <QCursor>
#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

#include "ui/app/application.h"

namespace ui {

namespace {

// Whether the override cursor on Qt's stack is ours.
bool g_shown = false;

constexpr const char* kOwnCursorProperty = "kvWaitCursorSet";
constexpr const char* kHadCursorProperty = "kvHadCursor";
constexpr const char* kOldCursorProperty = "kvOldCursor";
constexpr const char* kFilterName = "kvWaitCursorFilter";

// Each time the mouse enters or moves over the window or one of its controls,
// that widget takes the wait cursor while it is shown and gives it back once it
// is hidden. Controls added later are watched as well.
class WaitCursorFilter : public QObject {
public:
    explicit WaitCursorFilter(QObject* parent) : QObject(parent) { setObjectName(kFilterName); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::MouseMove:
            case QEvent::HoverMove:
            case QEvent::HoverEnter:
                if (auto* w = qobject_cast<QWidget*>(watched))
                    Apply(w);
                break;
            case QEvent::ChildAdded:
                if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                    Watch(static_cast<QWidget*>(child));
                break;
            default:
                break;
        }
        return false;
    }

    void Watch(QWidget* w)
    {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

private:
    void Apply(QWidget* w)
    {
        const bool busy = g_shown;
        const bool ours = w->property(kOwnCursorProperty).toBool();
        if (busy && !ours) {
            w->setProperty(kOwnCursorProperty, QVariant(true));
            w->setProperty(kHadCursorProperty, QVariant(w->testAttribute(Qt::WA_SetCursor)));
            w->setProperty(kOldCursorProperty, QVariant::fromValue(w->cursor()));
            w->setCursor(Qt::WaitCursor);
        } else if (busy) {
            if (w->cursor().shape() != Qt::WaitCursor)
                w->setCursor(Qt::WaitCursor);
        } else if (ours) {
            w->setProperty(kOwnCursorProperty, QVariant(false));
            if (w->property(kHadCursorProperty).toBool())
                w->setCursor(w->property(kOldCursorProperty).value<QCursor>());
            else
                w->unsetCursor();
        }
    }
};

}  // namespace

void ShowWaitCursor()
{
    if (!HasApplication() || !OnApplicationThread())
        return;
    if (g_shown) {
        QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
        return;
    }
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    g_shown = true;
}

void HideWaitCursor()
{
    if (!g_shown || !HasApplication() || !OnApplicationThread())
        return;
    QApplication::restoreOverrideCursor();
    g_shown = false;
}

bool WaitCursorShown() { return g_shown; }

void FollowWaitCursor(QWidget* window)
{
    // One filter per window; it is a child of the window and goes with it.
    if (window->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly))
        return;
    auto* filter = new WaitCursorFilter(window);
    filter->Watch(window);
}

}  // namespace ui
