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

#include "platform/byteorder.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"

using namespace serverclient;

namespace {

// The command byte is written at offset 22 of every packet, and Server_WarteAufAntwort waits for
// an answer to it.
constexpr uint8_t kBefehl = 17;
// The same mode value is passed to the compression, expansion and answer-fetching calls, so all
// three agree.
constexpr uint8_t kKomprimiert = 0x20;

// Bytes from 32 onward are payload; the first 32 bytes are the header the peer reads first.
// Compressible data repeats a value for 64 bytes at a time, cycling 0 to 6 (bytes 32–63 are 0,
// bytes 64–127 are 1). Otherwise the top byte of a running multiply-add sequence gives data that
// is hard to compress.
std::vector<uint8_t> MakePacket(bool compressible)
{
    std::vector<uint8_t> p(kMaxPacketSize);
    uint32_t x = 12345;
    for (uint32_t i = 32; i < kMaxPacketSize; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = compressible ? uint8_t((i / 64) % 7) : uint8_t(x >> 24);
    }
    // Offset 12 carries the whole packet length, which the peer uses to know how much to read.
    platform::StoreLE32(p.data() + 12, kMaxPacketSize);
    p[22] = kBefehl;
    return p;
}

// Sealing and checking each pass over the packet, so the bytes are counted twice.
void BM_PacketChecksums(benchmark::State& state)
{
    auto p = MakePacket(false);
    for (auto _ : state) {
        SealPacket(p.data());
        benchmark::DoNotOptimize(CheckPacketSums(p.data()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMaxPacketSize * 2);
}
BENCHMARK(BM_PacketChecksums);

// An empty compression result, or an expansion that does not give back the full size, stops the
// run with an error rather than timing a broken round trip.
void BM_CompressAndExpand(benchmark::State& state)
{
    auto p = MakePacket(true);
    std::vector<uint8_t> z(kMaxPacketSize), back(kMaxPacketSize);
    for (auto _ : state) {
        if (!CompressPacket(p.data(), z.data(), kMaxPacketSize, kKomprimiert) ||
            ExpandPacket(z.data(), back.data(), kMaxPacketSize, kKomprimiert) != kMaxPacketSize) {
            state.SkipWithError("compression failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMaxPacketSize);
}
BENCHMARK(BM_CompressAndExpand);

// recv may return fewer bytes than asked, so the loop continues until n bytes have arrived. A
// return of 0 (peer closed) or an error gives false.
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

// MSG_NOSIGNAL makes a closed peer produce an error return instead of SIGPIPE ending the process.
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
    // sin_port stays zero, so the kernel picks a free loopback port, read back through
    // getsockname. The serving thread starts only after port_ is known.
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
    // The shutdowns wake the thread whether it is blocked in accept or in recv, so join returns.
    // The descriptors are closed only after the thread has stopped using them.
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
    // The peer serves one connection. TCP_NODELAY sends each answer at once instead of holding its
    // tail back.
    void Serve()
    {
        fd_ = ::accept(listen_, nullptr, nullptr);
        if (fd_ < 0)
            return;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> req(kMaxPacketSize + kMaxPaddedLength);
        for (uint32_t block = 0;; ++block) {
            if (!ReadAll(fd_, req.data(), 32))
                return;
            const uint32_t size = platform::LoadLE32(req.data() + 12);
            // The rest is the body after the 32-byte header, plus the 16-bit count at offset 20;
            // the buffer reserves kMaxPaddedLength for that count. A size below 32 would wrap the
            // subtraction, but the next check rejects it before ReadAll runs.
            const uint32_t rest = size - 32 + platform::LoadLE16(req.data() + 20);
            if (size < 32 || size > kMaxPacketSize || !ReadAll(fd_, req.data() + 32, rest))
                return;
            // The block number at offset 8 changes on each answer, so the answer must be sealed
            // again. The peer sends as many bytes as the answer's own header gives at offset 12.
            platform::StoreLE32(answer_.data() + 8, block);
            SealPacket(answer_.data());
            if (!WriteAll(fd_, answer_.data(), platform::LoadLE32(answer_.data() + 12)))
                return;
        }
    }
    std::vector<uint8_t> answer_;
    int listen_ = -1;
    // fd_ is atomic because the serving thread sets it and the destructor reads it.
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
    // In the compressed case the peer sends the compressed bytes as they are, so the client has to
    // expand each answer.
    std::vector<uint8_t> answer = plain;
    if (compressed) {
        std::vector<uint8_t> z(kMaxPacketSize);
        z.resize(CompressPacket(plain.data(), z.data(), kMaxPacketSize, kKomprimiert).value_or(0));
        answer = z;
    }
    Peer peer(answer);

    Server_InitSockets();
    if (!AllocateBuffers(CallCodeRec())) {
        state.SkipWithError("no buffers");
        return;
    }
    CClientSocket& ch = ServerClient().channels[0];
    ch.Host.Assign("127.0.0.1");
    ch.Port = peer.port();
    CStr1000 msg;
    if (ch.Connect(msg) != 0) {
        state.SkipWithError(msg.GetText());
        return;
    }
    ch.Verbunden = 1;
    std::vector<uint8_t> request(kMaxPacketSize);
    // The request is rebuilt from plain in every iteration, so each send starts from the same
    // bytes whatever the send does to its buffer.
    for (auto _ : state) {
        if (compressed) {
            if (!CompressPacket(plain.data(), request.data(), kMaxPacketSize, kKomprimiert)) {
                state.SkipWithError("compression failed");
                break;
            }
        } else {
            std::memcpy(request.data(), plain.data(), kMaxPacketSize);
        }
        if (Server_SendePaket(0, 0, request.data()) != SendStatus::kSent || !Server_WarteAufAntwort(0, 0, kBefehl, 0)) {
            state.SkipWithError("exchange failed");
            break;
        }
        // The answer is checked for the full uncompressed length in its header at offset 12; in
        // the compressed case this shows that expansion succeeded.
        const uint8_t* a = AnswerData(0, kKomprimiert);
        if (a == nullptr || platform::LoadLE32(a + 12) != kMaxPacketSize) {
            state.SkipWithError("bad answer");
            break;
        }
        benchmark::DoNotOptimize(a[kMaxPacketSize - 1]);
    }
    // Each exchange counts the request and the answer at their uncompressed size.
    state.SetBytesProcessed(int64_t(state.iterations()) * kMaxPacketSize * 2);
    ch.Close();
    ch.Verbunden = 0;
    Server_FreiePuffer();
}
// Real time is used because most of an exchange is spent waiting on the socket and on the peer
// thread, which CPU time of the benchmark thread would not show.
BENCHMARK(BM_LoopbackExchange)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
