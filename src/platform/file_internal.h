// The file layer's share-mode checks for other parts of the platform layer (the
// copy batch). Not for use outside src/platform.
#pragma once

#include <cstdint>

namespace platform::detail {

// Takes the share lock of a descriptor open for reading only, as a handle that
// shares reading and writing would (platform/file.h); 0, or 32 when another
// handle holds the file exclusively.
uint32_t TakeSharedReadLock(int fd);

// True when any handle of the file layer holds the file open (its share lock),
// as an exclusive open would find it.
bool HeldByAnyHandle(int fd);

}  // namespace platform::detail
