// The framework base's view of the clock: a performance counter and the local
// date and time. The defaults read the host clock; the platform layer's
// replaceable clock (and tests) install their own functions.
#pragma once

#include <cstdint>

#include "platform/datetime.h"

struct BaseClockHooks {
    uint64_t (*performanceCounter)();                 // monotonic ticks
    void (*localTime)(platform::SystemTime& out);     // current local date and time
};

// Installs hooks (a null member keeps the default) and returns the ones before.
BaseClockHooks SetBaseClockHooks(BaseClockHooks hooks);
const BaseClockHooks& GetBaseClockHooks();
