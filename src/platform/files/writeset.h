// Writing a set of ranges into several files at once: for files opened with
// write-through (kFlagWriteThrough), where each write waits for the disk, the
// writes of different files overlap instead of following one another, so the
// call waits about as long as its slowest file rather than the sum. For writes
// that stand at the same point of a program's order (no file's writes have to be
// on the disk before another file's start).
//
// Each entry is a positioned write as WriteFileAt (platform/files/fileat.h) makes
// it (`flush` unset), or a flush of the file's buffers as FlushFileBuffers makes
// it (`flush` set; offset, data and length unused). The entries of one file (the
// same host path) are done one after the other in the order given, on one
// thread; those of different files side by side. After a failed entry the
// file's later entries are not done and report the same code. An entry with
// `apart` set runs on its own beside the file's other entries, in no order with
// them (for a write that overlaps no other of the set and that no other has to
// wait for); its failure keeps nothing else from being done.
//
// Each entry gets its own result: its Windows error code (0 when done) and, for
// a write, the bytes written. An entry is checked as the single call checks it:
// 6 for a handle that is not open, 5 without write access, 998 for a write of
// bytes from nowhere, 87 for an offset the host cannot take. The call returns
// true when every entry was done; else false with the last error set to the code
// of the first entry (in the order given) that failed. More entries than results
// fail with 87 and do nothing.
//
// The entries run on the threads of the platform layer kept for sets (the calling
// thread takes one file); a set of one file runs on the calling thread alone.
//
// The file fault injection (platform/files/filefault.h) sees each write as a
// write and each flush as a flush, under its own file's name, in the order given,
// before any entry of the set starts, with the same actions as the single calls:
// a failing entry is not done and reports the fault's code; a torn write writes
// its first half and reports the code; a stop at the k-th entry kills the process
// once the entries before it in the set are done (the state doing them one after
// the other would have left; a torn stop writes its first half too), and the
// entries after it are neither counted nor done.
#pragma once

#include <cstdint>
#include <span>

#include "platform/files/file.h"

namespace platform {

struct FileSetEntry {
    FileHandle file = kInvalidFileHandle;
    uint64_t offset = 0;
    const void* data = nullptr;
    uint32_t length = 0;
    bool flush = false;
    bool apart = false;
};

struct FileSetResult {
    uint32_t error = 0;
    uint32_t written = 0;
};

bool WriteFilesTogether(std::span<const FileSetEntry> entries, std::span<FileSetResult> results);

}  // namespace platform
