// Waits of the serial tests for a state of the port that the test can see, never
// for a stretch of time: bytes arrived in the port's input queue, another thread's
// wait pending. The limits are generous bounds on a busy machine, not timing.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/devices/serial.h"
#include "platform/error.h"

namespace kvtest {

// True once the port's input queue holds at least `count` bytes (the port's own
// thread has taken them from the device).
inline bool AwaitSerialInput(platform::SerialHandle port, uint32_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        platform::SerialStatus st;
        if (!platform::ClearSerialErrors(port, nullptr, &st))
            return false;
        if (st.inQueue >= count)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// True once a wait of another thread is pending on the port (its mask set, no
// events kept). A port takes one wait at a time: the probe is a wait of its own,
// refused with 87 while the other one is pending, else cancelled at once. A wait
// that the other thread starts while the probe is pending is refused with 87 too,
// so that thread tries again on 87.
inline bool AwaitPendingSerialWait(platform::SerialHandle port,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        platform::SerialEvent done;
        platform::SerialOverlapped probe;
        probe.event = &done;
        uint32_t mask = 0;
        if (!platform::WaitSerialEvent(port, &mask, &probe)) {
            const uint32_t error = platform::GetLastError();
            if (error == platform::kErrInvalidParameter)
                return true;
            if (error != platform::kErrIoPending)
                return false;
            platform::CancelSerialIo(port, &probe);
            platform::GetSerialOverlappedResult(&probe, nullptr, true);
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace kvtest
