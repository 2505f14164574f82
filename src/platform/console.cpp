/*
 * Turns SIGINT, SIGHUP and SIGTERM into bits of one atomic word. The handler ORs in the bit of the
 * mapped console event, and the program later takes and clears the whole set in one exchange, or
 * only checks whether any bit is set.
 */
#include "platform/console.h"

#include <atomic>
#include <csignal>

namespace platform {

namespace {

// One bit per console event; the signal handler only sets bits.
std::atomic<uint32_t> g_pendingEvents{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the signal handler needs a lock-free flag");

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
    // Event n sets bit n. SIGHUP maps to event 2 and so sets value 4. A repeat of a signal before
    // the next take adds nothing.
    g_pendingEvents.fetch_or(1u << EventOfSignal(sig), std::memory_order_relaxed);
}

}  // namespace

void WatchConsoleSignals()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    struct sigaction sa {};
    sa.sa_handler = OnConsoleSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

uint32_t TakeConsoleEvents() { return g_pendingEvents.exchange(0, std::memory_order_relaxed); }

bool ConsoleEventsPending() { return g_pendingEvents.load(std::memory_order_relaxed) != 0; }

}  // namespace platform
