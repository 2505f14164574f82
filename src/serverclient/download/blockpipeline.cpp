#include "serverclient/download/blockpipeline.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "base/checksum/checksum.h"
#include "base/compress/compress.h"
#include "platform/error.h"
#include "platform/processes/sysinfo.h"
#include "serverclient/download/getfile.h"

namespace serverclient {

void BlockPipeline::Begin(platform::FileHandle file, uint64_t limit)
{
    std::lock_guard lock(mutex_);
    file_ = file;
    limit_ = limit;
    faults_.clear();
    first_ = true;
    writeFailed_ = faulted_ = false;
    size_ = writtenBackTo_ = 0;
    crc1_ = crc2_ = 0;
    byteSum_ = 0;
}

void BlockPipeline::StartThreads()
{
    if (triedThreads_)
        return;
    triedThreads_ = true;
    static_assert(kFirstWorkerSlot + int(kMaxWorkers) <= base::kZipSlotCount);
    // One worker for each processor this program may run on but the one of the
    // calling thread (which receives and copies the blocks), at least one: a
    // program pinned to two processors beside its server gains nothing from more
    // threads than it can run, only their switches and wakes.
    const unsigned cores = std::max(2u, platform::GetAllowedProcessorCount());
    const unsigned workers = std::clamp(cores - 1, 1u, kMaxWorkers);
    // Room for four blocks per worker and two more: the blocks are written one
    // after the other, and a write that waits for the disk, or a worker the host
    // holds back, should not stop the socket at once.
    slots_.resize(4 * workers + 2);
    try {
        for (unsigned i = 0; i < workers; ++i) {
            threads_.emplace_back([this, i] { WorkerLoop(int(kFirstWorkerSlot + i)); });
            ++workers_;
        }
    } catch (const std::system_error&) {
        if (threads_.empty()) {
            slots_.resize(1);
            return;
        }
    }
    threaded_ = true;
}

void BlockPipeline::Take(const uint8_t* data, uint32_t length, bool compressed, uint32_t expected)
{
    if (slots_.empty())
        slots_.resize(1);
    // Only this thread counts blocks in; the lock is taken only to wait, and
    // while it waits it expands blocks no worker has taken yet.
    if (submitted_ - writtenSeen_.load(std::memory_order_acquire) >= slots_.size()) {
        std::unique_lock lock(mutex_);
        WaitHelping(lock, [&] { return submitted_ - written_ < slots_.size(); });
    }
    Slot& s = slots_[submitted_ % slots_.size()];
    s.in.assign(data, data + length);
    s.compressed = compressed;
    s.expected = expected;
}

void BlockPipeline::Publish()
{
    std::unique_lock lock(mutex_);
    Slot& s = slots_[submitted_ % slots_.size()];
    if (!threaded_) {
        lock.unlock();
        Expand(s, kCallerZipSlot);
        WriteInOrder(s);
        lock.lock();
        // Counted as taken too: threads started for a later file of the batch
        // must not take this slot up again.
        ++submitted_;
        ++claimed_;
        ++written_;
        writtenSeen_.store(written_, std::memory_order_release);
        return;
    }
    ++submitted_;
    // A worker is woken only when the workers awake (each takes the next block
    // as it finishes one) are fewer than the blocks waiting: a wake costs the
    // calling thread more than handing a block on. Woken after the lock is free,
    // a worker does not wait for it at once.
    const bool wake = sleeping_ > 0 && submitted_ - claimed_ > workers_ - sleeping_;
    lock.unlock();
    if (wake)
        work_.notify_one();
}

void BlockPipeline::Drain()
{
    std::unique_lock lock(mutex_);
    WaitHelping(lock, [&] { return written_ == submitted_; });
}

// The calling thread waits for `done`; a block handed in that no worker has taken
// yet it expands itself meanwhile (in its own compression slot), so that the
// workers and the calling thread together keep the processors busy and no
// thread more than the processors allowed is needed for it.
void BlockPipeline::WaitHelping(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done)
{
    while (!done()) {
        if (claimed_ == submitted_) {
            // Only this thread hands blocks in: until it wakes, a block can only
            // be written, never become free to take.
            freed_.wait(lock);
            continue;
        }
        ExpandNext(lock, kCallerZipSlot);
    }
}

// Takes the next block handed in, expands it (without the lock) and writes what
// is ready in order.
void BlockPipeline::ExpandNext(std::unique_lock<std::mutex>& lock, int zipSlot)
{
    Slot& s = slots_[claimed_++ % slots_.size()];
    lock.unlock();
    Expand(s, zipSlot);
    lock.lock();
    s.ready = true;
    WriteReadyBlocks(lock);
}

std::vector<BlockFault> BlockPipeline::TakeFaults()
{
    std::lock_guard lock(mutex_);
    std::vector<BlockFault> out;
    out.swap(faults_);
    return out;
}

void BlockPipeline::StartWriteBack()
{
    if (size_ > writtenBackTo_)
        platform::StartWriteBack(file_, writtenBackTo_, size_ - writtenBackTo_);
    writtenBackTo_ = size_;
}

// A block that fails to expand is still written (its data as received), one of
// the wrong length as expanded.
void BlockPipeline::Expand(Slot& s, int zipSlot)
{
    s.fault.reset();
    s.data = s.in.data();
    s.length = uint32_t(s.in.size());
    if (!s.compressed || s.in.empty())
        return;
    // Not cleared: inflate writes what it reports, and only that is read.
    if (!s.out)
        s.out.reset(new uint8_t[kGetFileBlockMax]);
    uint32_t out = kGetFileBlockMax;
    const int z = ZipUncompress(zipSlot, s.out.get(), out, s.in.data(), uint32_t(s.in.size()));
    if (z != base::kZipOk || out == 0 || out > kGetFileBlockMax) {
        s.fault = BlockFault::kExpand;
        return;
    }
    if (out != s.expected)
        s.fault = BlockFault::kExpandLength;
    s.data = s.out.get();
    s.length = out;
}

void BlockPipeline::Report(BlockFault f)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(f);
}

void BlockPipeline::WriteInOrder(const Slot& s)
{
    if (s.fault) {
        Report({*s.fault});
        faulted_ = true;
    }
    if (s.length > 0) {
        size_ += s.length;
        UpdateFileChecksums(s.data, s.length, crc1_, crc2_, byteSum_, first_);
        uint32_t done = 0;
        if (!writeFailed_ && (!platform::WriteFile(file_, s.data, s.length, &done) || done != s.length)) {
            Report({BlockFault::kWrite, platform::GetLastError()});
            writeFailed_ = faulted_ = true;
        }
        first_ = false;
        if (!writeFailed_ && size_ - writtenBackTo_ >= kWriteBackStep)
            StartWriteBack();
    } else if (first_) {
        UpdateFileChecksums(s.data, 0, crc1_, crc2_, byteSum_, true);
        first_ = false;
    }
    // Once a block failed, the length no longer tells anything new.
    if (size_ > limit_ && !faulted_) {
        Report({BlockFault::kTooLong});
        faulted_ = true;
    }
}

void BlockPipeline::WorkerLoop(int zipSlot)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!stop_ && claimed_ == submitted_) {
            ++sleeping_;
            work_.wait(lock, [&] { return stop_ || claimed_ < submitted_; });
            --sleeping_;
        }
        if (stop_)
            return;
        ExpandNext(lock, zipSlot);
    }
}

// The worker that finds the next block to write ready writes it and every ready
// one after it, in order; while it does, the others leave theirs to it.
void BlockPipeline::WriteReadyBlocks(std::unique_lock<std::mutex>& lock)
{
    if (writing_)
        return;
    writing_ = true;
    while (written_ < submitted_ && slots_[written_ % slots_.size()].ready) {
        Slot& s = slots_[written_ % slots_.size()];
        lock.unlock();
        WriteInOrder(s);
        lock.lock();
        s.ready = false;
        ++written_;
        writtenSeen_.store(written_, std::memory_order_release);
        // Wakes the calling thread only when it waits for a slot or the end.
        freed_.notify_one();
    }
    writing_ = false;
}

void BlockPipeline::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    freed_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
    threaded_ = false;
}

}  // namespace serverclient
