// The wait cursor over a dialog's window and its controls (see
// Dialog::SetWaitCursorWhile).
#include <QChildEvent>
#include <QCursor>
#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

#include <utility>

#include "ui/dialog/dialog_internal.h"

namespace ui {

namespace {

constexpr const char* kOwnCursorProperty = "kvWaitCursorSet";
constexpr const char* kHadCursorProperty = "kvHadCursor";
constexpr const char* kOldCursorProperty = "kvOldCursor";
constexpr const char* kFilterName = "kvWaitCursorFilter";

// Each time the mouse enters or moves over the window or one of its controls,
// that widget takes the wait cursor while `busy` answers true and gives it back
// once it answers false. Controls added later are watched as well.
class WaitCursorFilter : public QObject {
public:
    WaitCursorFilter(QObject* parent, std::function<bool()> busy) : QObject(parent), busy_(std::move(busy))
    {
        setObjectName(kFilterName);
    }

    void SetBusy(std::function<bool()> busy) { busy_ = std::move(busy); }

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
        const bool busy = busy_ && busy_();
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

    std::function<bool()> busy_;
};

}  // namespace

void AttachWaitCursor(QWidget* window, std::function<bool()> busy)
{
    // One filter per window; it is a child of the window and goes with it.
    if (QObject* found = window->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly)) {
        static_cast<WaitCursorFilter*>(found)->SetBusy(std::move(busy));
        return;
    }
    auto* filter = new WaitCursorFilter(window, std::move(busy));
    filter->Watch(window);
}

}  // namespace ui
