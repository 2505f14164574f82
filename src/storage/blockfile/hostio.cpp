/*
 * Reads and writes for the block-file primitives go either at an offset or at the file pointer,
 * and each failure is reported through BlockFileError with the caller's HostIoErrors. Reads run
 * through HostReadInPieces: a positioned read with a callback uses platform::FollowedRead, and any
 * other read loops over ReadFile or ReadFileAt. Writes either go straight out or, while a
 * write-through HostWriteRound is open on the thread, are noted and later made together by End
 * with WriteFilesTogether, each reported as HostWrite would. Every read and every write at the
 * file pointer first ends all open rounds, so none overtakes a noted write.
 */
#include "storage/blockfile/hostio.h"

#include <algorithm>
#include <atomic>

#include "platform/error.h"
#include "platform/files/fileat.h"
#include "platform/files/followedread.h"
#include "platform/files/writeset.h"

#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/state.h"

namespace {

bool Position(platform::FileHandle handle, const std::string& name, uint64_t offset, const storage::HostIoErrors& e,
              const CallCodeRec& ctx)
{
    // kHostHere never seeks, and a seek counts only when it lands exactly on the offset.
    if (offset == storage::kHostHere || FileSub_Positioniere(handle, offset) == offset)
        return true;
    if (e.positionOffset)
        storage::BlockFileError(e.positioning, e.silent, ctx, {storage::OSText(name), storage::Dec(offset)});
    else
        storage::BlockFileError(e.positioning, e.silent, ctx, {storage::OSText(name)});
    return false;
}

// A positioned transfer fails with the handle's or the offset's error where a
// seek would have failed first: those keep the positioning error (the seek made
// again gives its code and text), anything else is the transfer's.
bool PositionAfterFailure(platform::FileHandle handle, const std::string& name, uint64_t offset,
                          const storage::HostIoErrors& e, const CallCodeRec& ctx)
{
    // The code is taken before Position can overwrite the thread's last error.
    const uint32_t code = platform::GetLastError();
    // Returning true tells the caller to report the transfer error. False means the positioning
    // error has already been shown.
    if (offset == storage::kHostHere || (code != platform::kErrInvalidHandle && code != platform::kErrInvalidParameter))
        return true;
    if (!Position(handle, name, offset, e, ctx))
        return false;
    // The failed transfer's code is put back, so the caller's OS text reports it and not the
    // successful seek.
    platform::SetLastError(code);
    return true;
}

bool Counted(uint32_t length, uint32_t done, const std::string& name, const storage::HostIoErrors& e,
             const CallCodeRec& ctx)
{
    // For example, a length of 100 with 60 done reports shortCount with the inserts "100", "60"
    // and the name.
    if (done == length)
        return true;
    if (e.shortCallCode)
        storage::BlockFileError(e.shortCount, e.silent, ctx,
                                {storage::Dec(length), storage::Dec(done), name, ctx.Text()});
    else
        storage::BlockFileError(e.shortCount, e.silent, ctx, {storage::Dec(length), storage::Dec(done), name});
    return false;
}

std::atomic<storage::FollowOnHelper> g_followOnHelper{storage::FollowOnHelper::kAuto};

// The helper falls this many pieces behind before the reading thread looks at
// them itself (while they are still in its cache).
constexpr uint32_t kHelperLag = 2;

// Whether `filled` is told on a helper thread.
bool HelperFollows(uint32_t length, uint32_t piece)
{
    // With no piece size, or a read that fits in one piece (length 65536 with piece 65536), there
    // is only one piece, so no helper is used.
    if (piece == 0 || length <= piece)
        return false;
    switch (g_followOnHelper.load(std::memory_order_relaxed)) {
        case storage::FollowOnHelper::kNever:
            return false;
        case storage::FollowOnHelper::kAlways:
            return true;
        case storage::FollowOnHelper::kAuto:
            break;
    }
    // Under kAuto, a helper is used only for pieces of at least 64 KiB and only where the platform
    // judges one worth a thread.
    return piece >= storage::kFollowedMinPiece &&
           platform::FollowedReadWorthAThread(length, piece, storage::kFollowedPieces);
}

// What a write's outcome reports: the positioning error where a seek would have
// failed first, else the transfer's, or a short count.
bool WriteReported(platform::FileHandle handle, const std::string& name, uint64_t offset, uint32_t length, bool ok,
                   uint32_t done, const storage::HostIoErrors& e, const CallCodeRec& ctx)
{
    if (!ok && !PositionAfterFailure(handle, name, offset, e, ctx))
        return false;
    if (!ok) {
        storage::BlockFileError(e.transfer, e.silent, ctx, {storage::OSText(name)});
        return false;
    }
    return Counted(length, done, name, e, ctx);
}

// This is the innermost noting round of this thread. Rounds opened under another durability never
// set it.
thread_local storage::HostWriteRound* t_round = nullptr;

}  // namespace

storage::FollowOnHelper storage::SetFollowOnHelper(storage::FollowOnHelper setting)
{
    return g_followOnHelper.exchange(setting);
}

bool storage::HostRead(platform::FileHandle handle, const std::string& name, void* dest, uint64_t offset,
                       uint32_t length, const storage::HostIoErrors& e, const CallCodeRec& ctx)
{
    // A piece of the whole length and no callback make this one read through the loop below.
    return HostReadInPieces(handle, name, dest, offset, length, length, e, ctx, {});
}

bool storage::HostReadInPieces(platform::FileHandle handle, const std::string& name, void* dest, uint64_t offset,
                               uint32_t length, uint32_t piece, const storage::HostIoErrors& e, const CallCodeRec& ctx,
                               const storage::PieceFilled& filled)
{
    // Noted writes are made first, so the read sees the bytes they put down.
    storage::HostWriteRound::EndAll();
    auto* bytes = static_cast<uint8_t*>(dest);
    uint32_t done = 0;
    // The followed path needs both an offset and a callback. A read at the file pointer with a
    // callback takes the loop instead.
    if (offset != storage::kHostHere && filled) {
        // Forced for tests, the helper is left to tell everything it can.
        const uint32_t lag =
            g_followOnHelper.load(std::memory_order_relaxed) == storage::FollowOnHelper::kAlways ? 0 : kHelperLag;
        // A piece size of 0 means the whole length as one piece.
        if (!platform::FollowedRead(handle, offset, dest, length, piece ? piece : length, filled,
                                    HelperFollows(length, piece), lag, done)) {
            if (PositionAfterFailure(handle, name, offset, e, ctx))
                storage::BlockFileError(e.transfer, e.silent, ctx, {storage::OSText(name)});
            return false;
        }
        return Counted(length, done, name, e, ctx);
    }
    for (;;) {
        // A call that returns short has met the end of the file.
        const uint32_t want = piece ? std::min(piece, length - done) : length - done;
        uint32_t got = 0;
        const bool ok = offset == storage::kHostHere
                            ? platform::ReadFile(handle, bytes + done, want, &got)
                            : platform::ReadFileAt(handle, offset + done, bytes + done, want, &got);
        if (!ok && !PositionAfterFailure(handle, name, offset, e, ctx))
            return false;
        if (!ok) {
            storage::BlockFileError(e.transfer, e.silent, ctx, {storage::OSText(name)});
            return false;
        }
        done += got;
        // The callback gets the running total, and it is not called after a read that returned no
        // bytes.
        if (filled && got)
            filled(done);
        // Counted then reports any shortfall below length.
        if (got < want || done == length)
            break;
    }
    return Counted(length, done, name, e, ctx);
}

bool storage::HostWrite(platform::FileHandle handle, const std::string& name, const void* data, uint64_t offset,
                        uint32_t length, const storage::HostIoErrors& e, const CallCodeRec& ctx)
{
    // Only positioned writes are noted. They return true before reaching the disk, and their
    // errors surface at End.
    if (t_round && offset != storage::kHostHere) {
        t_round->Note(handle, name, data, offset, length, e, ctx);
        return true;
    }
    // A write at the file pointer first makes every noted write, so it cannot overtake them.
    storage::HostWriteRound::EndAll();
    uint32_t done = 0;
    const bool ok = offset == storage::kHostHere ? platform::WriteFile(handle, data, length, &done)
                                                 : platform::WriteFileAt(handle, offset, data, length, &done);
    return WriteReported(handle, name, offset, length, ok, done, e, ctx);
}

storage::HostWriteRound::HostWriteRound()
{
    // Under any other durability the round leaves t_round alone, so it notes nothing and AddFlush
    // flushes at once.
    if (storage::BlockFiles().durability != storage::Durability::kWriteThrough)
        return;
    // What the outer rounds noted is made before this round becomes innermost.
    EndAll();
    noting_ = true;
    outer_ = t_round;
    t_round = this;
}

storage::HostWriteRound::~HostWriteRound()
{
    End();
    // Only a round that linked itself in unlinks itself.
    if (noting_)
        t_round = outer_;
}

storage::HostWriteRound* storage::HostWriteRound::Current() { return t_round; }

void storage::HostWriteRound::EndAll()
{
    std::vector<HostWriteRound*> open;
    // Rounds are collected from innermost to outermost, and the reverse walk then ends the
    // outermost first.
    for (HostWriteRound* r = t_round; r; r = r->outer_)
        open.push_back(r);
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        (*it)->End();
}

void storage::HostWriteRound::Note(platform::FileHandle handle, const std::string& name, const void* data,
                                   uint64_t offset, uint32_t length, const storage::HostIoErrors& errors,
                                   const CallCodeRec& ctx)
{
    // The bytes are copied, so the caller may reuse its buffer at once. The apart flag is taken as
    // it stands when the write is noted.
    Entry& entry = entries_.emplace_back();
    entry.handle = handle;
    entry.name = name;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (length)
        entry.bytes.assign(bytes, bytes + length);
    entry.offset = offset;
    entry.errors = errors;
    entry.ctx = ctx;
    entry.apart = apart_;
}

void storage::HostWriteRound::AddFlush(platform::FileHandle handle, std::function<void(uint32_t)> done)
{
    // A round that does not note flushes now and tells `done` 0 or the system's error code.
    if (!noting_) {
        done(platform::FlushFileBuffers(handle) ? 0 : platform::GetLastError());
        return;
    }
    Entry& entry = entries_.emplace_back();
    entry.handle = handle;
    entry.flush = true;
    entry.done = std::move(done);
}

void storage::HostWriteRound::OnLastWriteFailed(std::function<void()> failed)
{
    // The hook is dropped when nothing is noted or the last entry is a flush.
    if (!entries_.empty() && !entries_.back().flush)
        entries_.back().failed.push_back(std::move(failed));
}

bool storage::HostWriteRound::End()
{
    if (entries_.empty())
        return true;
    // Moving the entries out and clearing leaves the round open and empty, so anything noted from
    // `done` or the hooks goes into a new batch.
    std::vector<Entry> entries = std::move(entries_);
    entries_.clear();
    std::vector<platform::FileSetEntry> set;
    for (const Entry& e : entries)
        set.push_back({e.handle, e.offset, e.bytes.data(), uint32_t(e.bytes.size()), e.flush, e.apart});
    std::vector<platform::FileSetResult> results(set.size());
    // A handle the set cannot take is reported per entry; nothing else fails the call itself.
    const bool all = platform::WriteFilesTogether(set, results);
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        const platform::FileSetResult& r = results[i];
        // The entry's code is made the last error, so PositionAfterFailure and the OS text in
        // WriteReported see it.
        if (r.error)
            platform::SetLastError(r.error);
        if (e.flush) {
            e.done(r.error);
            continue;
        }
        // WriteReported shows any error itself. Only a failed write runs its hooks, in the order
        // they were given.
        if (WriteReported(e.handle, e.name, e.offset, uint32_t(e.bytes.size()), r.error == 0, r.written, e.errors,
                          e.ctx))
            continue;
        for (const auto& failed : e.failed)
            failed();
    }
    // The result is false if any entry failed, even though each failure was already reported
    // above.
    return all;
}
