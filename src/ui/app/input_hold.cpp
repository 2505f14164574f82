/*
 * Counts InputHold objects per thread. On the application thread's outermost hold it installs one
 * application-wide event filter, which swallows user input for the top-level windows open at that
 * moment. The last hold's destructor removes the filter and forgets the windows, while inner holds
 * only move the counter.
 */
#include "ui/app/input_hold.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "ui/app/application.h"

namespace ui {

namespace {

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
    }
}

// Drops user input aimed at the windows that were open when the hold began.
class HoldFilter : public QObject {
public:
    void Take()
    {
        held_.clear();
        for (QWidget* w : QApplication::topLevelWidgets())
            held_.emplace_back(w);
    }
    void Release() { held_.clear(); }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!IsUserInput(event->type()) || !receiver->isWidgetType())
            return false;
        const QWidget* window = static_cast<QWidget*>(receiver)->window();
        // A window closed since Take leaves a null QPointer, which never equals a live receiver's
        // window, so closed windows cause no matches.
        for (const QPointer<QWidget>& w : held_) {
            if (w == window)
                return true;
        }
        return false;
    }

private:
    std::vector<QPointer<QWidget>> held_;
};

// Holds are counted per thread; only the application thread's take windows.
thread_local int t_depth = 0;
HoldFilter* g_filter = nullptr;  // installed while the application thread's outermost hold lives

}  // namespace

InputHold::InputHold()
{
    // The count rises even when nothing is installed below, so InputHeld still reports holds made
    // off the application thread or without a QApplication.
    if (t_depth++ > 0)
        return;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || !OnApplicationThread())
        return;
    static HoldFilter filter;
    filter.Take();
    qApp->installEventFilter(&filter);
    g_filter = &filter;
}

InputHold::~InputHold()
{
    // Only the application thread removes the filter; another thread's last hold finds g_filter
    // set but returns at the thread check.
    if (--t_depth > 0 || g_filter == nullptr || !OnApplicationThread())
        return;
    qApp->removeEventFilter(g_filter);
    g_filter->Release();
    g_filter = nullptr;
}

bool InputHeld() { return t_depth > 0; }

}  // namespace ui
