// Named mutexes "Local\..." and "Global\...", kept as locked files.
//
// A mutex is a file in a lock folder: "Local\" names in the user's own folder
// (setting "LOCAL_LOCK_DIR"; default $XDG_RUNTIME_DIR/kv-mutex, else /tmp/kv-mutex-
// <uid>, mode 0700), "Global\" names in a folder that every user of the machine
// shares (setting "GLOBAL_LOCK_DIR"; default /tmp/kv-mutex-global, sticky and open to
// all like /tmp). A name without either prefix is a "Local\" name. The rest of the
// name becomes the file name "mutex-" + name: characters a host file name cannot
// take ('/', '\', '%', control characters) are written as %XX, so no name can leave
// its folder; a very long name is cut and completed by a hash of the whole name.
// Names are case-sensitive, as on Windows.
//
// Owning a mutex is holding flock() on its file; the kernel drops the lock when the
// owning process ends, however it ends. Lock files are opened without following
// symbolic links, never written and never removed.
//
// Within this process a mutex behaves as on Windows: it is owned by a thread,
// recursively (every wait needs a release), and every handle of one name refers to
// the same mutex. Between processes a mutex "exists" while some process owns it: a
// handle that another process holds without owning the mutex is not seen.
//
// Failures leave a Windows code in the last error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace platform {

struct NamedMutex;
using MutexHandle = NamedMutex*;

// Creates (or opens) the mutex. When it existed already — this process has a handle
// of it, or another process owns it — the last error is 183 (ERROR_ALREADY_EXISTS),
// the handle is returned and initialOwner is ignored, as on Windows. Otherwise the
// last error is 0 and, with initialOwner, the calling thread owns it. Null on
// failure (e.g. 123 for an empty name, 5 when the lock file or folder cannot be
// used safely).
MutexHandle CreateMutex(bool initialOwner, std::string_view name);

// A handle of an existing mutex; null with code 2 when it does not exist.
MutexHandle OpenMutex(std::string_view name);

// Waits up to timeoutMs milliseconds (kInfinite: no limit; 0: only tries) for the
// calling thread to own the mutex: kWaitObject0, kWaitTimeout or kWaitFailed.
// Waits on other processes poll with the host's clock, not the replaceable one.
uint32_t WaitForMutex(MutexHandle mutex, uint32_t timeoutMs);

// Gives up one ownership of the calling thread; false with code 288
// (ERROR_NOT_OWNER) when the thread does not own the mutex.
bool ReleaseMutex(MutexHandle mutex);

// Closes the handle. The mutex stays owned while this process has further handles
// of it; the last handle closed gives it free. False with code 6 for a handle that
// is not open.
bool CloseMutex(MutexHandle mutex);

// Whether any thread of this process or any other process owns the mutex now.
bool IsMutexHeld(std::string_view name);

// Host path of the mutex's lock file (creating the lock folder when missing);
// nothing on failure.
std::optional<std::string> MutexLockPath(std::string_view name);

}  // namespace platform
