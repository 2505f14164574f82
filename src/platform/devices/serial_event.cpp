/*
 * Keeps the event's flag under one mutex; Set wakes every waiter through the condition variable,
 * and each waiter re-checks the flag, so a Reset before a waiter wakes sends it back to waiting.
 */
#include "platform/devices/serial_event.h"

#include <chrono>

namespace platform {

void SerialEvent::Set()
{
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // Notifies after the lock is released, so woken waiters need not block on the mutex straight
    // away.
    changed_.notify_all();
}

void SerialEvent::Reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool SerialEvent::IsSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

uint32_t SerialEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock lock(mutex_);
    if (timeoutMs == kInfinite) {
        changed_.wait(lock, [this] { return set_; });
        return kWaitObject0;
    }
    // With timeoutMs 0 the predicate is checked once, giving kWaitObject0 only if already set.
    const bool signalled = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
    return signalled ? kWaitObject0 : kWaitTimeout;
}

}  // namespace platform
