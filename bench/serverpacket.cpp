// Packet checksums and loopback throughput of 590,272-byte packets, plain and
// with a compressed payload. The bench programs link the base and platform
// layers only, so the packet is framed here the way the server client frames it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "base/checksum.h"
#include "base/compress.h"
#include "platform/socket.h"

namespace {

constexpr uint32_t kPaket = 590'272;

std::vector<uint8_t> MakePacket(bool compressible)
{
    std::vector<uint8_t> p(kPaket);
    uint32_t x = 12345;
    for (uint32_t i = 32; i < kPaket; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = compressible ? uint8_t((i / 64) % 7) : uint8_t(x >> 24);
    }
    std::memcpy(&p[12], &kPaket, 4);
    return p;
}

void Sums(uint8_t* p, uint32_t size)
{
    uint32_t crc = Crc32(p + 8, size - 8), sum = 0;
    for (uint32_t i = 8; i < size; ++i)
        sum += p[i];
    std::memcpy(p, &sum, 4);
    std::memcpy(p + 4, &crc, 4);
}

void BM_PacketChecksums(benchmark::State& state)
{
    auto p = MakePacket(false);
    for (auto _ : state) {
        Sums(p.data(), kPaket);
        benchmark::DoNotOptimize(p[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPaket);
}
BENCHMARK(BM_PacketChecksums);

// Sends packets over loopback to a reader thread that reads them whole and
// checks their sums; compressed: the payload is compressed before sending and
// expanded after receiving. Bytes processed count the uncompressed packet.
void BM_LoopbackThroughput(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    auto packet = MakePacket(compressed);
    platform::Socket listener = platform::SocketListen("127.0.0.1", 0, 1);
    const uint16_t port = platform::SocketLocalPort(listener);
    platform::Socket client = platform::SocketCreate();
    if (!platform::SocketConnectByName(client, "127.0.0.1", port, std::chrono::milliseconds(5000))) {
        state.SkipWithError("connect failed");
        return;
    }
    platform::Socket server = platform::kInvalidSocket;
    for (int i = 0; i < 1000 && server == platform::kInvalidSocket; ++i) {
        server = platform::SocketAccept(listener);
        if (server == platform::kInvalidSocket)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    platform::SocketSetNonBlocking(server, false);
    std::vector<uint8_t> wire(kPaket + 1024), in(kPaket + 1024), out(kPaket);
    const int64_t total = state.max_iterations;
    std::thread reader([&] {
        for (int64_t n = 0; n < total; ++n) {
            uint32_t got = 0, size = 32;
            while (got < size) {
                int r = platform::SocketReceive(server, in.data() + got, size - got);
                if (r <= 0)
                    return;
                got += uint32_t(r);
                if (got >= 32)
                    std::memcpy(&size, &in[12], 4);
            }
            if (compressed) {
                uint32_t len = kPaket - 32;
                ZipUncompress(1, out.data() + 32, len, in.data() + 32, size - 32);
            }
            benchmark::DoNotOptimize(Crc32(in.data() + 8, size - 8));
        }
    });
    for (auto _ : state) {
        uint32_t size = kPaket;
        const uint8_t* send = packet.data();
        if (compressed) {
            uint32_t len = uint32_t(wire.size() - 32);
            ZipCompress(0, wire.data() + 32, len, packet.data() + 32, kPaket - 32, 6, nullptr);
            std::memcpy(wire.data(), packet.data(), 32);
            size = 32 + len;
            std::memcpy(&wire[12], &size, 4);
            send = wire.data();
        }
        Sums(const_cast<uint8_t*>(send), size);
        uint32_t done = 0;
        while (done < size) {
            int r = platform::SocketSend(client, send + done, size - done);
            if (r <= 0)
                break;
            done += uint32_t(r);
        }
    }
    reader.join();
    state.SetBytesProcessed(int64_t(state.iterations()) * kPaket);
    platform::SocketClose(client);
    platform::SocketClose(server);
    platform::SocketClose(listener);
}
BENCHMARK(BM_LoopbackThroughput)->Arg(0)->Arg(1)->Iterations(200)->UseRealTime();

}  // namespace
