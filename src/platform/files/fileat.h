// Positioned reads and writes of the platform layer's files (platform/files/file.h):
// a transfer at a given offset in one host call, without using or moving the file
// pointer, where a seek and a ReadFile or WriteFile would take two. They follow
// ReadFile and WriteFile in everything else: the access rights (5), a handle
// that is not open (6), a read that ends early only at the end of the file (0 at
// the end is success), a write that grows the file as needed. A short transfer is
// continued and an interrupted one retried. The file fault injection
// (platform/files/filefault.h) counts a positioned write as a write, in the same
// sequence as the plain ones, with the same actions. An offset whose end lies
// beyond the host's signed 64-bit range fails with 87 and transfers nothing.
#pragma once

#include <cstdint>

#include "platform/files/file.h"

namespace platform {

bool ReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead);
bool WriteFileAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t count, uint32_t* bytesWritten);

}  // namespace platform
