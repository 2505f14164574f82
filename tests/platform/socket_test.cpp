/*
 * Exercises the platform socket layer over real loopback connections: library startup counting,
 * multi-megabyte transfers both ways, orderly close versus reset, shutdown, readiness waits,
 * connect by name with its error codes, invalid handles, overlapped sends and injected send
 * faults. AcceptOne and ReadSome poll non-blocking sockets under a 5-second deadline, waiting on
 * SocketWait between tries rather than spinning. SocketPattern makes reproducible byte streams so
 * received data can be compared whole. The SocketPair fixture opens a listener on a system-chosen
 * port in SetUp, and Connect adds a non-blocking client and its accepted server side. TearDown
 * closes whichever of the three handles are still set, so a test that closes one itself must reset
 * the member to kInvalidSocket.
 */
#include "platform/network/socket.h"

#include "platform/error.h"
#include "platform/network/socketfault.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Accepts one connection on a non-blocking listener, waiting at most 5 seconds.
Socket AcceptOne(Socket listener)
{
    // Polls until the deadline and gives kInvalidSocket if no connection was accepted in time.
    const auto deadline = SteadyClock::now() + 5s;
    while (SteadyClock::now() < deadline) {
        Socket s = SocketAccept(listener);
        if (s != kInvalidSocket)
            return s;
        // Only would-block keeps the loop going; any other error returns at once, leaving its code
        // in GetLastError for the caller's assertion message.
        if (GetLastError() != kWsaEwouldblock)
            return kInvalidSocket;
        // Readability on a listener means a connection is queued; the 50 ms cap bounds each pause.
        SocketWait(listener, kSocketReadable, 50ms);
    }
    return kInvalidSocket;
}

// Reads until `want` bytes arrived or the peer closed, for at most 5 seconds.
std::string ReadSome(Socket s, size_t want)
{
    std::string got;
    char buf[4096];
    const auto deadline = SteadyClock::now() + 5s;
    // May return fewer than want bytes on timeout or close, and more than want if the last receive
    // brought extra (up to 4096 per call).
    while (got.size() < want && SteadyClock::now() < deadline) {
        int n = SocketReceive(s, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            // A 0 return is an orderly close by the peer, so what has arrived is returned as is.
            break;
        } else if (GetLastError() == kWsaEwouldblock) {
            SocketWait(s, kSocketReadable, 50ms);
        } else {
            // Any other error ends the read too; the caller sees the short string in its
            // comparison.
            break;
        }
    }
    return got;
}

// Deterministic pseudo-random bytes: different start values give different streams, so the two
// directions of a transfer cannot be mistaken for each other.
std::vector<unsigned char> SocketPattern(size_t n, uint32_t start)
{
    std::vector<unsigned char> v(n);
    uint32_t x = start;
    for (auto& b : v) {
        // Linear congruential step, wrapping modulo 2^32 since x is unsigned; for start 1 it gives
        // 1015568748, whose top byte is 60.
        x = x * 1664525u + 1013904223u;
        // Takes the top 8 bits, because the low bits of such a generator repeat with short
        // periods.
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

// A port on 127.0.0.1 where nothing listens: bound once, then closed.
uint16_t UnusedPort()
{
    // Port 0 lets the system pick a free port, read back before the listener is closed.
    Socket l = SocketListen("127.0.0.1", 0, 1);
    uint16_t port = SocketLocalPort(l);
    SocketClose(l);
    return port;
}

class SocketPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 asks the system for a free port; the backlog of 8 leaves room for queued
        // connects.
        listener = SocketListen("127.0.0.1", 0, 8);
        ASSERT_NE(listener, kInvalidSocket) << GetLastError();
        port = SocketLocalPort(listener);
        // A 0 here would mean the local port could not be read.
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        // Only handles still set are closed, so a handle a test already closed and reset is not
        // closed twice.
        for (Socket s : {client, server, listener})
            if (s != kInvalidSocket)
                SocketClose(s);
    }
    // Connects a non-blocking client and accepts its server side.
    void Connect()
    {
        client = SocketCreate();
        ASSERT_NE(client, kInvalidSocket);
        // Non-blocking before the connect, so SocketConnectByName itself has to wait for
        // completion, up to its 5 s limit.
        ASSERT_TRUE(SocketSetNonBlocking(client, true));
        ASSERT_TRUE(SocketConnectByName(client, "127.0.0.1", port, 5s)) << GetLastError();
        // The connection is already queued when the connect returns, so the accept normally
        // succeeds on its first try.
        server = AcceptOne(listener);
        ASSERT_NE(server, kInvalidSocket) << GetLastError();
    }

    // kInvalidSocket marks a handle as not open; TearDown relies on that.
    Socket listener = kInvalidSocket;
    Socket client = kInvalidSocket;
    Socket server = kInvalidSocket;
    uint16_t port = 0;
};

}  // namespace

TEST(SocketLibrary, StartupIsCountedAndReportsVersion22)
{
    // Counts are compared against the value at entry, so the test holds whatever count was already
    // outstanding.
    const int before = SocketStartupCount();
    SocketLibraryInfo info;
    // A return of 0 means success; the library reports the requested 2.2 as both the version and
    // the highest version.
    EXPECT_EQ(SocketStartup(0x0202, &info), 0u);
    EXPECT_EQ(info.version, 0x0202);
    EXPECT_EQ(info.highVersion, 0x0202);
    // A null info pointer is accepted and still counts as a startup.
    EXPECT_EQ(SocketStartup(0x0202, nullptr), 0u);
    EXPECT_EQ(SocketStartupCount(), before + 2);
    // Each cleanup undoes one startup, bringing the count back to its entry value after two.
    EXPECT_EQ(SocketCleanup(), 0u);
    EXPECT_EQ(SocketCleanup(), 0u);
    EXPECT_EQ(SocketStartupCount(), before);
    // An extra cleanup is only tried when no startup was outstanding at entry, since otherwise it
    // would release a startup the test did not make.
    if (before == 0) {
        // Cleared first so the check below proves the failing cleanup set the code itself.
        SetLastError(0);
        EXPECT_EQ(SocketCleanup(), static_cast<uint32_t>(kWsaNotInitialised));
        EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaNotInitialised));
    }
}

TEST_F(SocketPair, SeveralMegabytesBothWaysThroughPartialAndBlockedSends)
{
    Connect();
    // Small buffers make the large writes below come back partial or blocked.
    ASSERT_TRUE(SocketSetSendBufferSize(client, 16 * 1024));
    ASSERT_TRUE(SocketSetReceiveBufferSize(server, 16 * 1024));
    ASSERT_TRUE(SocketSetSendBufferSize(server, 16 * 1024));
    ASSERT_TRUE(SocketSetReceiveBufferSize(client, 16 * 1024));

    // Sizes just past whole megabytes (3145745 and 2097157 bytes) so the totals do not divide
    // evenly into buffer or chunk sizes.
    const auto up = SocketPattern(3 * 1024 * 1024 + 17, 1);
    const auto down = SocketPattern(2 * 1024 * 1024 + 5, 2);
    std::vector<unsigned char> gotUp, gotDown;
    size_t sentUp = 0, sentDown = 0;
    // partial counts client sends that took fewer bytes than offered, blocked counts client
    // would-blocks; both must be nonzero at the end, proving those paths were actually hit.
    int partial = 0, blocked = 0;
    unsigned char buf[65536];

    // Bounds the whole exchange; on timeout the comparisons below fail instead of the test
    // hanging.
    const auto deadline = SteadyClock::now() + 60s;
    while ((gotUp.size() < up.size() || gotDown.size() < down.size()) && SteadyClock::now() < deadline) {
        // Each side writes until its connection is full, then the other reads.
        for (int k = 0; k < 64 && sentUp < up.size(); ++k) {
            const size_t want = up.size() - sentUp;
            int n = SocketSend(client, up.data() + sentUp, want);
            // A send may only refuse by returning kSocketError with would-block; a 0 or any other
            // error fails the test.
            if (n <= 0) {
                ASSERT_EQ(n, kSocketError);
                ASSERT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEwouldblock));
                ++blocked;
                break;
            }
            sentUp += static_cast<size_t>(n);
            // The comparison adds 1 when the send took only part of what was offered.
            partial += static_cast<size_t>(n) < want;
        }
        // The server's sends mirror the client's but are not counted.
        for (int k = 0; k < 64 && sentDown < down.size(); ++k) {
            int n = SocketSend(server, down.data() + sentDown, down.size() - sentDown);
            if (n <= 0) {
                ASSERT_EQ(n, kSocketError);
                ASSERT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEwouldblock));
                break;
            }
            sentDown += static_cast<size_t>(n);
        }
        // One receive of up to 64 KiB per side per round drains each direction so the blocked
        // sender can continue next round.
        for (auto [from, into] : {std::pair{server, &gotUp}, std::pair{client, &gotDown}}) {
            int n = SocketReceive(from, buf, sizeof buf);
            if (n > 0) {
                into->insert(into->end(), buf, buf + n);
            } else {
                // A 0 return would mean the peer closed mid-transfer.
                ASSERT_EQ(n, kSocketError) << "unexpected close";
                ASSERT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEwouldblock));
            }
        }
    }
    // Whole-vector comparison checks order as well as that nothing was lost or duplicated.
    EXPECT_TRUE(gotUp == up);
    EXPECT_TRUE(gotDown == down);
    EXPECT_GT(partial, 0);
    EXPECT_GT(blocked, 0);
}

TEST_F(SocketPair, ReceiveTellsNothingThereFromOrderlyClose)
{
    Connect();
    char buf[16];
    SetLastError(0);
    // With nothing sent yet, a non-blocking receive fails with would-block rather than returning
    // 0, which is kept for a close.
    EXPECT_EQ(SocketReceive(client, buf, sizeof buf), kSocketError);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEwouldblock));

    ASSERT_EQ(SocketSend(server, "last", 4), 4);
    ASSERT_TRUE(SocketClose(server));
    server = kInvalidSocket;
    // The data still arrive, then the close reads as 0 bytes (and stays so).
    EXPECT_EQ(ReadSome(client, 4), "last");
    // After the data, the close itself makes the socket readable.
    ASSERT_EQ(SocketWait(client, kSocketReadable, 2s), kSocketReadable);
    EXPECT_EQ(SocketReceive(client, buf, sizeof buf), 0);
    // A second receive shows the end-of-stream result stays 0.
    EXPECT_EQ(SocketReceive(client, buf, sizeof buf), 0);
}

TEST_F(SocketPair, ResetByPeerIsReportedOnReceiveAndSendWithoutSignal)
{
    Connect();
    // Linger on with 0 seconds: the close resets the connection.
    ASSERT_TRUE(SocketSetLinger(server, true, 0));
    ASSERT_TRUE(SocketClose(server));
    server = kInvalidSocket;

    char buf[16];
    // The reset makes the client readable, and the receive reports kWsaEconnreset instead of 0.
    ASSERT_EQ(SocketWait(client, kSocketReadable, 2s), kSocketReadable);
    EXPECT_EQ(SocketReceive(client, buf, sizeof buf), kSocketError);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEconnreset));

    // Writing into the broken connection must not raise SIGPIPE (the test would die).
    int n = 0;
    // Up to 10 single-byte sends; the loop stops at the first kSocketError, which must carry the
    // reset code.
    for (int i = 0; i < 10 && n != kSocketError; ++i)
        n = SocketSend(client, "x", 1);
    EXPECT_EQ(n, kSocketError);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEconnreset));
}

TEST_F(SocketPair, ShutdownForSendingEndsThePeersStreamAndFurtherSends)
{
    Connect();
    // Data sent before the shutdown must still be delivered.
    ASSERT_EQ(SocketSend(client, "bye", 3), 3);
    ASSERT_TRUE(SocketShutdown(client, SocketShutdownHow::Send));
    // Asking for 100 bytes still returns promptly with "bye", because the shutdown makes the
    // server's receive return 0 and ends ReadSome early.
    EXPECT_EQ(ReadSome(server, 100), "bye");
    // Sending after a send shutdown fails with kWsaEshutdown.
    EXPECT_EQ(SocketSend(client, "x", 1), kSocketError);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEshutdown));
    // The other direction still works.
    ASSERT_EQ(SocketSend(server, "ok", 2), 2);
    EXPECT_EQ(ReadSome(client, 2), "ok");
}

TEST_F(SocketPair, WaitReportsReadinessAndTimesOut)
{
    Connect();
    // A 0 µs limit is a pure poll; 0 means none of the asked conditions hold.
    EXPECT_EQ(SocketWait(client, kSocketReadable, 0us), 0);
    EXPECT_EQ(SocketWait(client, kSocketReadable, 500us), 0);
    // The result is the subset of asked conditions that hold: a fresh connection has send room but
    // no data, so only kSocketWritable.
    EXPECT_EQ(SocketWait(client, kSocketReadable | kSocketWritable, 0us), kSocketWritable);
    ASSERT_EQ(SocketSend(server, "a", 1), 1);
    // Once a byte is sent, readability shows up well within 2 s.
    EXPECT_EQ(SocketWait(client, kSocketReadable, 2s), kSocketReadable);
}

TEST_F(SocketPair, ConnectKeepsTheBlockingModeAndOptionsApplyAfterwards)
{
    Connect();
    // The channel's option set after connecting.
    EXPECT_TRUE(SocketSetNoDelay(client, true));
    EXPECT_TRUE(SocketSetKeepAlive(client, true));
    EXPECT_TRUE(SocketSetSendBufferSize(client, 1180544));
    EXPECT_TRUE(SocketSetReceiveBufferSize(client, 1181098));
    // Still non-blocking after the connect.
    char c;
    // The connect did not switch the socket to blocking, so this receive fails with would-block
    // instead of waiting.
    EXPECT_EQ(SocketReceive(client, &c, 1), kSocketError);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEwouldblock));

    // A second connect on a connected socket fails with kWsaEisconn.
    EXPECT_FALSE(SocketConnectByName(client, "127.0.0.1", port, 1s));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEisconn));
    // A negative buffer size is rejected with kWsaEinval.
    EXPECT_FALSE(SocketSetSendBufferSize(client, -1));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEinval));
}

TEST(SocketConnect, BlockingSocketConnectsAndStaysBlocking)
{
    Socket l = SocketListen("127.0.0.1", 0, 4);
    ASSERT_NE(l, kInvalidSocket);
    // Left blocking, so the connect and the receives below block.
    Socket c = SocketCreate();
    ASSERT_TRUE(SocketConnectByName(c, "127.0.0.1", SocketLocalPort(l), 5s)) << GetLastError();
    Socket a = AcceptOne(l);
    ASSERT_NE(a, kInvalidSocket);
    // The data are sent before the blocking read, so it returns at once.
    ASSERT_EQ(SocketSend(a, "hi", 2), 2);
    char buf[2];
    int got = 0;
    // A stream receive may return fewer bytes than asked, so it loops; each call blocks until at
    // least one byte arrives.
    while (got < 2) {
        int n = SocketReceive(c, buf + got, 2 - static_cast<size_t>(got));
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(buf, 2), "hi");
    SocketClose(a);
    SocketClose(c);
    SocketClose(l);
}

TEST(SocketConnect, ByNameOverIPv4AndIPv6Loopback)
{
    // listenOn and connectTo are the listener's address and the name to connect to; created is the
    // family the connecting socket starts with.
    struct Case {
        const char* listenOn;
        const char* connectTo;
        SocketFamily created;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", SocketFamily::IPv4},
        {"127.0.0.1", "localhost", SocketFamily::IPv4},
        {"::1", "::1", SocketFamily::IPv6},
        // A socket made for IPv4 reaches an IPv6 address all the same.
        {"::1", "::1", SocketFamily::IPv4},
        {"127.0.0.1", "127.0.0.1", SocketFamily::IPv6},
    };
    // Each case uses its own listener on a system-chosen port and closes all three handles at its
    // end.
    for (const Case& c : cases) {
        // Labels any failure in the loop with the listen and connect addresses.
        SCOPED_TRACE(std::string(c.listenOn) + " <- " + c.connectTo);
        Socket l = SocketListen(c.listenOn, 0, 4);
        // Only a failed listen on an address with a colon (IPv6) is tolerated; the IPv4 listens
        // must succeed.
        if (l == kInvalidSocket && std::strchr(c.listenOn, ':')) {
            // No IPv6 loopback on this host.
            continue;
        }
        ASSERT_NE(l, kInvalidSocket);
        // The last two cases expect the connect to succeed even though the socket was created for
        // the other family.
        Socket s = SocketCreate(c.created);
        ASSERT_NE(s, kInvalidSocket);
        ASSERT_TRUE(SocketSetNonBlocking(s, true));
        // EXPECT rather than ASSERT, so the log names the error; the accept below still stops the
        // case if nothing connected.
        EXPECT_TRUE(SocketConnectByName(s, c.connectTo, SocketLocalPort(l), 5s)) << GetLastError();
        Socket a = AcceptOne(l);
        ASSERT_NE(a, kInvalidSocket);
        ASSERT_EQ(SocketSend(s, "ping", 4), 4);
        EXPECT_EQ(ReadSome(a, 4), "ping");
        SocketClose(a);
        SocketClose(s);
        SocketClose(l);
    }
}

TEST(SocketConnect, FailuresGiveTheWindowsCodes)
{
    struct Case {
        const char* name;
        std::string host;
        // Wider than 16 bits so an out-of-range port can be passed.
        uint32_t port;
        uint32_t error;
    };
    // Expected codes: nothing listens on UnusedPort's port, the reserved .invalid name never
    // resolves, port 0 is unavailable, and 66241 is rejected rather than cut to its low 16 bits
    // (705).
    const Case cases[] = {
        {"refused port", "127.0.0.1", UnusedPort(), kWsaEconnrefused},
        {"unknown host", "no-such-host.invalid", 705, kWsaHostNotFound},
        {"port 0", "127.0.0.1", 0, kWsaEaddrnotavail},
        {"port beyond 16 bits", "127.0.0.1", 65536 + 705, kWsaEinval},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Socket s = SocketCreate();
        ASSERT_NE(s, kInvalidSocket);
        // Cleared so the expected code must come from the connect.
        SetLastError(0);
        EXPECT_FALSE(SocketConnectByName(s, c.host, c.port, 5s));
        // ErrorSymbol prints the code's name when the comparison fails.
        EXPECT_EQ(GetLastError(), c.error) << ErrorSymbol(GetLastError());
        // A failed connect leaves the handle usable for another try.
        char ch;
        // The handle survives the failed connect: options still apply, and receive reports
        // kWsaEnotconn rather than kWsaEnotsock.
        EXPECT_TRUE(SocketSetNonBlocking(s, true));
        EXPECT_EQ(SocketReceive(s, &ch, 1), kSocketError);
        EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEnotconn));
        SocketClose(s);
    }
}

TEST(SocketConnect, PeerThatAcceptsNothingEndsAtTheTimeLimit)
{
    // A backlog of 0 with nobody accepting: once the queue is full the host
    // drops further connection requests, so a connect gets no answer.
    Socket l = SocketListen("127.0.0.1", 0, 0);
    ASSERT_NE(l, kInvalidSocket);
    const uint16_t port = SocketLocalPort(l);
    std::vector<Socket> fillers;
    bool full = false;
    // Up to 16 fillers, each allowed 300 ms, until one times out, which shows the queue is full;
    // every filler stays open so the queue stays full.
    for (int i = 0; i < 16 && !full; ++i) {
        Socket f = SocketCreate();
        ASSERT_NE(f, kInvalidSocket);
        fillers.push_back(f);
        if (!SocketConnectByName(f, "127.0.0.1", port, 300ms)) {
            // The only accepted failure while filling is a timeout.
            ASSERT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEtimedout));
            full = true;
        }
    }
    ASSERT_TRUE(full) << "the backlog never filled";

    Socket s = SocketCreate();
    const auto start = SteadyClock::now();
    // This socket is left blocking, so only the 400 ms limit ends the connect.
    EXPECT_FALSE(SocketConnectByName(s, "127.0.0.1", port, 400ms));
    const auto took = SteadyClock::now() - start;
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEtimedout));
    // It waited for the limit rather than giving up early.
    EXPECT_GE(took, 390ms);
    SocketClose(s);
    for (Socket f : fillers)
        SocketClose(f);
    SocketClose(l);
}

TEST(SocketHandles, ClosedOrUnknownHandlesGive10038)
{
    // Closed at once, so its value names no open socket.
    Socket closed = SocketCreate();
    ASSERT_NE(closed, kInvalidSocket);
    ASSERT_TRUE(SocketClose(closed));
    // A handle made after the close never gets the closed one's number.
    Socket fresh = SocketCreate();
    // If fresh reused the number, the calls below would hit a real socket and not fail.
    EXPECT_NE(fresh, closed);

    char buf[4] = {};
    // Each entry runs one operation on a handle and returns true when it failed the way that
    // operation reports failure: false, kSocketError, kInvalidSocket or port 0.
    struct Call {
        const char* name;
        // A plain function pointer, so each lambda must capture nothing.
        bool (*failed)(Socket, char*);
    };
    const Call calls[] = {
        {"close", [](Socket s, char*) { return !SocketClose(s); }},
        {"send", [](Socket s, char* b) { return SocketSend(s, b, 1) == kSocketError; }},
        {"receive", [](Socket s, char* b) { return SocketReceive(s, b, 1) == kSocketError; }},
        {"wait", [](Socket s, char*) { return SocketWait(s, kSocketReadable, 0us) == kSocketError; }},
        {"connect", [](Socket s, char*) { return !SocketConnectByName(s, "127.0.0.1", 705, 1s); }},
        {"shutdown", [](Socket s, char*) { return !SocketShutdown(s, SocketShutdownHow::Both); }},
        {"non-blocking", [](Socket s, char*) { return !SocketSetNonBlocking(s, true); }},
        {"no-delay", [](Socket s, char*) { return !SocketSetNoDelay(s, true); }},
        {"keep-alive", [](Socket s, char*) { return !SocketSetKeepAlive(s, true); }},
        {"linger", [](Socket s, char*) { return !SocketSetLinger(s, true, 0); }},
        {"send buffer", [](Socket s, char*) { return !SocketSetSendBufferSize(s, 4096); }},
        {"receive buffer", [](Socket s, char*) { return !SocketSetReceiveBufferSize(s, 4096); }},
        {"local port", [](Socket s, char*) { return SocketLocalPort(s) == 0; }},
        {"accept", [](Socket s, char*) { return SocketAccept(s) == kInvalidSocket; }},
        {"overlapped",
         [](Socket s, char* b) {
             SocketOverlappedSend o;
             // A failed start must also leave nothing pending.
             return !o.Start(s, b, 1) && !o.Pending();
         }},
    };
    // Every operation must fail with kWsaEnotsock for each of these: the closed handle,
    // kInvalidSocket, 0 and a large number.
    for (Socket bad : {closed, kInvalidSocket, Socket{0}, Socket{0x7ffffff0}}) {
        for (const Call& c : calls) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(bad));
            // Cleared per call so each code is proven to come from that call.
            SetLastError(0);
            EXPECT_TRUE(c.failed(bad, buf));
            EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEnotsock));
        }
    }
    SocketClose(fresh);
}

TEST_F(SocketPair, OverlappedSendStaysPendingUntilThePeerReads)
{
    Connect();
    // A small send buffer, so 2 MiB cannot be taken in one go and the send must pend.
    ASSERT_TRUE(SocketSetSendBufferSize(client, 16 * 1024));
    const auto data = SocketPattern(2 * 1024 * 1024, 3);
    SocketOverlappedSend o;
    SetLastError(0);
    // Start returns false with kErrIoPending when not every byte went out, leaving the send
    // pending with only part transferred.
    ASSERT_FALSE(o.Start(client, data.data(), data.size()));
    ASSERT_EQ(GetLastError(), static_cast<uint32_t>(kErrIoPending));
    EXPECT_TRUE(o.Pending());
    EXPECT_LT(o.Transferred(), data.size());

    // A second write must wait for the first.
    EXPECT_FALSE(o.Start(client, "x", 1));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEalready));

    // Nobody reads: a look and a bounded wait both leave it pending.
    EXPECT_FALSE(o.Complete(false, 0ms));
    // While bytes remain, Complete fails with kErrIoIncomplete, both as a poll and after a 100 ms
    // wait.
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrIoIncomplete));
    EXPECT_FALSE(o.Complete(true, 100ms));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrIoIncomplete));
    EXPECT_TRUE(o.Pending());

    // The peer reads; completion calls move the rest.
    std::vector<unsigned char> got;
    unsigned char buf[65536];
    const auto deadline = SteadyClock::now() + 30s;
    // Alternates a completion poll, which moves more bytes as room appears, with draining the
    // server; without the reads the send never progresses.
    while (got.size() < data.size() && SteadyClock::now() < deadline) {
        // Once Complete succeeds the send must no longer be pending.
        if (o.Pending() && o.Complete(false, 0ms)) {
            EXPECT_FALSE(o.Pending());
        }
        int n = SocketReceive(server, buf, sizeof buf);
        if (n > 0) {
            got.insert(got.end(), buf, buf + n);
        } else {
            // Nothing to read yet, so it waits briefly instead of spinning.
            SocketWait(server, kSocketReadable, 10ms);
        }
    }
    EXPECT_FALSE(o.Pending());
    EXPECT_EQ(o.Transferred(), data.size());
    EXPECT_TRUE(got == data);
    // Nothing pending: completion is a success at once.
    EXPECT_TRUE(o.Complete(false, 0ms));
}

TEST_F(SocketPair, OverlappedSendCompletesAtOnceOrFailsWhenTheSocketGoes)
{
    Connect();
    SocketOverlappedSend small;
    // Five bytes fit in the send buffer, so Start succeeds at once with nothing pending.
    EXPECT_TRUE(small.Start(client, "hello", 5));
    EXPECT_FALSE(small.Pending());
    EXPECT_EQ(small.Transferred(), 5u);
    EXPECT_EQ(ReadSome(server, 5), "hello");

    ASSERT_TRUE(SocketSetSendBufferSize(client, 16 * 1024));
    const auto data = SocketPattern(2 * 1024 * 1024, 4);
    SocketOverlappedSend big;
    ASSERT_FALSE(big.Start(client, data.data(), data.size()));
    ASSERT_TRUE(big.Pending());
    // Closing the handle under a pending send makes the waiting Complete fail with kWsaNotsock and
    // clears the pending state.
    ASSERT_TRUE(SocketClose(client));
    // Reset so TearDown does not close it again.
    client = kInvalidSocket;
    EXPECT_FALSE(big.Complete(true, 1s));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEnotsock));
    EXPECT_FALSE(big.Pending());
}

TEST_F(SocketPair, CancelledOverlappedSendFreesTheBuffer)
{
    Connect();
    ASSERT_TRUE(SocketSetSendBufferSize(client, 16 * 1024));
    const auto data = SocketPattern(2 * 1024 * 1024, 5);
    SocketOverlappedSend o;
    ASSERT_FALSE(o.Start(client, data.data(), data.size()));
    ASSERT_TRUE(o.Pending());
    // Cancel ends the pending send without waiting for the peer.
    o.Cancel();
    EXPECT_FALSE(o.Pending());
    // With nothing pending, Complete succeeds at once.
    EXPECT_TRUE(o.Complete(false, 0ms));
    // A new write may follow at once (it is not refused as overlapping).
    if (!o.Start(client, "x", 1)) {
        // The new start may pend, but must not be refused with kWsaEalready.
        EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrIoPending));
    }
}

TEST_F(SocketPair, HugeTimeLimitsMeanNoLimit)
{
    // "As long as it takes" is passed as the largest duration; it must not wrap
    // around into a deadline in the past.
    client = SocketCreate();
    // The socket is left blocking and the connect gets the largest millisecond duration as its
    // limit.
    ASSERT_TRUE(SocketConnectByName(client, "127.0.0.1", port, std::chrono::milliseconds::max())) << GetLastError();
    server = AcceptOne(listener);
    ASSERT_NE(server, kInvalidSocket);
    ASSERT_EQ(SocketSend(server, "z", 1), 1);
    // Same for the wait, with the largest microsecond duration.
    EXPECT_EQ(SocketWait(client, kSocketReadable, std::chrono::microseconds::max()), kSocketReadable);
    SocketOverlappedSend o;
    // Start may finish at once; if not, Complete waits with the largest limit. Either way the
    // three bytes must arrive.
    ASSERT_TRUE(o.Start(client, "abc", 3) || o.Complete(true, std::chrono::milliseconds::max()));
    EXPECT_EQ(ReadSome(server, 3), "abc");
}

// ---- Send faults ---------------------------------------------------------------------

TEST_F(SocketPair, SendFaultFailsTheNextSendsWithItsCodeAndSendsNothingOfThem)
{
    Connect();
    // times is how many sends the fault fails; error is the code each of them reports.
    struct Case {
        uint32_t times;
        uint32_t error;
    } cases[] = {{1, kErrNetnameDeleted}, {3, kErrNetnameDeleted}, {2, kWsaEconnreset}};
    char tag = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times);
        // A fresh fault per case; the hit count checked below is c.times, not a running total.
        ScopedSocketFault fault(SocketFault{c.times, c.error});
        // Plain sends and overlapped writes count alike; the failing ones leave
        // nothing pending and nothing on the wire.
        for (uint32_t i = 0; i < c.times; ++i) {
            // Alternates plain and overlapped sends; with times 3 that is send, overlapped, send.
            if (i % 2 == 0) {
                SetLastError(0);
                EXPECT_EQ(SocketSend(client, "lost", 4), kSocketError);
            } else {
                SocketOverlappedSend o;
                EXPECT_FALSE(o.Start(client, "lost", 4));
                EXPECT_FALSE(o.Pending());
                EXPECT_EQ(o.Transferred(), 0u);
            }
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(SocketFaultHits(), c.times);
        // Each case sends a distinct triple ("aaa", "bbb", "ccc"), so a stray byte from a failed
        // send would show in the comparison.
        const std::string next(3, tag++);
        ASSERT_EQ(SocketSend(client, next.data(), next.size()), 3);
        // A successful send after the fault is used up does not add a hit.
        EXPECT_EQ(SocketFaultHits(), c.times);
        EXPECT_EQ(ReadSome(server, 3), next);
    }
    // Nothing of the failed sends arrived behind the last good one.
    ASSERT_EQ(SocketSend(client, "end", 3), 3);
    EXPECT_EQ(ReadSome(server, 3), "end");
}

TEST_F(SocketPair, SendFaultCountsOnlySendsThatWouldGoOutAndEndsWhenCleared)
{
    Connect();
    ASSERT_EQ(SocketSend(server, "r", 1), 1);
    // The server shuts down sending, so its later send fails with kWsaEshutdown.
    ASSERT_TRUE(SocketShutdown(server, SocketShutdownHow::Send));
    // Two failures with no code given; the check below shows the default code is
    // kErrNetnameDeleted.
    ScopedSocketFault fault(SocketFault{2});
    // An unknown handle and a send after a shutdown fail with their own codes
    // and leave the fault's count alone; receiving is not touched.
    EXPECT_EQ(SocketSend(Socket(999999), "x", 1), kSocketError);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEnotsock));
    EXPECT_EQ(SocketSend(server, "x", 1), kSocketError);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kWsaEshutdown));
    EXPECT_EQ(ReadSome(client, 1), "r");
    // Zero hits after these calls shows none of them was counted.
    EXPECT_EQ(SocketFaultHits(), 0u);
    // The first send that would go out takes the fault's first failure.
    EXPECT_EQ(SocketSend(client, "lost", 4), kSocketError);
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrNetnameDeleted));
    EXPECT_EQ(SocketFaultHits(), 1u);
    // Cleared before its second failure: the next send goes out.
    ClearSocketFault();
    ASSERT_EQ(SocketSend(client, "ok", 2), 2);
    EXPECT_EQ(ReadSome(server, 2), "ok");
    // The cleared fault leaves its hit count at 1.
    EXPECT_EQ(SocketFaultHits(), 1u);
}
