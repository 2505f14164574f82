// The file layer's share-mode checks and its background closing for other parts
// of the platform layer (the copy batch). Not for use outside src/platform.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/file.h"

namespace platform::detail {

// Takes the share lock of a descriptor open for reading only, as a handle that
// shares reading and writing would (platform/files/file.h); 0, or 32 when another
// handle holds the file exclusively.
uint32_t TakeSharedReadLock(int fd);

// True when any handle of the file layer holds the file open (its share lock),
// as an exclusive open would find it.
bool HeldByAnyHandle(int fd);

// Hands a descriptor to the file layer's background thread, which starts the
// write-back of [offset, offset + length) when `writeBack` is set (length 0: to
// the end) and then closes it. The work a close does in the kernel (dropping the
// last reference to a replaced file frees its blocks) is done there too. False
// when the thread's queue is full or no thread can run: the descriptor is then
// still the caller's.
bool CloseInBackground(int fd, bool writeBack, uint64_t offset = 0, uint64_t length = 0);

// Starts the write-back of [offset, offset + length) of the file open at `fd`
// (length 0: to the end) on that thread, through a duplicate of `fd`; the caller
// keeps `fd`. A full queue drops the hint. False (errno set) when no duplicate
// can be made.
bool StartWriteBackOf(int fd, uint64_t offset = 0, uint64_t length = 0);

// The descriptor and host path of a handle to be flushed, checked as
// FlushFileBuffers checks it: nullptr with `error` 6 (not open) or 5 (no write
// access). The holder returned keeps the descriptor open while it lives.
std::shared_ptr<const void> FlushTarget(FileHandle file, int& fd, std::string& host, uint32_t& error);

}  // namespace platform::detail
