#include "ui/app/application.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QThread>
#include <QWidget>

#include "platform/settings.h"
#include "ui/app/console_events.h"

namespace ui {

namespace detail {

namespace {

// Delivery depth of the application's thread and the innermost active counter.
// Only the application's thread touches them.
int g_depth = 0;
DispatchCounter* g_counter = nullptr;
KeyHook g_keyHook = nullptr;

// The events the key hook sees: keys, and the mouse wheel, which reaches the
// dialogs before the control as the keys do.
bool IsKeyEvent(const QEvent* event)
{
    return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease || event->type() == QEvent::Wheel;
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

namespace {

QtMessageHandler g_qtHandlerBefore = nullptr;
bool g_offscreen = false;

// Qt's own messages go to the handler before this one, except the offscreen
// platform's notes that it cannot do what a screen can ("This plugin does not
// support raise()" and its kin): that platform runs without a person, and
// nothing is missing there.
void QtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_offscreen && type == QtWarningMsg && message.contains(QLatin1String("does not support")))
        return;
    if (g_qtHandlerBefore != nullptr)
        g_qtHandlerBefore(type, context, message);
}

// Before the window system starts: its runtime folder, and the filter of its
// messages (which looks at the platform once it is known).
int& PrepareWindowSystem(int& argc)
{
    platform::SetUpRuntimeFolder();
    static bool installed = false;
    if (!installed) {
        installed = true;
        g_qtHandlerBefore = qInstallMessageHandler(QtMessages);
    }
    return argc;
}

}  // namespace

Application::Application(int& argc, char** argv)
    : app_(std::make_unique<detail::CountingApplication>(PrepareWindowSystem(argc), argv))
{
    g_offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    detail::StartConsoleEventWatch();
}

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

bool SetApplicationIcon(int width, int height, const uint32_t* pixels)
{
    if (!HasApplication() || width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                      QImage::Format_ARGB32);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(view.copy())));
    return true;
}

}  // namespace ui

void ui::SetApplicationName(std::string_view name)
{
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    QCoreApplication::setApplicationName(text);
    QGuiApplication::setDesktopFileName(text);
}
