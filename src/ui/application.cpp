#include "ui/application.h"

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>

namespace ui {

namespace detail {

namespace {

// Delivery depth of the application's thread and the innermost active counter.
// Only the application's thread touches them.
int g_depth = 0;
DispatchCounter* g_counter = nullptr;
KeyHook g_keyHook = nullptr;

bool IsKeyEvent(const QEvent* event)
{
    return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
}

}  // namespace

// The application object of our programs: a QApplication that sees every event
// it delivers, so that the message pump can count what it dispatched.
class CountingApplication : public QApplication {
public:
    CountingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);

        DispatchCounter* counter = g_counter;
        const bool top = counter != nullptr && g_depth == counter->baseDepth_;
        if (top) {
            ++counter->count_;
            // A quit request that the pump dispatches ends nothing: the wait that
            // pumps goes on, and later modal loops must still run.
            if (event->type() == QEvent::Quit && receiver == this)
                return true;
        }
        ++g_depth;
        struct Leave {
            ~Leave() { --g_depth; }
        } leave;
        if (g_keyHook != nullptr && receiver->isWidgetType() && IsKeyEvent(event) && g_keyHook(receiver, event))
            return true;
        return QApplication::notify(receiver, event);
    }
};

KeyHook SetKeyHook(KeyHook hook)
{
    KeyHook previous = g_keyHook;
    g_keyHook = hook;
    return previous;
}

DispatchCounter::DispatchCounter() : outer_(g_counter), baseDepth_(g_depth) { g_counter = this; }

DispatchCounter::~DispatchCounter() { g_counter = outer_; }

long DispatchCounter::Count() const
{
    if (dynamic_cast<CountingApplication*>(QCoreApplication::instance()) == nullptr)
        return -1;
    return count_;
}

}  // namespace detail

Application::Application(int& argc, char** argv) : app_(std::make_unique<detail::CountingApplication>(argc, argv)) {}

Application::~Application() = default;

QApplication& Application::qt() { return *app_; }

bool HasApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

bool OnApplicationThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace ui

namespace ui {

void RedrawAllWindows()
{
    if (!QApplication::instance())
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->repaint();
}

}  // namespace ui
