#include "platform/processes/console.h"

#include "platform/hooks_internal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// One bit per console event; the signal handler only sets bits, writes one byte
// to the pipe and posts the deadline's semaphore.
std::atomic<uint32_t> g_pendingEvents{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The pipe that wakes the event loops: [0] read end, [1] write end.
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};

// The end deadline: armed once a program asked for it; the first signal noted
// after that wakes the thread that ends the process.
std::atomic<bool> g_deadlineArmed{false};
std::atomic<int> g_deadlineSignal{0};
sem_t g_deadlineWake;
// The end at once: the signal goes to the ending thread only.
std::atomic<bool> g_endAtOnce{false};
// One way to end per process: the first arranged holds.
std::atomic<bool> g_endArranged{false};
// Held while a scratch file is created, and by the ending thread from its start.
std::mutex g_scratchHold;

void SleepMs(uint32_t ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint32_t EventOfSignal(int sig)
{
    switch (sig) {
        case SIGINT:
            return kCtrlCEvent;
        case SIGHUP:
            return kCtrlCloseEvent;
        default:
            return kCtrlShutdownEvent;
    }
}

extern "C" void OnConsoleSignal(int sig)
{
    const int savedErrno = errno;
    if (g_endAtOnce.load(std::memory_order_relaxed)) {
        int none = 0;
        if (g_deadlineSignal.compare_exchange_strong(none, sig))
            ::sem_post(&g_deadlineWake);
        errno = savedErrno;
        return;
    }
    g_pendingEvents.fetch_or(1u << EventOfSignal(sig), std::memory_order_relaxed);
    if (const int fd = g_wakeWrite.load(std::memory_order_relaxed); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t r = ::write(fd, &byte, 1);  // a full pipe is awake already
    }
    if (g_deadlineArmed.load(std::memory_order_relaxed)) {
        int none = 0;
        if (g_deadlineSignal.compare_exchange_strong(none, sig))
            ::sem_post(&g_deadlineWake);
    }
    errno = savedErrno;
}

void MakeWakePipe()
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    g_wakeRead.store(fds[0]);
    g_wakeWrite.store(fds[1]);
}

void DrainWakePipe()
{
    const int fd = g_wakeRead.load(std::memory_order_relaxed);
    if (fd < 0)
        return;
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void WatchConsoleSignals()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    MakeWakePipe();
    struct sigaction sa {};
    sa.sa_handler = OnConsoleSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

uint32_t TakeConsoleEvents()
{
    DrainWakePipe();
    return g_pendingEvents.exchange(0, std::memory_order_relaxed);
}

bool ConsoleEventsPending() { return g_pendingEvents.load(std::memory_order_relaxed) != 0; }

int ConsoleEventDescriptor() { return g_wakeRead.load(std::memory_order_relaxed); }

void EndProcessAfterConsoleEvents(uint32_t delayMs)
{
    if (g_endArranged.exchange(true))
        return;
    if (::sem_init(&g_deadlineWake, 0, 0) != 0)
        return;
    // The thread waits for the first signal, then for the delay, and ends the
    // process whatever the user-interface thread is doing meanwhile.
    std::thread([delayMs] {
        while (::sem_wait(&g_deadlineWake) != 0) {
        }
        SleepMs(delayMs);
        RemoveExitPathsAtOnce();
        ::_exit(128 + g_deadlineSignal.load());
    }).detach();
    g_deadlineArmed.store(true);
}

void EndProcessOnConsoleEvents(void (*lastWords)(int sig))
{
    if (g_endArranged.exchange(true))
        return;
    if (::sem_init(&g_deadlineWake, 0, 0) != 0)
        return;
    std::thread([lastWords] {
        while (::sem_wait(&g_deadlineWake) != 0) {
        }
        const int sig = g_deadlineSignal.load();
        // A last word that hangs (a folder on a stuck network) does not keep the
        // process alive.
        std::thread([sig] {
            SleepMs(kConsoleEndDelayMs);
            RemoveExitPathsAtOnce();
            ::_exit(128 + sig);
        }).detach();
        g_scratchHold.lock();  // kept until the end
        if (lastWords)
            lastWords(sig);
        RemoveExitPathsAtOnce();
        ::_exit(128 + sig);
    }).detach();
    g_endAtOnce.store(true);
    WatchConsoleSignals();
}

ScratchFileHold::ScratchFileHold() { g_scratchHold.lock(); }

ScratchFileHold::~ScratchFileHold() { g_scratchHold.unlock(); }

}  // namespace platform
