#include "ui/app/message_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <atomic>

#include "ui/app/application.h"

namespace ui {

bool QtMessagePump::Pump(uint8_t* dispatched)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return true;
    if (!OnApplicationThread())
        return false;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread());
    if (dispatcher == nullptr)
        return false;

    // Each round delivers what was waiting when it began (events posted meanwhile
    // wait for the next round); the bounds are checked between rounds. With an
    // application object that is not ours the events cannot be counted, and a round
    // that did something counts as one.
    detail::DispatchCounter counter;
    const QDeadlineTimer deadline(maxMilliseconds_);
    long total = 0;
    for (;;) {
        const bool any = dispatcher->processEvents(QEventLoop::AllEvents);
        const long counted = counter.Count();
        const long now = counted >= 0 ? counted : total + (any ? 1 : 0);
        const bool progressed = now > total;
        total = now;
        if (!progressed || total >= maxEvents_ || deadline.hasExpired())
            break;
    }
    if (total > 0 && dispatched != nullptr)
        *dispatched = 1;
    return true;
}

namespace {

std::atomic<MessagePump*> g_installed{nullptr};

}  // namespace

MessagePump* SetMessagePump(MessagePump* pump) { return g_installed.exchange(pump); }

bool PumpMessages(uint8_t* dispatched)
{
    if (MessagePump* installed = g_installed.load())
        return installed->Pump(dispatched);
    static QtMessagePump qt;
    return qt.Pump(dispatched);
}

}  // namespace ui
