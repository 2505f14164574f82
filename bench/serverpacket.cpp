// The server client's packet routines on 590,272-byte packets: checksums,
// compressing and expanding a payload, and whole request/answer exchanges over
// loopback through the client's own send, receive and wait (plain and with
// compressed payloads). Bytes processed count the uncompressed packets.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "serverclient/clientsocket.h"
#include "serverclient/serverpacket.h"

namespace {

constexpr uint8_t kBefehl = 17;
constexpr uint8_t kKomprimiert = 0x20;

std::vector<uint8_t> MakePacket(bool compressible)
{
    std::vector<uint8_t> p(kServerMaxPaket);
    uint32_t x = 12345;
    for (uint32_t i = 32; i < kServerMaxPaket; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = compressible ? uint8_t((i / 64) % 7) : uint8_t(x >> 24);
    }
    SchreibeU32(p.data() + 12, kServerMaxPaket);
    p[22] = kBefehl;
    return p;
}

void BM_PacketChecksums(benchmark::State& state)
{
    auto p = MakePacket(false);
    for (auto _ : state) {
        Server_SetzePruefsummen(p.data());
        benchmark::DoNotOptimize(Server_PruefePruefsummen(p.data()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kServerMaxPaket * 2);
}
BENCHMARK(BM_PacketChecksums);

void BM_CompressAndExpand(benchmark::State& state)
{
    auto p = MakePacket(true);
    std::vector<uint8_t> z(kServerMaxPaket), back(kServerMaxPaket);
    for (auto _ : state) {
        const uint32_t n = Server_KomprimierePaket(p.data(), z.data(), kServerMaxPaket, kKomprimiert);
        if (n == 0 || Server_EntpackePaket(z.data(), back.data(), kServerMaxPaket, kKomprimiert) != kServerMaxPaket) {
            state.SkipWithError("compression failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kServerMaxPaket);
}
BENCHMARK(BM_CompressAndExpand);

bool ReadAll(int fd, uint8_t* p, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, p + got, n - got, 0);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::send(fd, p + done, n - done, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

// A loopback peer that reads each request whole and answers it with `answer`,
// numbered in sequence.
class Peer {
public:
    explicit Peer(std::vector<uint8_t> answer) : answer_(std::move(answer))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Peer()
    {
        ::shutdown(listen_, SHUT_RDWR);
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        ::close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    void Serve()
    {
        fd_ = ::accept(listen_, nullptr, nullptr);
        if (fd_ < 0)
            return;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> req(kServerMaxPaket + kServerFuellMax);
        for (uint32_t block = 0;; ++block) {
            if (!ReadAll(fd_, req.data(), 32))
                return;
            const uint32_t size = LeseU32(req.data() + 12);
            const uint32_t rest = size - 32 + LeseU16(req.data() + 20);
            if (size < 32 || size > kServerMaxPaket || !ReadAll(fd_, req.data() + 32, rest))
                return;
            SchreibeU32(answer_.data() + 8, block);
            Server_SetzePruefsummen(answer_.data());
            if (!WriteAll(fd_, answer_.data(), LeseU32(answer_.data() + 12)))
                return;
        }
    }
    std::vector<uint8_t> answer_;
    int listen_ = -1;
    std::atomic<int> fd_{-1};
    uint16_t port_ = 0;
    std::thread thread_;
};

// One request of 590,272 bytes and its answer of the same size per iteration,
// through Server_SendePaket, Server_WarteAufAntwort and (compressed) the
// client's compression of the request and expansion of the answer.
void BM_LoopbackExchange(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    const auto plain = MakePacket(compressed);
    std::vector<uint8_t> answer = plain;
    if (compressed) {
        std::vector<uint8_t> z(kServerMaxPaket);
        const uint32_t n = Server_KomprimierePaket(plain.data(), z.data(), kServerMaxPaket, kKomprimiert);
        z.resize(n);
        answer = z;
    }
    Peer peer(answer);

    Server_InitSockets();
    if (!Server_PufferAnlegen(CallCodeRec())) {
        state.SkipWithError("no buffers");
        return;
    }
    CClientSocket& ch = ServerClient().kanal[0];
    ch.Host.Assign("127.0.0.1");
    ch.Port = peer.port();
    CStr1000 msg;
    if (ch.Connect(0, msg) != 0) {
        state.SkipWithError(msg.GetText());
        return;
    }
    ch.Verbunden = 1;
    std::vector<uint8_t> request(kServerMaxPaket);
    for (auto _ : state) {
        if (compressed) {
            if (Server_KomprimierePaket(plain.data(), request.data(), kServerMaxPaket, kKomprimiert) == 0) {
                state.SkipWithError("compression failed");
                break;
            }
        } else {
            std::memcpy(request.data(), plain.data(), kServerMaxPaket);
        }
        if (Server_SendePaket(0, 0, request.data(), 0, false, nullptr, false) <= 0 ||
            Server_WarteAufAntwort(0, 0, kBefehl, 0) <= 0) {
            state.SkipWithError("exchange failed");
            break;
        }
        const uint8_t* a = Server_AntwortDaten(0, kKomprimiert);
        if (a == nullptr || LeseU32(a + 12) != kServerMaxPaket) {
            state.SkipWithError("bad answer");
            break;
        }
        benchmark::DoNotOptimize(a[kServerMaxPaket - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kServerMaxPaket * 2);
    ch.Close();
    ch.Verbunden = 0;
    Server_FreiePuffer();
}
BENCHMARK(BM_LoopbackExchange)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
