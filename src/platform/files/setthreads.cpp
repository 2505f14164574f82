#include "platform/files/setthreads_internal.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::detail {
namespace {

// They wait for work once started and are never ended: a set may come at any
// time, and a thread still at work at exit must not be waited for.
class SetThreads {
public:
    // More jobs than this in one set share the threads.
    static constexpr size_t kMaxThreads = 12;

    void RunAll(std::span<const std::function<void()>> jobs)
    {
        if (jobs.empty())
            return;
        Batch batch;
        {
            std::lock_guard lock(mutex_);
            for (size_t i = 1; i < jobs.size(); ++i)
                queue_.push_back({&jobs[i], &batch});
            batch.left = jobs.size() - 1;
            while (threads_ < kMaxThreads && idle_ < queue_.size()) {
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
        jobs[0]();
        std::unique_lock lock(mutex_);
        // The jobs no thread has begun yet are the caller's.
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->batch != &batch) {
                ++it;
                continue;
            }
            const Job job = *it;
            queue_.erase(it);
            lock.unlock();
            (*job.run)();
            lock.lock();
            --batch.left;
            it = queue_.begin();
        }
        batch.done.wait(lock, [&] { return batch.left == 0; });
    }

private:
    struct Batch {
        size_t left = 0;
        std::condition_variable done;
    };
    struct Job {
        const std::function<void()>* run;
        Batch* batch;
    };

    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            more_.wait(lock, [&] { return !queue_.empty(); });
            --idle_;
            const Job job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            (*job.run)();
            lock.lock();
            if (--job.batch->left == 0)
                job.batch->done.notify_all();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable more_;
    std::deque<Job> queue_;
    size_t threads_ = 0;
    size_t idle_ = 0;
};

SetThreads& Threads()
{
    // Never destroyed: its threads may still be at work at exit.
    static SetThreads* threads = new SetThreads;
    return *threads;
}

}  // namespace

void RunTogether(std::span<const std::function<void()>> jobs)
{
    if (jobs.size() == 1)
        jobs[0]();
    else
        Threads().RunAll(jobs);
}

}  // namespace platform::detail
