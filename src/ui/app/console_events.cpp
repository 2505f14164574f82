#include "ui/app/console_events.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include "platform/processes/console.h"
#include "ui/app/application.h"

namespace ui {

namespace {

ConsoleEventHandler g_handler = nullptr;
// Owned by the application object, so it goes with it.
QPointer<QSocketNotifier> g_notifier;

void OnReadable()
{
    if (g_handler != nullptr) {
        g_handler();
        return;
    }
    // Nobody takes the events: leave them noted, but stop the descriptor from
    // waking every loop pass until a handler comes.
    if (g_notifier)
        g_notifier->setEnabled(false);
}

}  // namespace

ConsoleEventHandler SetConsoleEventHandler(ConsoleEventHandler handler)
{
    ConsoleEventHandler before = g_handler;
    g_handler = handler;
    detail::StartConsoleEventWatch();
    return before;
}

namespace detail {

void StartConsoleEventWatch()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !OnApplicationThread())
        return;
    const int fd = platform::ConsoleEventDescriptor();
    if (g_notifier) {
        if (g_handler != nullptr)
            g_notifier->setEnabled(true);
        return;
    }
    if (fd < 0 || g_handler == nullptr)
        return;
    g_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(g_notifier.data(), &QSocketNotifier::activated, app, [] { OnReadable(); });
    g_notifier->setEnabled(true);
}

}  // namespace detail

}  // namespace ui
