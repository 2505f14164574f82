/*
 * Carries short messages between processes of the same user over a Unix stream socket at a host
 * path. LocalListener binds the path with owner-only rights, and TakeMessages drains the
 * connections already waiting without blocking, counting those from the same effective user whose
 * first bytes equal a prefix. LocalSend connects to such a path and writes its bytes under a time
 * limit. The listener keeps the socket file's inode so that Close removes only the file it made.
 */
#include "platform/network/localsocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/error.h"

namespace {

// The memset supplies the terminating zero, so a path as long as sun_path is refused, as is an
// empty one.
bool MakeAddress(const std::string& hostPath, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (hostPath.empty() || hostPath.size() >= sizeof addr.sun_path) {
        platform::SetLastError(platform::kErrFilenameExcedRange);
        return false;
    }
    std::memcpy(addr.sun_path, hostPath.data(), hostPath.size());
    return true;
}

// Waits up to the deadline for the descriptor to be ready for `events`.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    // The time left is recomputed on each pass, so an interrupted poll does not stretch the wait;
    // past the deadline poll runs with 0 and only reports what is already ready.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

// SO_PEERCRED gives the credentials of the connecting process; only its user id is compared, with
// this process's effective one.
bool SameUser(int fd)
{
    ucred peer{};
    socklen_t len = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid();
}

}  // namespace

platform::LocalListener::~LocalListener() { Close(); }

bool platform::LocalListener::Listen(const std::string& hostPath)
{
    Close();
    sockaddr_un addr;
    if (!MakeAddress(hostPath, addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    struct stat st;
    // bind fails when anything already exists at the path, so a leftover file from an earlier run
    // is removed; a directory is left and bind then fails.
    if (::lstat(hostPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(hostPath.c_str());
    // Only the owner may connect: the socket file is made without rights for
    // anybody else.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(hostPath.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0 ||
        ::lstat(hostPath.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = hostPath;
    inode_ = st.st_ino;
    return true;
}

void platform::LocalListener::Close()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    struct stat st;
    // The inode check leaves alone a socket another listener has since bound at the same path.
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_)
        ::unlink(path_.c_str());
    path_.clear();
}

int platform::LocalListener::TakeMessages(std::string_view prefix, int timeoutMs)
{
    int count = 0;
    while (fd_ >= 0) {
        // The listening socket is non-blocking, so once the queue is empty accept fails with
        // EAGAIN and the loop ends instead of waiting.
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;  // nobody waits any more
        }
        if (SameUser(peer)) {
            // Each connection gets its own full timeoutMs to deliver the prefix; with an empty
            // prefix every same-user connection counts.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            std::string got;
            while (got.size() < prefix.size() && WaitFor(peer, POLLIN, deadline)) {
                char buf[64];
                const ssize_t n = ::read(peer, buf, sizeof buf);
                // End of data or a real error stops reading; an interruption or EAGAIN from the
                // non-blocking peer just waits again.
                if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN)))
                    break;
                if (n > 0)
                    got.append(buf, static_cast<size_t>(n));
            }
            if (got.size() >= prefix.size() && std::string_view(got).substr(0, prefix.size()) == prefix)
                ++count;
        }
        ::close(peer);
    }
    return count;
}

bool platform::LocalSend(const std::string& hostPath, std::string_view bytes, int timeoutMs)
{
    sockaddr_un addr;
    if (!MakeAddress(hostPath, addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // The limit holds for the connect (a listener whose queue is full) and for
    // each send.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Example: timeoutMs 2500 gives a limit of 2 s and 500000 µs.
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
              ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    for (size_t sent = 0; ok && sent < bytes.size();) {
        // send may take only part of the bytes, so it repeats from the offset reached;
        // MSG_NOSIGNAL turns a vanished listener into EPIPE instead of SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            ok = false;
    }
    // errno is read before close, which could overwrite it.
    if (!ok)
        SetLastErrorFromErrno();
    ::close(fd);
    return ok;
}
