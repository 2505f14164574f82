#include "platform/files/flushset.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/error.h"
#include "platform/files/file_internal.h"
#include "platform/files/filefault_internal.h"

namespace platform {
namespace {

uint32_t SyncDescriptor(int fd) { return ::fsync(fd) == 0 ? 0 : ErrorFromErrno(errno); }

// The threads that flush the files of a set beside the calling thread. They
// wait for work once started and are never ended: a set may come at any time,
// and a thread still flushing at exit must not be waited for.
class FlushThreads {
public:
    // More files than this in one set share the threads.
    static constexpr size_t kMaxThreads = 12;

    // Flushes fds[i] into results[i], fds[0] on the calling thread.
    void SyncAll(const std::vector<int>& fds, std::vector<uint32_t>& results)
    {
        if (fds.empty())
            return;
        Batch batch;
        {
            std::lock_guard lock(mutex_);
            for (size_t i = 1; i < fds.size(); ++i)
                jobs_.push_back({fds[i], &results[i], &batch});
            batch.left = fds.size() - 1;
            while (threads_ < kMaxThreads && idle_ < jobs_.size()) {
                try {
                    std::thread([this] { Run(); }).detach();
                } catch (const std::system_error&) {
                    break;  // the calling thread takes what no thread takes
                }
                ++threads_;
                ++idle_;
            }
            more_.notify_all();
        }
        results[0] = SyncDescriptor(fds[0]);
        std::unique_lock lock(mutex_);
        // The flushes no thread has begun yet are the caller's.
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->batch != &batch) {
                ++it;
                continue;
            }
            const Job job = *it;
            it = jobs_.erase(it);
            lock.unlock();
            *job.result = SyncDescriptor(job.fd);
            lock.lock();
            --batch.left;
            it = jobs_.begin();
        }
        batch.done.wait(lock, [&] { return batch.left == 0; });
    }

private:
    struct Batch {
        size_t left = 0;
        std::condition_variable done;
    };
    struct Job {
        int fd;
        uint32_t* result;
        Batch* batch;
    };

    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            more_.wait(lock, [&] { return !jobs_.empty(); });
            --idle_;
            const Job job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            const uint32_t r = SyncDescriptor(job.fd);
            lock.lock();
            *job.result = r;
            if (--job.batch->left == 0)
                job.batch->done.notify_all();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable more_;
    std::deque<Job> jobs_;
    size_t threads_ = 0;
    size_t idle_ = 0;
};

FlushThreads& Threads()
{
    // Never destroyed: its threads may still be at work at exit.
    static FlushThreads* threads = new FlushThreads;
    return *threads;
}

}  // namespace

bool FlushFileBuffersTogether(std::span<const FileHandle> files, std::span<uint32_t> results)
{
    if (results.size() < files.size()) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    std::vector<std::shared_ptr<const void>> held;
    std::vector<int> fds;
    std::vector<size_t> slots;
    bool stop = false;
    for (size_t i = 0; i < files.size(); ++i)
        results[i] = 0;
    for (size_t i = 0; i < files.size() && !stop; ++i) {
        int fd = -1;
        std::string host;
        uint32_t error = 0;
        std::shared_ptr<const void> h = detail::FlushTarget(files[i], fd, host, error);
        results[i] = error;
        if (!h)
            continue;
        const detail::FaultDecision d = detail::CheckFileFaultDeferringStop(FileOp::kFlush, host);
        if (d.stopBefore) {
            stop = true;
        } else if (d.fail) {
            results[i] = d.error;
        } else {
            held.push_back(std::move(h));
            fds.push_back(fd);
            slots.push_back(i);
        }
    }
    std::vector<uint32_t> codes(fds.size(), 0);
    if (fds.size() == 1)
        codes[0] = SyncDescriptor(fds[0]);
    else
        Threads().SyncAll(fds, codes);
    if (stop)
        detail::StopProcessForFault();
    for (size_t k = 0; k < slots.size(); ++k)
        results[slots[k]] = codes[k];
    for (size_t i = 0; i < files.size(); ++i) {
        if (results[i] != 0) {
            SetLastError(results[i]);
            return false;
        }
    }
    return true;
}

}  // namespace platform
