// The exit trap of the tests: the process-end hook of platform/clock.h replaced by
// one that throws ExitCalled, so that a fatal end of the code under test returns
// to the test (or to a fuzz driver) with its exit code instead of ending it.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace kvtest {

// Thrown in place of ending the process: the exit code, and whether the exit was
// the normal one (static objects destroyed) or the immediate one.
struct ExitCalled {
    uint32_t code = 0;
    bool runDestructors = false;
};

// The trapped exit hook.
[[noreturn]] inline void ThrowExitCalled(uint32_t code, bool runDestructors) { throw ExitCalled{code, runDestructors}; }

// `hooks` (the host's by default) with the exit trapped.
inline platform::SystemHooks TrapExit(platform::SystemHooks hooks = platform::DefaultSystemHooks())
{
    hooks.exitProcess = ThrowExitCalled;
    return hooks;
}

// The host's hooks with the exit trapped for the scope; the host's hooks again at
// its end.
class ScopedExitTrap {
public:
    ScopedExitTrap() { platform::SetSystemHooks(TrapExit()); }
    ~ScopedExitTrap() { platform::ResetSystemHooks(); }
    ScopedExitTrap(const ScopedExitTrap&) = delete;
    ScopedExitTrap& operator=(const ScopedExitTrap&) = delete;
};

}  // namespace kvtest
