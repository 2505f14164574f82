// TCP sockets of the platform layer: POSIX sockets behind small integer handles,
// with Windows socket error codes in the thread's last error (platform/error.h).
//
// A handle is never reused within a process, so a closed or unknown handle is
// always reported as kWsaEnotsock (10038) and never reaches another socket. Every
// failing call returns its failure value (false, kSocketError, kInvalidSocket)
// and sets the last error; a successful call leaves the last error alone.
// Writes never raise SIGPIPE: a broken connection is the error 10054.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

using Socket = int32_t;
inline constexpr Socket kInvalidSocket = -1;
inline constexpr int kSocketError = -1;

// --- Library start and end --------------------------------------------------

// The version this layer reports: 2.2 (low byte major, high byte minor).
inline constexpr uint16_t kSocketVersion = 0x0202;

struct SocketLibraryInfo {
    uint16_t version = 0;      // the version in use
    uint16_t highVersion = 0;  // the highest version supported
};

// Counted start of the socket library. Nothing needs it to run; it answers
// version 2.2 and returns 0. `info` may be null.
uint32_t SocketStartup(uint16_t requestedVersion, SocketLibraryInfo* info);
// Counted end: 0, or kWsaNotInitialised when there was no start left to end.
uint32_t SocketCleanup();
// Starts not yet ended (tests).
int SocketStartupCount();

// --- Creating, connecting, closing ------------------------------------------

enum class SocketFamily { IPv4, IPv6 };

// A new TCP stream socket in blocking mode, as a fresh socket of the system is.
Socket SocketCreate(SocketFamily family = SocketFamily::IPv4);

// Closes the socket; its handle is invalid from then on. A pending
// SocketOverlappedSend on it fails with kWsaEnotsock when completed.
bool SocketClose(Socket s);

// Non-blocking I/O mode (true) or blocking mode (false).
bool SocketSetNonBlocking(Socket s, bool nonBlocking);

// Connects the socket to a host name or address text (IPv4 or IPv6, as the name
// resolves) and a port. The addresses are tried in the resolver's order within
// one time limit for all of them; the first that accepts wins. The socket's
// blocking mode is kept. When an address of the other family is tried, the socket
// gets a new system socket of that family behind the same handle, so options are
// set after connecting.
// Errors: kWsaHostNotFound (11001) unknown name, kWsaTryAgain (11002) resolver
// not reachable, kWsaEconnrefused (10061) nobody listens, kWsaEtimedout (10060)
// no answer within the limit, kWsaEisconn (10056) already connected,
// kWsaEinval (10022) port above 65535, kWsaEaddrnotavail (10049) port 0.
bool SocketConnectByName(Socket s, std::string_view host, uint32_t port, std::chrono::milliseconds limit);

enum class SocketShutdownHow { Receive = 0, Send = 1, Both = 2 };
bool SocketShutdown(Socket s, SocketShutdownHow how);

// --- Options ------------------------------------------------------------------

bool SocketSetNoDelay(Socket s, bool on);  // TCP_NODELAY (Nagle off)
bool SocketSetKeepAlive(Socket s, bool on);
// Linger on with 0 seconds makes a close reset the connection.
bool SocketSetLinger(Socket s, bool on, uint16_t seconds);
// Buffer sizes in bytes; the host may grant less than asked.
bool SocketSetSendBufferSize(Socket s, int bytes);
bool SocketSetReceiveBufferSize(Socket s, int bytes);

// --- Sending and receiving ----------------------------------------------------

// Writes up to `len` bytes (at most INT_MAX): the number written, which may be
// fewer than asked on a non-blocking socket, or kSocketError; kWsaEwouldblock
// (10035) when nothing fits now, kWsaEconnreset (10054) when the connection
// broke, kWsaEshutdown (10058) after SocketShutdown for sending, or the code of a
// fault a test set (platform/network/socketfault.h).
int SocketSend(Socket s, const void* data, size_t len);

// Reads up to `len` bytes (at most INT_MAX): the number read; 0 when the peer
// closed the connection in order (and for `len` 0); kSocketError with
// kWsaEwouldblock (10035) when nothing is there on a non-blocking socket,
// kWsaEconnreset (10054) when the peer reset the connection.
int SocketReceive(Socket s, void* buffer, size_t len);

// Readiness, as select sees it.
enum SocketEvent : unsigned {
    kSocketReadable = 1,  // data, an orderly close or an error is there to read
    kSocketWritable = 2,  // a write would take at least one byte (or report an error)
};

// Waits until one of `events` holds or the time-out passes (0 only looks; any
// negative time-out waits without limit). Returns the events that hold, 0 on
// time-out, kSocketError on failure. Time-outs are kept to the microsecond as far
// as the host allows, so a poll of 500 us is possible.
int SocketWait(Socket s, unsigned events, std::chrono::microseconds timeout);

// An overlapped write: it either completes at once or stays pending, and the
// pending rest is written by later calls of Complete. While a write is pending,
// the caller's bytes must stay valid and unchanged; Pending() tells when they
// are free again. The rest moves only when Complete is called (there is no
// background thread): a caller that leaves a write pending completes it before
// its next write on the socket, and may call Complete(false) while it polls.
class SocketOverlappedSend {
public:
    SocketOverlappedSend() = default;
    SocketOverlappedSend(const SocketOverlappedSend&) = delete;
    SocketOverlappedSend& operator=(const SocketOverlappedSend&) = delete;

    // Starts writing `len` bytes. True: all written at once. False with
    // kErrIoPending (997): the rest is pending. False with another error: the
    // write failed and nothing is pending. A write while another is pending fails
    // with kWsaEalready (10037).
    bool Start(Socket s, const void* data, size_t len);

    // Moves the pending rest (the stand-in for the overlapped result). True when
    // the write is complete (also when nothing was pending). Without `wait` it
    // writes what fits now and fails with kErrIoIncomplete (996) while a rest
    // remains. With `wait` it waits for the socket up to `limit` (negative: no
    // limit) and fails with kErrIoIncomplete when the limit passes; the write then
    // stays pending. Any other failure ends the write (nothing pending) with the
    // socket's error; Transferred() tells how much had gone out.
    bool Complete(bool wait, std::chrono::milliseconds limit);

    // Gives up a pending write (the caller's bytes are free again).
    void Cancel();

    bool Pending() const { return pending_; }
    // Bytes of the current or last write handed to the connection so far.
    size_t Transferred() const { return done_; }
    size_t Length() const { return len_; }

private:
    Socket socket_ = kInvalidSocket;
    const unsigned char* data_ = nullptr;
    size_t len_ = 0;
    size_t done_ = 0;
    bool pending_ = false;
};

// --- Listening (test peers and servers) ---------------------------------------

// A socket in non-blocking mode, bound to an address text ("127.0.0.1", "::1")
// and a port (0: any free one), listening with the given backlog.
Socket SocketListen(std::string_view address, uint16_t port, int backlog);

// The local port of a bound or connected socket, or 0 on failure.
uint16_t SocketLocalPort(Socket s);

// Takes one waiting connection: a new socket with the listener's blocking mode,
// or kInvalidSocket with kWsaEwouldblock (10035) when none waits on a
// non-blocking listener.
Socket SocketAccept(Socket listener);

}  // namespace platform
