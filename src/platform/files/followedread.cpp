#include "platform/files/followedread.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/error.h"
#include "platform/files/fileat.h"
#include "platform/processes/sysinfo.h"

namespace platform {
namespace {

// The count read so far, with the read's end in the top bit: one word the
// helper waits on.
constexpr uint64_t kEnded = uint64_t(1) << 32;
// Rounds the helper looks for the next piece (or waits for the token) before it
// sleeps or gives its processor up: a piece is some ten microseconds of copying
// away.
constexpr int kSpins = 256;
// The most threads running or waiting for each allowed processor at which a
// read still takes the helper.
constexpr uint32_t kThreadsPerProcessor = 2;

void Relax() { __builtin_ia32_pause(); }

// One read's hand-over between the reading thread and the helper. Whoever holds
// the token tells the follower; the reader takes it over when the helper falls
// behind or the read has ended, so it never waits for a helper that has no
// processor. A follower that throws is told nothing more: what it threw is kept
// for the reader to throw on its own thread, as a follower told there would.
struct Followed {
    std::atomic<uint64_t> progress{0};
    std::atomic<uint32_t> told{0};
    std::atomic<bool> token{false};
    std::atomic<bool> failed{false};
    std::atomic<uint32_t> calls{0};  // the follower's calls ended, told or failed
    std::exception_ptr failure;      // written once, by the token's holder
    const PieceFollower* follow = nullptr;

    bool TryTake()
    {
        return !token.load(std::memory_order_relaxed) && !token.exchange(true, std::memory_order_acquire);
    }
    void Give() { token.store(false, std::memory_order_release); }
    bool Failed() const { return failed.load(std::memory_order_acquire); }

    // Tells the follower of everything in up to `in`; the token is held.
    void TellUpTo(uint32_t in)
    {
        if (in <= told.load(std::memory_order_relaxed) || Failed())
            return;
        try {
            (*follow)(in);
        } catch (...) {
            failure = std::current_exception();
            failed.store(true, std::memory_order_release);
            Called();
            return;
        }
        told.store(in, std::memory_order_release);
        Called();
    }
    void Called()
    {
        calls.fetch_add(1, std::memory_order_release);
        calls.notify_all();
    }

    // The helper's part: follows the read until it has ended and all is told,
    // or the follower has failed.
    void Help()
    {
        int busy = 0;
        for (;;) {
            if (Failed())
                return;
            const uint64_t now = progress.load(std::memory_order_acquire);
            const auto in = uint32_t(now);
            if (in > told.load(std::memory_order_acquire)) {
                if (TryTake()) {
                    TellUpTo(in);
                    Give();
                    busy = 0;
                } else {
                    // The reader tells the pieces itself for now.
                    ++busy < kSpins ? Relax() : std::this_thread::yield();
                }
                continue;
            }
            if (now & kEnded)
                return;
            bool moved = false;
            for (int i = 0; i < kSpins && !moved; ++i) {
                Relax();
                moved = progress.load(std::memory_order_acquire) != now;
            }
            if (!moved)
                progress.wait(now, std::memory_order_acquire);
        }
    }
};

// The process's helper thread, started at its first use and kept: it takes one
// read at a time. Kept on the heap for the life of the process (the thread may
// still be waiting when static objects are destroyed). A child process made by
// fork has no helper thread and makes its own.
class Helper {
public:
    static Helper* Get()
    {
        static std::atomic<Helper*> helper{nullptr};
        static std::mutex making;
        Helper* h = helper.load(std::memory_order_acquire);
        if (h && h->pid_ == ::getpid())
            return h->failed_ ? nullptr : h;
        std::lock_guard lock(making);
        h = helper.load(std::memory_order_acquire);
        if (!h || h->pid_ != ::getpid()) {
            h = new Helper(h);
            helper.store(h, std::memory_order_release);
        }
        return h->failed_ ? nullptr : h;
    }

    // Hands the read to the thread; false when it is busy with another one.
    bool Take(const std::shared_ptr<Followed>& read)
    {
        {
            std::lock_guard lock(mutex_);
            if (job_)
                return false;
            job_ = read;
        }
        wake_.notify_one();
        return true;
    }

private:
    // `before` is the helper of the process this one was forked from (kept
    // reachable).
    explicit Helper(Helper* before) : pid_(::getpid()), before_(before)
    {
        try {
            std::thread([this] { Run(); }).detach();
        } catch (const std::system_error&) {
            failed_ = true;
        }
    }

    void Run()
    {
        for (;;) {
            std::shared_ptr<Followed> read;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return job_ != nullptr; });
                read = job_;
            }
            read->Help();
            std::lock_guard lock(mutex_);
            job_.reset();
        }
    }

    const pid_t pid_;
    [[maybe_unused]] Helper* const before_;
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Followed> job_;
};

std::atomic<bool>& AllToTheHelper()
{
    static std::atomic<bool> on{false};
    return on;
}

}  // namespace

void SetFollowedReadLeavesAllToTheHelper(bool on) { AllToTheHelper().store(on, std::memory_order_relaxed); }

bool FollowedReadWorthAThread(uint64_t length, uint32_t piece, uint32_t minPieces)
{
    if (!piece || length / piece < minPieces)
        return false;
    const unsigned allowed = GetAllowedProcessorCount();
    if (allowed < 2)
        return false;
    // Below two threads for each processor allowed (this one among them) the
    // helper gets its share and pays; the open was measured losing by it above
    // about four, so from two on the read goes alone.
    const std::optional<uint32_t> runnable = GetRunnableThreadCount();
    return runnable && *runnable < kThreadsPerProcessor * allowed;
}

bool FollowedRead(FileHandle file, uint64_t offset, void* dest, uint32_t length, uint32_t piece,
                  const PieceFollower& follow, bool helper, uint32_t lagPieces, uint32_t& done)
{
    auto* bytes = static_cast<uint8_t*>(dest);
    piece = std::max<uint32_t>(piece, 1);
    std::shared_ptr<Followed> read;
    if (helper && follow && length > piece) {
        Helper* h = Helper::Get();
        read = std::make_shared<Followed>();
        read->follow = &follow;
        if (!h || !h->Take(read))
            read.reset();
    }
    const bool allToTheHelper = read && AllToTheHelper().load(std::memory_order_relaxed);
    const uint64_t lag = lagPieces && !allToTheHelper ? uint64_t(lagPieces) * piece : ~uint64_t(0);
    done = 0;
    bool ok = true;
    uint32_t error = 0, errorBefore = 0;
    for (;;) {
        const uint32_t want = std::min(piece, length - done);
        uint32_t got = 0;
        errorBefore = GetLastError();
        ok = ReadFileAt(file, offset + done, bytes + done, want, &got);
        if (!ok) {
            error = GetLastError();
            break;
        }
        done += got;
        if (got && read) {
            read->progress.store(done, std::memory_order_release);
            read->progress.notify_one();
            if (done - read->told.load(std::memory_order_acquire) > lag && read->TryTake()) {
                read->TellUpTo(done);
                read->Give();
            }
            // A failed follower ends the read where the read told piece by
            // piece would have ended it.
            if (read->Failed())
                break;
        } else if (got && follow) {
            follow(done);
        }
        if (got < want || done == length)
            break;
    }
    if (read) {
        // What the helper has not told yet is told here: the helper holds the
        // token only while it tells of pieces already in.
        read->progress.store(kEnded | done, std::memory_order_release);
        read->progress.notify_one();
        // The tests' setting: whatever the helper's share of processor time,
        // it tells everything (no timed wait: it waits on the helper's steps).
        if (allToTheHelper)
            for (uint32_t calls = read->calls.load(std::memory_order_acquire);
                 read->told.load(std::memory_order_acquire) < done && !read->Failed();
                 calls = read->calls.load(std::memory_order_acquire))
                read->calls.wait(calls, std::memory_order_acquire);
        for (int i = 0; !read->TryTake(); ++i)
            i < kSpins ? Relax() : std::this_thread::yield();
        read->TellUpTo(done);
        read->Give();
        if (read->Failed()) {
            // Told piece by piece, the read would not have gone on to a piece
            // after the one its follower failed at: a read that failed since
            // leaves the thread's last error as it was before it.
            if (!ok)
                SetLastError(errorBefore);
            std::rethrow_exception(read->failure);
        }
    }
    if (!ok)
        SetLastError(error);
    return ok;
}

}  // namespace platform
