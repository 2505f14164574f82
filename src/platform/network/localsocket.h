// Local stream sockets for short messages between processes of one user: a
// listener at a host path that only its owner may reach, and a sender. Peers of
// another user are turned away.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class LocalListener {
public:
    LocalListener() = default;
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // Listens at the host path. Whatever is left at the path (the socket of an
    // ended process) is replaced: the caller owns the path. False with the last
    // error set when the socket cannot be made.
    bool Listen(const std::string& hostPath);
    // Stops listening and removes the socket file when it is still this one's.
    void Close();
    bool IsListening() const { return fd_ >= 0; }

    // The listening descriptor, readable while a peer waits; for the window
    // layer's event loop only.
    int Descriptor() const { return fd_; }

    // Takes the waiting peers without blocking on the next one; returns how many
    // of this user sent a message that starts with `prefix` within `timeoutMs`.
    int TakeMessages(std::string_view prefix, int timeoutMs);

private:
    int fd_ = -1;
    std::string path_;
    unsigned long long inode_ = 0;  // the socket file this listener made
};

// Sends the bytes to the listener at the host path; false when none takes them
// within the time limit.
bool LocalSend(const std::string& hostPath, std::string_view bytes, int timeoutMs);

}  // namespace platform
