/*
 * Lets one process ask another to come to the front over a local socket. Listen starts a per-user
 * server at a path and runs the callback whenever a connected peer sends data beginning with
 * "raise"; RequestRaise connects to that path, writes the request and disconnects. Listen needs a
 * Qt application object to exist and replaces any earlier listener of the same object.
 */
#include "ui/raise_signal.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

namespace ui {
namespace {
constexpr char kRequest[] = "raise\n";
}  // namespace

struct RaiseListener::Impl {
    QLocalServer server;
    std::function<void()> onRaise;
};

RaiseListener::RaiseListener() = default;

RaiseListener::~RaiseListener()
{
    if (impl_)
        impl_->server.close();
}

bool RaiseListener::Listen(const std::string& hostPath, std::function<void()> onRaise)
{
    if (!QCoreApplication::instance())
        return false;
    impl_ = std::make_unique<Impl>();
    impl_->onRaise = std::move(onRaise);
    const QString path = QString::fromStdString(hostPath);
    // Removing a server left at the path lets listen succeed where an earlier process did not
    // clean up.
    QLocalServer::removeServer(path);
    impl_->server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!impl_->server.listen(path)) {
        impl_.reset();
        return false;
    }
    // The lambdas hold the raw Impl pointer, valid while impl_ keeps it.
    Impl* impl = impl_.get();
    QObject::connect(&impl->server, &QLocalServer::newConnection, [impl] {
        while (QLocalSocket* peer = impl->server.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, [impl, peer] {
                // Whatever has arrived on the first readyRead decides the request, and the peer is
                // then disconnected; its disconnected signal schedules its deletion.
                if (peer->readAll().startsWith("raise") && impl->onRaise)
                    impl->onRaise();
                peer->disconnectFromServer();
            });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}

bool RequestRaise(const std::string& hostPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(hostPath));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // sizeof minus one leaves out the array's terminating zero.
    socket.write(kRequest, sizeof kRequest - 1);
    // The result is whether the request was written before the timeout, not whether the listener
    // acted on it.
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}

}  // namespace ui
