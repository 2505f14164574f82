// A long positioned read (platform/files/fileat.h) in pieces, with the bytes
// that have come in handed on in order to a follower on a helper thread while
// the caller's thread copies the next ones: whatever the follower does with a
// piece runs beside the copy of the pieces after it.
//
// The caller's thread reads every piece, in file order, as ReadFileAt reads: a
// piece that fails or comes back short (the end of the file) ends the read. The
// follower is told the count read so far (a multiple of the piece but for the
// last), several pieces at once where they came in while it was busy, and never
// of bytes not yet in the destination; one call at a time, each seeing what the
// calls before it did. Whoever finds the follower free and bytes not yet told
// tells it: the helper, or the caller's thread when the helper falls behind and
// at the read's end, so that the caller never waits for a helper that gets no
// processor, only for a call the helper is in. The read returns when the
// follower has been told of every byte read and has returned. Without a helper
// thread (it is busy with another read, or none is to be had) the follower is
// told on the caller's thread after each piece.
//
// A follower that throws (memory run out included) is told nothing more, and the
// read reads no piece after the next check: the caller's thread throws what it
// threw, as a follower told on that thread would have, with the thread's last
// error as the read told piece by piece would have left it. Nothing escapes on
// the helper thread.
//
// The helper thread is started at the first such read and kept: between reads
// it sleeps on a condition (no processor time, no lock held), so that a process
// forked or ending meanwhile finds no lock of it taken; a forked child starts
// its own.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/files/file.h"

namespace platform {

using PieceFollower = std::function<void(uint32_t done)>;

// Whether a read of `length` bytes in pieces of `piece` bytes is worth a helper
// thread: it has at least `minPieces` pieces, the process may run on more than
// one processor (its affinity) and the machine is not so busy that the helper
// would take as much as it gives: fewer threads running or waiting
// (platform::GetRunnableThreadCount) than twice the processors allowed; a host
// that cannot tell gets no helper. Without a timed wait: it asks the host once.
bool FollowedReadWorthAThread(uint64_t length, uint32_t piece, uint32_t minPieces);

// Reads `length` bytes at `offset` of `file` into `dest` in pieces of `piece`
// bytes, the follower told on a helper thread (`helper` false: on this thread).
// When the helper has fallen more than `lagPieces` pieces behind (0: never
// before the read's end), this thread tells the follower itself, while those
// pieces are still in its cache. `done` is the count read; false when a piece
// failed (the thread's last error is the failed read's).
bool FollowedRead(FileHandle file, uint64_t offset, void* dest, uint32_t length, uint32_t piece,
                  const PieceFollower& follow, bool helper, uint32_t lagPieces, uint32_t& done);

// For tests: a read that has a helper leaves every piece to it, however far it
// falls behind, and waits at its end until the helper has told the follower of
// all of it (or the follower has failed), so that a test sees the follower on
// the helper on a busy machine too. Off by default.
void SetFollowedReadLeavesAllToTheHelper(bool on);

}  // namespace platform
