// A signal between two instances of a program of one user: the running one
// listens at a socket path (in the user's own lock folder) and comes to the
// front when another instance asks it to. The request is served while the
// listener's thread pumps window messages.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {

class RaiseListener {
public:
    RaiseListener();
    ~RaiseListener();
    RaiseListener(const RaiseListener&) = delete;
    RaiseListener& operator=(const RaiseListener&) = delete;

    // Listens at the host path (a stale socket left there by an ended process is
    // replaced: the caller holds the lock that the path belongs to). False without
    // an application object or when the socket cannot be made.
    bool Listen(const std::string& hostPath, std::function<void()> onRaise);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Asks the instance listening at the host path to come to the front; false when
// none answers within the time limit.
bool RequestRaise(const std::string& hostPath, int timeoutMs);

}  // namespace ui
