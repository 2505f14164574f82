/*
 * Keeps one process-wide fault record behind a mutex. SetSocketFault arms it with a count and a
 * code, and ClearSocketFault disarms it. CheckSocketFault, called once per send, spends one
 * failure of the count and tallies it in the hit counter.
 */
#include "platform/network/socketfault.h"

#include <mutex>

#include "platform/network/socketfault_internal.h"

namespace platform {
namespace {

struct SocketFaultState {
    std::mutex mutex;
    uint32_t left = 0;  // sends still to fail
    uint32_t error = 0;
    // Reset only by SetSocketFault, so a test can still read the hits after ClearSocketFault. For
    // example, with times 2, the first two checks return the error and the third returns 0.
    uint32_t hits = 0;
};

SocketFaultState& SocketFaults()
{
    static SocketFaultState s;
    return s;
}

}  // namespace

void SetSocketFault(const SocketFault& fault)
{
    SocketFaultState& s = SocketFaults();
    std::lock_guard lock(s.mutex);
    s.left = fault.times;
    s.error = fault.error;
    s.hits = 0;
}

void ClearSocketFault()
{
    SocketFaultState& s = SocketFaults();
    std::lock_guard lock(s.mutex);
    s.left = 0;
}

uint32_t SocketFaultHits()
{
    SocketFaultState& s = SocketFaults();
    std::lock_guard lock(s.mutex);
    return s.hits;
}

namespace detail {

uint32_t CheckSocketFault()
{
    SocketFaultState& s = SocketFaults();
    std::lock_guard lock(s.mutex);
    if (s.left == 0)
        return 0;
    --s.left;
    ++s.hits;
    return s.error;
}

}  // namespace detail
}  // namespace platform
