// What the files of the platform layer share about the host-services hooks
// (platform/clock.h). Not for use outside src/platform.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"

namespace platform {

// The hooks in force.
SystemHooks& ActiveSystemHooks();

// The host's own answers behind the hooks of platform/processes/sysinfo.h.
std::optional<std::string> HostModuleFileName();
std::string HostTempPath();
std::optional<uint32_t> HostRunnableThreads();

// Removes the paths of AddExitRemovalPath that are still due, by system calls
// only, without a lock or an allocation: the end at once after a console signal
// calls it before it ends the process.
void RemoveExitPathsAtOnce();

}  // namespace platform
