// The threads that do the pieces of one set of file operations beside the
// calling thread (platform/files/flushset.h, platform/files/writeset.h). Not for
// use outside src/platform.
#pragma once

#include <functional>
#include <span>

namespace platform::detail {

// Runs every job and returns when all are done: jobs[0] on the calling thread,
// the others on the set threads, and any job no thread has begun by the time
// the caller is free on the caller too. A single job runs on the caller alone.
// When no thread can be started the caller does them all, one after the other.
// The jobs must not throw.
void RunTogether(std::span<const std::function<void()>> jobs);

}  // namespace platform::detail
