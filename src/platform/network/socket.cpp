/*
 * Maps small integer handles onto POSIX socket descriptors through one process-wide handle table,
 * and turns errno and resolver failures into Windows socket codes in the thread's last error. Each
 * public call first looks its handle up through FdOf or LookupSocket, so an unknown handle fails
 * with kWsaEnotsock before any system call. SocketConnectByName resolves the name, tries each
 * address on a fresh non-blocking descriptor under one shared deadline, and then moves the winning
 * descriptor into the handle's entry. SocketOverlappedSend moves its rest only through SocketSend
 * and SocketWait, so the shutdown flag, the fault check and a closed handle apply to it as they do
 * to a plain send.
 */
#include "platform/network/socket.h"

#include "platform/error.h"
#include "platform/handle_table.h"
#include "platform/network/socketfault_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// --- Handle table ---------------------------------------------------------------

struct SocketEntry {
    // The descriptor the entry owns. SocketClose closes it, and SocketConnectByName may swap it
    // for the descriptor of a new connection.
    int fd = -1;
    // SocketSend refuses with kWsaEshutdown while this is set; a successful SocketConnectByName
    // clears it again.
    bool sendShut = false;  // SocketShutdown for sending was called
};

using SocketTable = HandleTable<Socket, SocketEntry>;

// A function-local static, so the table is built on its first use from any thread and is shared by
// every socket of the process.
SocketTable& Table()
{
    // Handles count up and are never handed out twice.
    static SocketTable table({1, 1, INT32_MAX, false});
    return table;
}

// The count of SocketStartup calls not yet ended by SocketCleanup.
struct Startups {
    // Guards count, because SocketStartup and SocketCleanup may be called from different threads.
    std::mutex mutex;
    int count = 0;
};

Startups& StartupCount()
{
    static Startups startups;
    return startups;
}

Socket AddEntry(int fd)
{
    // When the table refuses the entry, the descriptor is closed here, so a caller that gets
    // kInvalidSocket has nothing left to close.
    if (auto s = Table().Add(SocketEntry{fd, false}))
        return *s;
    // Handles are used up; a process does not get here in practice.
    ::close(fd);
    SetLastError(kWsaEmfile);
    return kInvalidSocket;
}

// The entry of a handle (copied), or false with 10038.
bool LookupSocket(Socket s, SocketEntry& out)
{
    // The entry is copied out, so the caller keeps the fd value even when another thread closes
    // the handle afterwards.
    if (auto e = Table().Find(s)) {
        out = *e;
        return true;
    }
    SetLastError(kWsaEnotsock);
    return false;
}

// Gives -1 for an unknown handle with the last error already set; callers just test fd < 0 and
// return without setting another error.
int FdOf(Socket s)
{
    SocketEntry e;
    return LookupSocket(s, e) ? e.fd : -1;
}

// Always returns false, so failure paths can end with return SocketFailErrno(...).
bool SocketFailErrno(int err)
{
    SetLastError(SocketErrorFromErrno(err));
    return false;
}

// Reads errno when called, so it must run before anything else that may change errno.
bool SocketFailErrno() { return SocketFailErrno(errno); }

bool IsNonBlocking(int fd)
{
    // A failing fcntl counts as blocking.
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

bool SetFdNonBlocking(int fd, bool on)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // The second fcntl is skipped when the flag already has the wanted value; on false, errno is
    // the failing fcntl's.
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

int FamilyOf(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // AF_UNSPEC stands for a getsockname that failed.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return AF_UNSPEC;
    return addr.ss_family;
}

bool IsConnected(int fd)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // getpeername succeeds only on a socket that has a peer, so this tells whether a connection is
    // already up.
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
}

uint32_t ResolverError(int gai, int err)
{
    // Every not-found variant (NODATA and ADDRFAMILY only where the platform defines them) becomes
    // kWsaHostNotFound, EAI_SYSTEM uses the errno the caller captured, and any unlisted code
    // becomes kWsaNoRecovery.
    switch (gai) {
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return kWsaHostNotFound;
        case EAI_AGAIN:
            return kWsaTryAgain;
        case EAI_FAIL:
            return kWsaNoRecovery;
        case EAI_MEMORY:
            return kWsaEnobufs;
        case EAI_SERVICE:
            return kWsaEinval;
        case EAI_SYSTEM:
            return SocketErrorFromErrno(err);
        default:
            return kWsaNoRecovery;
    }
}

using Clock = std::chrono::steady_clock;

// Now plus a time span, saturating instead of overflowing for huge spans.
template <class Rep, class Period>
Clock::time_point DeadlineAfter(std::chrono::duration<Rep, Period> span)
{
    const Clock::time_point now = Clock::now();
    // A zero or negative span yields now, so a limit of 0 ms means the deadline has already
    // passed.
    if (span.count() <= 0)
        return now;
    // Comparing the span with the room left before the clock's maximum avoids computing now + span
    // where it would overflow; a span of years therefore gives time_point::max().
    const auto room = Clock::time_point::max() - now;
    if (span >= std::chrono::duration_cast<std::chrono::duration<Rep, Period>>(room))
        return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(span);
}

// Milliseconds left until `deadline`, at least 0, for poll.
int RemainingMs(Clock::time_point deadline)
{
    // Rounding up keeps poll from waking just before the deadline and spinning: 1.2 ms left
    // becomes 2. The result is clamped to INT_MAX because poll takes an int.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits for `events` on fd until the deadline (no deadline: forever). Returns the
// poll result mask, 0 on time-out, -1 with errno on failure.
int PollUntil(int fd, short events, bool hasDeadline, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        int ms = hasDeadline ? RemainingMs(deadline) : -1;
        int r = ::poll(&p, 1, ms);
        if (r > 0)
            return p.revents;
        if (r == 0) {
            // A 0 from poll while time is still left, due to rounding, polls again with the time
            // recomputed.
            if (!hasDeadline || Clock::now() >= deadline)
                return 0;
            continue;  // woke a little early
        }
        // EINTR retries with the remaining time computed afresh, so signals do not stretch the
        // wait.
        if (errno != EINTR)
            return -1;
    }
}

// One connect attempt of a fresh non-blocking fd to one address. Returns 0, or
// the errno of the failure (ETIMEDOUT when the deadline passed).
int ConnectOne(int fd, const addrinfo* ai, Clock::time_point deadline)
{
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
        return 0;
    // On a non-blocking socket, connect reports EINPROGRESS and finishes in the background; an
    // interrupted connect also carries on, so both go on to wait for writability.
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    int r = PollUntil(fd, POLLOUT, true, deadline);
    if (r < 0)
        return errno;
    if (r == 0)
        return ETIMEDOUT;
    // Once the socket is writable, SO_ERROR holds the outcome of the connect: 0 on success, or its
    // errno, such as ECONNREFUSED.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        return errno;
    return soError;
}

bool SetIntOption(Socket s, int level, int name, int value)
{
    int fd = FdOf(s);
    if (fd < 0)
        return false;
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0)
        return SocketFailErrno();
    return true;
}

}  // namespace

// --- Library start and end --------------------------------------------------------

uint32_t SocketStartup(uint16_t /*requestedVersion*/, SocketLibraryInfo* info)
{
    // The requested version is ignored; each start only adds to the count and always succeeds.
    Startups& t = StartupCount();
    {
        std::lock_guard lock(t.mutex);
        ++t.count;
    }
    if (info) {
        info->version = kSocketVersion;
        info->highVersion = kSocketVersion;
    }
    return kErrSuccess;
}

uint32_t SocketCleanup()
{
    Startups& t = StartupCount();
    std::lock_guard lock(t.mutex);
    // An end with no start left fails both as the return value and as the last error, and leaves
    // the count at 0.
    if (t.count <= 0) {
        SetLastError(kWsaNotInitialised);
        return kWsaNotInitialised;
    }
    --t.count;
    return kErrSuccess;
}

int SocketStartupCount()
{
    Startups& t = StartupCount();
    std::lock_guard lock(t.mutex);
    return t.count;
}

// --- Creating, connecting, closing --------------------------------------------------

Socket SocketCreate(SocketFamily family)
{
    // Every family other than IPv6 gets AF_INET; SOCK_CLOEXEC keeps the descriptor out of child
    // processes.
    int domain = family == SocketFamily::IPv6 ? AF_INET6 : AF_INET;
    int fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        SocketFailErrno();
        return kInvalidSocket;
    }
    return AddEntry(fd);
}

bool SocketClose(Socket s)
{
    // The handle is taken out of the table before its descriptor is closed, so no later lookup can
    // hand the descriptor out.
    const auto removed = Table().Remove(s);
    if (!removed) {
        SetLastError(kWsaEnotsock);
        return false;
    }
    const int fd = removed->fd;
    // The descriptor is released even when close reports an error.
    ::close(fd);
    return true;
}

bool SocketSetNonBlocking(Socket s, bool nonBlocking)
{
    int fd = FdOf(s);
    if (fd < 0)
        return false;
    if (!SetFdNonBlocking(fd, nonBlocking))
        return SocketFailErrno();
    return true;
}

bool SocketConnectByName(Socket s, std::string_view host, uint32_t port, std::chrono::milliseconds limit)
{
    int fd = FdOf(s);
    if (fd < 0)
        return false;
    // The port is checked before the connection state, so a bad port fails the same way on any
    // socket.
    if (port > 65535) {
        SetLastError(kWsaEinval);
        return false;
    }
    if (port == 0) {
        SetLastError(kWsaEaddrnotavail);
        return false;
    }
    if (IsConnected(fd)) {
        SetLastError(kWsaEisconn);
        return false;
    }
    // The deadline is set before resolving, so the time getaddrinfo takes counts against the
    // limit, though the resolver call itself is not cut short.
    const Clock::time_point deadline = DeadlineAfter(limit);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    std::string name(host);
    std::string service = std::to_string(port);
    int gai = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
    if (gai != 0) {
        SetLastError(ResolverError(gai, errno));
        return false;
    }

    // Each attempt runs non-blocking, so the caller's mode is saved here and restored on the
    // winning descriptor.
    const bool nonBlocking = IsNonBlocking(fd);
    // A list with no IPv4 or IPv6 entry tries nothing and so reports a refused connection.
    int lastErr = ECONNREFUSED;
    int connectedFd = -1;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
            continue;
        if (Clock::now() >= deadline) {
            lastErr = ETIMEDOUT;
            break;
        }
        // Each address gets a fresh system socket, so that an attempt given up
        // half-way leaves nothing behind on the handle's socket.
        int tryFd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
        // A socket that cannot be made skips only this address; its errno becomes the result if no
        // later address connects.
        if (tryFd < 0) {
            lastErr = errno;
            continue;
        }
        int err = ConnectOne(tryFd, ai, deadline);
        if (err == 0) {
            connectedFd = tryFd;
            break;
        }
        ::close(tryFd);
        lastErr = err;
        // A time-out ends the loop, because the remaining addresses would share the same expired
        // deadline.
        if (err == ETIMEDOUT)
            break;  // the limit holds for all addresses together
    }
    ::freeaddrinfo(list);

    if (connectedFd < 0)
        return SocketFailErrno(lastErr);
    if (!SetFdNonBlocking(connectedFd, nonBlocking)) {
        int err = errno;
        ::close(connectedFd);
        return SocketFailErrno(err);
    }
    // Keep the handle's own descriptor number when the family matches, so that
    // nothing else holding the number is surprised; else swap the descriptor.
    const bool open = Table().With(s, [connectedFd](SocketEntry& entry) {
        // When the families match, dup3 puts the new connection on the entry's existing number and
        // closes the old socket behind it. Otherwise, or when dup3 fails, the old descriptor is
        // closed and the entry takes the new number. For example, an IPv4 handle whose name
        // resolves to an IPv6 address takes the second branch.
        if (FamilyOf(entry.fd) == FamilyOf(connectedFd) && ::dup3(connectedFd, entry.fd, O_CLOEXEC) >= 0) {
            ::close(connectedFd);
        } else {
            ::close(entry.fd);
            entry.fd = connectedFd;
        }
        // A new connection may send again, even after a shutdown for sending on the old one.
        entry.sendShut = false;
    });
    if (!open) {  // closed meanwhile by another thread
        ::close(connectedFd);
        SetLastError(kWsaEnotsock);
        return false;
    }
    return true;
}

bool SocketShutdown(Socket s, SocketShutdownHow how)
{
    int fd = FdOf(s);
    if (fd < 0)
        return false;
    // Receive maps to SHUT_RD, Send to SHUT_WR and Both to SHUT_RDWR.
    int h = how == SocketShutdownHow::Receive ? SHUT_RD : how == SocketShutdownHow::Send ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(fd, h) != 0)
        return SocketFailErrno();
    // Send and Both both mark the entry, so later SocketSend calls fail with kWsaEshutdown before
    // reaching the system.
    if (how != SocketShutdownHow::Receive) {
        Table().With(s, [](SocketEntry& entry) { entry.sendShut = true; });
    }
    return true;
}

// --- Options ------------------------------------------------------------------------

bool SocketSetNoDelay(Socket s, bool on) { return SetIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

bool SocketSetKeepAlive(Socket s, bool on) { return SetIntOption(s, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0); }

bool SocketSetLinger(Socket s, bool on, uint16_t seconds)
{
    int fd = FdOf(s);
    if (fd < 0)
        return false;
    // The seconds go straight into l_linger; on false with 0 seconds a close proceeds normally.
    linger l{on ? 1 : 0, seconds};
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
        return SocketFailErrno();
    return true;
}

bool SocketSetSendBufferSize(Socket s, int bytes)
{
    // Negative sizes are refused before the option reaches the system.
    if (bytes < 0) {
        SetLastError(kWsaEinval);
        return false;
    }
    return SetIntOption(s, SOL_SOCKET, SO_SNDBUF, bytes);
}

bool SocketSetReceiveBufferSize(Socket s, int bytes)
{
    if (bytes < 0) {
        SetLastError(kWsaEinval);
        return false;
    }
    return SetIntOption(s, SOL_SOCKET, SO_RCVBUF, bytes);
}

// --- Sending and receiving -----------------------------------------------------------

int SocketSend(Socket s, const void* data, size_t len)
{
    SocketEntry e;
    if (!LookupSocket(s, e))
        return kSocketError;
    // The shutdown check runs before the fault check, so a send after a shutdown for sending is
    // not counted as a fault hit.
    if (e.sendShut) {
        SetLastError(kWsaEshutdown);
        return kSocketError;
    }
    // A fault fails the send before any byte goes out, with the fault's code as the last error.
    if (const uint32_t fault = detail::CheckSocketFault()) {
        SetLastError(fault);
        return kSocketError;
    }
    // The length is clamped so the count fits the int return; the caller then sees a short write
    // and sends the rest later.
    if (len > INT_MAX)
        len = INT_MAX;
    for (;;) {
        // MSG_NOSIGNAL turns a broken connection into an EPIPE failure instead of a SIGPIPE
        // signal.
        ssize_t n = ::send(e.fd, data, len, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR) {
            SocketFailErrno();
            return kSocketError;
        }
    }
}

int SocketReceive(Socket s, void* buffer, size_t len)
{
    int fd = FdOf(s);
    if (fd < 0)
        return kSocketError;
    // Clamped like SocketSend, so the int return cannot overflow.
    if (len > INT_MAX)
        len = INT_MAX;
    for (;;) {
        ssize_t n = ::recv(fd, buffer, len, 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR) {
            SocketFailErrno();
            return kSocketError;
        }
    }
}

int SocketWait(Socket s, unsigned events, std::chrono::microseconds timeout)
{
    int fd = FdOf(s);
    if (fd < 0)
        return kSocketError;
    short want = 0;
    if (events & kSocketReadable)
        want |= POLLIN;
    if (events & kSocketWritable)
        want |= POLLOUT;

    // Any negative time-out waits without limit.
    const bool forever = timeout.count() < 0;
    const Clock::time_point deadline = forever ? Clock::time_point::max() : DeadlineAfter(timeout);
    for (;;) {
        timespec ts{};
        if (!forever) {
            // The time left is recomputed on each pass, so an EINTR or an unwanted event does not
            // lengthen the total wait. For example, 1500 us left gives tv_sec 0 and tv_nsec
            // 1500000.
            auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            if (left.count() < 0)
                left = std::chrono::nanoseconds(0);
            ts.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            ts.tv_nsec = static_cast<long>(left.count() % 1000000000);
        }
        pollfd p{fd, want, 0};
        int r = ::ppoll(&p, 1, forever ? nullptr : &ts, nullptr);
        if (r > 0) {
            int ready = 0;
            // As with select, an error or a hang-up makes a socket readable (the
            // read then reports it) and writable (the write reports it).
            if ((events & kSocketReadable) && (p.revents & (POLLIN | POLLHUP | POLLERR)))
                ready |= kSocketReadable;
            if ((events & kSocketWritable) && (p.revents & (POLLOUT | POLLHUP | POLLERR)))
                ready |= kSocketWritable;
            // POLLNVAL means the descriptor behind the handle is no longer open.
            if (p.revents & POLLNVAL) {
                SetLastError(kWsaEnotsock);
                return kSocketError;
            }
            if (ready)
                return ready;
            // Events of a kind not asked for lead to another poll with the remaining time.
            continue;
        }
        if (r == 0)
            return 0;
        if (errno != EINTR) {
            SocketFailErrno();
            return kSocketError;
        }
    }
}

// --- Overlapped write ---------------------------------------------------------------

bool SocketOverlappedSend::Start(Socket s, const void* data, size_t len)
{
    // A second Start while a write is pending fails without touching the pending state.
    if (pending_) {
        SetLastError(kWsaEalready);
        return false;
    }
    // The state is set before the first Complete, so a write that goes out at once takes the same
    // path as a later completion.
    socket_ = s;
    data_ = static_cast<const unsigned char*>(data);
    len_ = len;
    done_ = 0;
    pending_ = true;
    if (Complete(false, std::chrono::milliseconds(0)))
        return true;
    // pending_ is still set only after kErrIoIncomplete, which is replaced by kErrIoPending; when
    // Complete has cleared it, the socket's own error stays as the last error.
    if (pending_)
        SetLastError(kErrIoPending);
    return false;
}

bool SocketOverlappedSend::Complete(bool wait, std::chrono::milliseconds limit)
{
    if (!pending_)
        return true;
    // Any negative limit means no limit.
    const bool forever = limit.count() < 0;
    const Clock::time_point deadline = forever ? Clock::time_point::max() : DeadlineAfter(limit);
    while (done_ < len_) {
        // Every chunk goes through SocketSend, so a closed handle, a shutdown or an injected fault
        // ends the write between chunks.
        int n = SocketSend(socket_, data_ + done_, len_ - done_);
        if (n > 0) {
            done_ += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            continue;  // a zero-byte write of a non-empty rest does not happen; try again
        // Only kWsaEwouldblock, meaning a full send buffer, keeps the write alive; every other
        // error ends it.
        if (GetLastError() != kWsaEwouldblock) {
            pending_ = false;  // the error is the socket's, already in the last error
            return false;
        }
        // Without wait, or once the deadline has passed, the write stays pending and done_ keeps
        // the progress for the next call.
        if (!wait || (!forever && Clock::now() >= deadline)) {
            SetLastError(kErrIoIncomplete);
            return false;
        }
        // -1 asks SocketWait to wait without limit; a deadline already passed waits 0, which only
        // looks.
        std::chrono::microseconds left(-1);
        if (!forever)
            left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (!forever && left.count() < 0)
            left = std::chrono::microseconds(0);
        // A failed wait ends the write, and the last error is the one SocketWait set.
        if (SocketWait(socket_, kSocketWritable, left) < 0) {
            pending_ = false;
            return false;
        }
    }
    pending_ = false;
    return true;
}

// Only the flag is dropped; done_ and len_ keep their values, so Transferred still reports the
// progress of the given-up write.
void SocketOverlappedSend::Cancel() { pending_ = false; }

// --- Listening ----------------------------------------------------------------------

Socket SocketListen(std::string_view address, uint16_t port, int backlog)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST stops any name lookup, so only address text is accepted.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* list = nullptr;
    std::string name(address);
    std::string service = std::to_string(port);
    int gai = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
    if (gai != 0) {
        SetLastError(ResolverError(gai, errno));
        return kInvalidSocket;
    }
    // Only the first resolved address is used.
    int fd = ::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        ::freeaddrinfo(list);
        SocketFailErrno();
        return kInvalidSocket;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, list->ai_addr, list->ai_addrlen) != 0 || ::listen(fd, backlog) != 0) {
        // errno is saved before close and freeaddrinfo can overwrite it.
        int err = errno;
        ::close(fd);
        ::freeaddrinfo(list);
        SocketFailErrno(err);
        return kInvalidSocket;
    }
    ::freeaddrinfo(list);
    return AddEntry(fd);
}

uint16_t SocketLocalPort(Socket s)
{
    int fd = FdOf(s);
    if (fd < 0)
        return 0;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        SocketFailErrno();
        return 0;
    }
    // The port sits in a different structure for each family; any other family has no port to
    // report.
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    SetLastError(kWsaEafnosupport);
    return 0;
}

Socket SocketAccept(Socket listener)
{
    int fd = FdOf(listener);
    if (fd < 0)
        return kInvalidSocket;
    // accept4 does not carry the listener's O_NONBLOCK over to the new socket, so the listener's
    // mode is passed explicitly.
    const int flags = SOCK_CLOEXEC | (IsNonBlocking(fd) ? SOCK_NONBLOCK : 0);
    for (;;) {
        int c = ::accept4(fd, nullptr, nullptr, flags);
        if (c >= 0)
            return AddEntry(c);
        if (errno != EINTR) {
            SocketFailErrno();
            return kInvalidSocket;
        }
    }
}

}  // namespace platform
