// A manual-reset event: the signal that an overlapped operation of a serial port
// (platform/devices/serial.h) has completed, and a wait that other threads can end.
//
// Set() signals it and wakes every waiter; it stays signalled until Reset(). Starting
// an overlapped operation resets the operation's event. Calls from several threads
// at once are fine. Waits use the host's monotonic clock, not the replaceable one of
// platform/clock.h, so that a test that freezes time does not freeze a port.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"  // kInfinite, kWaitObject0, kWaitTimeout

namespace platform {

class SerialEvent {
public:
    explicit SerialEvent(bool signalled = false) : set_(signalled) {}
    SerialEvent(const SerialEvent&) = delete;
    SerialEvent& operator=(const SerialEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // Waits until the event is signalled: kWaitObject0 (0), or kWaitTimeout (258)
    // when timeoutMs passed first; kInfinite (0xFFFFFFFF) waits without limit and 0
    // only looks.
    uint32_t Wait(uint32_t timeoutMs);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};

}  // namespace platform
