// Card-to-event latency of the RFID reader driver on a pseudo-terminal: from the
// moment the device side writes a card answer until the window has received the
// posted card command on the user-interface thread. Side by side in one run:
//   - BM_PlainReadLoop: a hand-made reader that blocks in poll() on the port and
//     reads the bytes itself (what one would write without the driver); the floor
//     of the wire and a thread wake-up;
//   - BM_BusReaderCard and BM_MicoreCardLine: the driver with its reader thread,
//     including its 30 ms pause that lets the device finish sending (a card that
//     follows another at once also waits for the pause after the first one);
//   - BM_PollEvery150ms: a reader that only looks every 150 ms, as a poll with the
//     driver's wait time-out would (the card waits for the next look).
// Times are manual (the iteration time is the latency). Run from a Release build:
//     ./build/release/bench/bench_readers_latency --benchmark_repetitions=5
//         --benchmark_enable_random_interleaving=true   (one command line)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/pty_pair.h"
#include "readers/rfid/rfidserver.h"
#include "ui/app/application.h"
#include "ui/app/message_window.h"

namespace {

using Clock = std::chrono::steady_clock;

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "bench_readers_latency";
    static char* argv[] = {name, nullptr};
    static const auto app = std::make_unique<ui::Application>(argc, argv);
}

// Counts the card commands that reach it.
class CountingWindow : public ui::MessageWindow {
public:
    std::atomic<int> cards{0};

protected:
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t) override
    {
        if (message == ui::WM_COMMAND && ui::LowWord(wParam) == CRFIDServer::kCardCommandId)
            ++cards;
        return 0;
    }
};

std::string BusCard(uint32_t n)
{
    uint8_t payload[2 + 36] = {'a', '0'};
    for (int i = 0; i < 36; ++i)
        payload[2 + i] = uint8_t(n >> (8 * (i % 4)));
    const rfid::Bytes f = rfid::FrameBus(1, payload, sizeof payload);
    return std::string(f.begin(), f.end());
}

std::string MicoreCard(uint32_t n)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (int i = 7; i >= 0; --i)
        id.push_back(kHex[(n >> (4 * i)) & 15]);
    // "No card" first, so that each answer is a new card.
    return std::string("NO CARD\r\n\x1a") + "ATQ 0004 SAK 08 UID," + id + "\r\n\x1a";
}

void Drain(const kvtest::PtyPair& pty)
{
    char buf[256];
    while (::read(pty.master(), buf, sizeof buf) > 0) {
    }
}

// The port's device opened raw by hand, as a program without the driver would.
int OpenRawSlave(const kvtest::PtyPair& pty)
{
    const int fd = pty.ok() ? ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
    if (fd < 0)
        return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void DriverLatency(benchmark::State& state, uint32_t family, std::string (*answer)(uint32_t))
{
    EnsureApplication();
    kvtest::PtyPair pty(31);
    CountingWindow window;
    CRFIDServer reader;
    if (!pty.ok() || !window.CreateMessageWindow()) {
        state.SkipWithError("no pseudo-terminal or window");
        return;
    }
    reader.SetFamily(family);
    reader.SetWindow(window.Handle());
    if (reader.Open(uint32_t(pty.port()), 0, 0, true) != 0 || reader.StartReaderThread() != 0) {
        state.SkipWithError("port not opened");
        return;
    }
    uint32_t n = 1;
    for (auto _ : state) {
        const std::string bytes = answer(n++);
        const int before = window.cards.load();
        // Cards come seconds apart: the reader is idle again when the next one comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = Clock::now();
        pty.Send(bytes);
        while (window.cards.load() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        Drain(pty);
    }
    reader.Close();
}

void BM_BusReaderCard(benchmark::State& state) { DriverLatency(state, CRFIDServer::kBusReader, BusCard); }
void BM_MicoreCardLine(benchmark::State& state) { DriverLatency(state, CRFIDServer::Micore, MicoreCard); }

// A reader thread of one's own: poll() on the port, read, count the bytes of a
// card answer, hand the event over.
void BM_PlainReadLoop(benchmark::State& state)
{
    kvtest::PtyPair pty(32);
    const int fd = OpenRawSlave(pty);
    if (fd < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const size_t frameLength = BusCard(1).size();
    std::atomic<int> events{0};
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        size_t have = 0;
        char buf[512];
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t r = ::read(fd, buf, sizeof buf);
            if (r <= 0)
                continue;
            have += size_t(r);
            while (have >= frameLength) {
                have -= frameLength;
                ++events;
            }
        }
    });
    uint32_t n = 1;
    for (auto _ : state) {
        const int before = events.load();
        const std::string bytes = BusCard(n++);
        const auto start = Clock::now();
        pty.Send(bytes);
        while (events.load() == before)
            std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    stop = true;
    loop.join();
    ::close(fd);
}

// A reader that looks only every 150 ms: the card arrives at a random moment of
// the period and waits for the next look.
void BM_PollEvery150ms(benchmark::State& state)
{
    kvtest::PtyPair pty(33);
    const int fd = OpenRawSlave(pty);
    if (fd < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const auto period = std::chrono::milliseconds(150);
    const auto epoch = Clock::now();
    std::atomic<int> events{0};
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        char buf[512];
        auto next = epoch + period;
        while (!stop.load()) {
            std::this_thread::sleep_until(next);
            next += period;
            if (::read(fd, buf, sizeof buf) > 0)
                ++events;
        }
    });
    uint32_t n = 1;
    std::mt19937 rng(5);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 150));
        const int before = events.load();
        const std::string bytes = BusCard(n++);
        const auto start = Clock::now();
        pty.Send(bytes);
        while (events.load() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    stop = true;
    loop.join();
    ::close(fd);
}

}  // namespace

BENCHMARK(BM_PlainReadLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_BusReaderCard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_MicoreCardLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_PollEvery150ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
