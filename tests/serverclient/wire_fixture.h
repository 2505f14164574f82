// A small loopback peer for the channel tests: it frames packets on its own
// (hand_sums.h), without code of the client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "hand_sums.h"
#include "platform/clock.h"
#include "serverclient/channel/clientsocket.h"
#include "support/exit_trap.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/message_box.h"
#include "wire_peer.h"

namespace wiretest {

using namespace serverclient;

using handsums::BitCrc;
using handsums::Bytes;
using handsums::ByteSum;

// A packet of the server: header and payload, checksums set.
inline Bytes MakePacket(uint8_t type, uint32_t block, const Bytes& payload = {}, uint8_t code = 0, uint16_t filler = 0,
                        uint32_t fehlercode = 0)
{
    Bytes p(32 + payload.size(), 0);
    platform::StoreLE32(&p[8], block);
    platform::StoreLE32(&p[12], uint32_t(p.size()));
    platform::StoreLE16(&p[20], filler);
    p[22] = type;
    p[23] = code;
    platform::StoreLE32(&p[28], fehlercode);
    if (!payload.empty())
        std::memcpy(p.data() + 32, payload.data(), payload.size());
    platform::StoreLE32(&p[0], ByteSum(p.data() + 8, p.size() - 8));
    platform::StoreLE32(&p[4], BitCrc(p.data() + 8, p.size() - 8));
    p.resize(p.size() + filler, 0);
    return p;
}

// One accepted connection, blocking, with a 5-second receive limit.
class PeerConn : public wirepeer::ClockHolder {
public:
    explicit PeerConn(int fd) : fd_(fd)
    {
        timeval tv{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~PeerConn() { Close(); }
    // From here on (to ReleaseClock) the virtual clock stands still while this
    // peer owes an answer: while a request it has not read waits on the
    // connection, and from the read until it waits for the next one. Only for a
    // peer that reacts to what it reads; one that waits for the client's clock
    // or progress releases the clock first.
    void HoldClock()
    {
        if (!holding_.exchange(true))
            wirepeer::VirtualClock::AddHolder(this);
    }
    void ReleaseClock()
    {
        if (holding_.exchange(false))
            wirepeer::VirtualClock::RemoveHolder(this);
    }
    bool HoldsClock() const override
    {
        if (!waiting_)
            return true;
        int unread = 0;
        return ioctl(fd_, FIONREAD, &unread) == 0 && unread > 0;
    }
    bool ReadExact(uint8_t* p, size_t n)
    {
        size_t got = 0;
        while (got < n) {
            waiting_ = true;
            ssize_t r = recv(fd_, p + got, n - got, 0);
            waiting_ = false;
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return true;
    }
    // One request: header and payload; the filler is read and counted.
    Bytes ReadPacket(uint32_t* wireLength = nullptr)
    {
        Bytes h(32);
        if (!ReadExact(h.data(), 32))
            return {};
        uint32_t size = platform::LoadLE32(&h[12]);
        if (size < 32 || size > 600000)
            return {};
        h.resize(size);
        if (size > 32 && !ReadExact(h.data() + 32, size - 32))
            return {};
        const uint16_t filler = platform::LoadLE16(&h[20]);
        Bytes f(filler);
        if (filler && !ReadExact(f.data(), filler))
            return {};
        if (wireLength)
            *wireLength = size + filler;
        return h;
    }
    void Write(const Bytes& b) { Write(b.data(), b.size()); }
    void Write(const uint8_t* p, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            ssize_t r = send(fd_, p + done, n - done, MSG_NOSIGNAL);
            if (r <= 0)
                return;
            done += size_t(r);
        }
    }
    void Close()
    {
        ReleaseClock();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> waiting_{false};  // blocked in a read
};

// Listens on 127.0.0.1 and runs one handler per accepted connection in a thread.
class TestPeer {
public:
    using Handler = std::function<void(PeerConn&, int index)>;
    explicit TestPeer(Handler h, int connections = 1) : handler_(std::move(h)), connections_(connections)
    {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 4);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        timeval tv{10, 0};
        setsockopt(listen_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] {
            for (int i = 0; i < connections_; ++i) {
                int fd = accept(listen_, nullptr, nullptr);
                if (fd < 0)
                    return;
                PeerConn c(fd);
                handler_(c, i);
            }
        });
    }
    ~TestPeer()
    {
        shutdown(listen_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    Handler handler_;
    int connections_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

using kvtest::ExitCalled;

// The client's state reset, buffers allocated, the exit caught; Connect makes
// channel 0 connected to a peer.
class WireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetSystemHooks(kvtest::TrapExit());
        Server_InitSockets();
        ClientState& st = ServerClient();
        st.Verbindungsstatus = 0;
        st.ServerModus = 0;
        st.limits = TimeLimits{};
        ASSERT_TRUE(AllocateBuffers(CallCodeRec()));
    }
    void TearDown() override
    {
        for (auto& ch : ServerClient().channels) {
            ch.Close();
            ch.Verbunden = 0;
            ch.Angemeldet = 0;
        }
        Server_FreiePuffer();
        platform::ResetSystemHooks();
    }
    void Connect(uint16_t port)
    {
        CClientSocket& ch = ServerClient().channels[0];
        ch.Host.Assign("127.0.0.1");
        ch.Port = port;
        // A connection without a login: no identifiers of an earlier test's login,
        // which the test server would take for another session's.
        ch.LoginKennung = ch.ServerKennung = 0;
        ch.LoginWert = 0;
        CStr1000 msg;
        ASSERT_EQ(ch.Connect(msg), 0) << msg.GetText();
        ch.Verbunden = 1;
    }
    // Sends a request of command 17 on channel 0 and waits for its answer while the
    // box that asks whether to end the program is answered Yes (`ja`) or No. True
    // when the program was ended (with a non-zero code); else `r` is the wait's result.
    static bool WaitWithCancelQuestion(bool ja, uint64_t chain, std::optional<uint32_t>& r)
    {
        ScriptedBoxes boxes;
        boxes.ExpectContaining("Wollen Sie das Programm abbrechen", ja ? ui::IDYES : ui::IDNO);
        Bytes req = Request(17, 4);
        EXPECT_EQ(Server_SendePaket(0, 1, req.data()), SendStatus::kSent);
        try {
            r = Server_WarteAufAntwort(0, 1, 17, chain);
        } catch (const kvtest::ExitCalled& e) {
            EXPECT_NE(e.code, 0u);
            return true;
        }
        return false;
    }
    static Bytes Request(uint8_t cmd, size_t payload)
    {
        Bytes p(32 + payload, 0);
        platform::StoreLE32(&p[12], uint32_t(p.size()));
        p[22] = cmd;
        for (size_t i = 0; i < payload; ++i)
            p[32 + i] = uint8_t(i * 7);
        return p;
    }
};

}  // namespace wiretest
