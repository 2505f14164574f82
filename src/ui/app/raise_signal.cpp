/*
 * Lets one instance ask another to come to the front. The listener watches the local socket's
 * descriptor with a QSocketNotifier; each time it becomes readable, the platform listener takes
 * the pending raise messages, and the callback runs once per message taken. RequestRaise only
 * sends the request line to that socket.
 */
#include "ui/app/raise_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/network/localsocket.h"

namespace ui {
namespace {
constexpr char kRequest[] = "raise\n";
// How long a connected peer may take to send its request.
constexpr int kRequestWaitMs = 200;
}  // namespace

struct RaiseListener::Impl {
    platform::LocalListener listener;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> onRaise;
};

RaiseListener::RaiseListener() = default;

RaiseListener::~RaiseListener() = default;

bool RaiseListener::Listen(const std::string& hostPath, std::function<void()> onRaise)
{
    if (!QCoreApplication::instance())
        return false;
    auto impl = std::make_unique<Impl>();
    if (!impl->listener.Listen(hostPath))
        return false;
    impl->onRaise = std::move(onRaise);
    impl->notifier = std::make_unique<QSocketNotifier>(impl->listener.Descriptor(), QSocketNotifier::Read);
    // The lambda captures the raw Impl pointer. The notifier belongs to that same Impl, so the
    // connection and the pointer go away together when the listener is destroyed.
    Impl* self = impl.get();
    QObject::connect(self->notifier.get(), &QSocketNotifier::activated, [self] {
        for (int n = self->listener.TakeMessages("raise", kRequestWaitMs); n > 0; --n)
            if (self->onRaise)
                self->onRaise();
    });
    impl_ = std::move(impl);
    return true;
}

bool RequestRaise(const std::string& hostPath, int timeoutMs)
{
    return platform::LocalSend(hostPath, std::string_view(kRequest, sizeof kRequest - 1), timeoutMs);
}

}  // namespace ui
