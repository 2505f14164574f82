// Flushing a set of files at once: each file's buffers reach the disk as
// FlushFileBuffers (platform/files/file.h) would bring them, but the waits
// overlap instead of following one another, so the call waits about as long as
// the slowest flush rather than their sum. For flushes that stand at the same
// point of a program's order (none of them has to be on the disk before another
// starts).
//
// Each handle is checked as FlushFileBuffers checks it (6 for a handle that is
// not open, 5 without write access) and gets its own result: 0 when its buffers
// are on the disk, else the Windows code of its failure. A failure of one file
// does not keep the others from being flushed. The call returns true when every
// file was flushed; else false with the last error set to the code of the first
// file (in the order given) that failed. More handles than results fail with 87
// and flush nothing.
//
// The flushes run on a few threads of the platform layer kept for the purpose
// (the calling thread takes one of them); if no thread can be started, the
// calling thread does them all, one after the other.
//
// The file fault injection (platform/files/filefault.h) sees each file's flush
// under its own name, in the order given, before any flush of the set starts,
// with the same actions as a single flush: a failing one is not done and reports
// the fault's code; a stop at the k-th kills the process once the flushes before
// it in the set are done (the state flushing them one after the other would have
// left), and the files after it are neither counted nor flushed.
#pragma once

#include <cstdint>
#include <span>

#include "platform/files/file.h"

namespace platform {

bool FlushFileBuffersTogether(std::span<const FileHandle> files, std::span<uint32_t> results);

}  // namespace platform
