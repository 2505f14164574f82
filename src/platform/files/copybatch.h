// Copying a set of files as one batch, so that a crash or power loss at any
// moment leaves every target either as it was or new and complete, at the cost
// of a few flushes of the file system instead of one per file:
//   1. Add writes each source to a hidden temporary file beside its target
//      (".kvcopy-" and six letters or digits), with the source's permissions
//      (never writable by others) and the given times, and starts its write-back
//      to the disk without waiting for it (every kWriteBackStep bytes as the copy
//      goes on, and the rest at its end);
//   2. meanwhile the batch's own thread puts the files added so far in place, in
//      rounds: it flushes each file system written to once (a round of files of
//      kOwnFlushBytes and more: each file on its own, so that the flush does not
//      wait for what other programs have written, the files side by side so that
//      the round waits about as long as its slowest), then renames the round's
//      temporary files over their targets in the order they were added;
//   3. Commit waits for the files still pending to be put in place so, and then
//      flushes each folder that got a file.
// So a renamed file's data is on disk before the rename is, and a file judged by
// its time alone is never left with the new time and lost contents. A target is
// replaced at some moment between its Add and the end of Commit.
//
// Sources are opened for reading only; a source held exclusively by another
// handle fails with 32. The data moves inside the kernel where it can
// (copy_file_range), in pieces of kPieceBytes, else through one buffer of the
// batch. Between pieces (and before each file) the batch calls its pump: a pump
// that answers false cancels the file being copied (1223), which leaves its
// target as it was and its temporary file removed; the files added before stay
// in the batch.
//
// Failures leave a Windows error code in the thread's last error: 2/3 (source or
// target folder missing), 5 (target is a folder or read-only), 32 (source held
// exclusively, or target open elsewhere), 112 (disk full), 1223 (cancelled), and
// the file fault codes (platform/files/filefault.h: writes count under the target's
// name, the flush of a file system under the first target of the round written
// to it, a file's own flush under its target, a rename under both names, a
// folder's flush under the folder).
//
// A batch abandoned (or destroyed) removes the temporary files it has not renamed.
// A process killed in the middle leaves them behind: IsCopyTempName tells them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/files/folder.h"

namespace platform {

// True for the names the batch gives its temporary files: ".kvcopy-" followed by
// exactly six ASCII letters or digits.
bool IsCopyTempName(std::string_view hostName);

class CopyBatch {
public:
    static constexpr size_t kPieceBytes = size_t{1} << 20;
    // Files from this size on are flushed each on its own (see above).
    static constexpr uint64_t kOwnFlushBytes = uint64_t{4} << 20;
    // The write-back of a file being copied is started every this many bytes.
    static constexpr uint64_t kWriteBackStep = uint64_t{4} << 20;

    // `pump` is called between pieces and before each file; false cancels.
    explicit CopyBatch(std::function<bool()> pump = {});
    ~CopyBatch();
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;

    // Copies `sourceName` of `source` to a temporary file beside `targetName` of
    // `target` (single CP1252 names; each found without regard to case when its
    // exact form is missing). The temporary file gets `lastAccess` and
    // `lastWrite` (0: the source's times). False with the error; nothing of the
    // file is left then. A folder that is not open counts as missing (3).
    bool Add(Folder& source, std::string_view sourceName, Folder& target, std::string_view targetName,
             FileTime lastAccess, FileTime lastWrite);

    // Puts every file added in place and flushes the folders (see above). The
    // batch stops at its first failure, which the next Commit reports (false,
    // FailedIndex): on a failing rename the files renamed before stay in place and
    // the failing file's temporary file is removed; on a failing flush the files
    // not renamed yet keep their temporary files until Abandon. A further Commit
    // goes on after the failure reported.
    bool Commit();
    // The index (in the order of Add) of the file the last Commit failed on.
    size_t FailedIndex() const { return failed_; }
    // True when that failure was the file's rename (not a flush).
    bool FailedOnRename() const { return failedOnRename_; }

    // Stops putting files in place and removes the temporary files not renamed
    // yet; the files renamed before stay.
    void Abandon();

    // Files added and not renamed yet.
    size_t Pending() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    size_t failed_ = 0;
    bool failedOnRename_ = false;
};

}  // namespace platform
