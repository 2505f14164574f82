#include "platform/files/statahead.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "platform/error.h"

platform::StatAhead::StatAhead(const Folder& folder, std::vector<std::string_view> hostNames, unsigned workers)
    : folder_(folder), names_(std::move(hostNames)), chunks_((names_.size() + kChunk - 1) / kChunk)
{
    if (names_.size() < kMinThreaded || !folder_.IsOpen() || workers == 0)
        return;
    results_.reset(new std::byte[names_.size() * sizeof(Result)]);
    done_ = std::make_unique<std::atomic<bool>[]>(chunks_);
    try {
        for (unsigned w = 0; w < workers; ++w)
            workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // The threads started go on; the caller takes the rest itself. Without
        // any, Get stats each name itself.
        if (workers_.empty()) {
            results_.reset();
            done_.reset();
        }
    }
}

platform::StatAhead::~StatAhead()
{
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& t : workers_)
        t.join();
}

bool platform::StatAhead::TakeChunk()
{
    if (stop_.load(std::memory_order_relaxed) || nextChunk_.load(std::memory_order_relaxed) >= chunks_)
        return false;
    const std::size_t c = nextChunk_.fetch_add(1, std::memory_order_relaxed);
    if (c >= chunks_)
        return false;
    const std::size_t end = std::min(names_.size(), (c + 1) * kChunk);
    std::string host;
    for (std::size_t i = c * kChunk; i < end; ++i) {
        Result& r = *::new (results_.get() + i * sizeof(Result)) Result;
        host.assign(names_[i]);
        if (!folder_.StatHost(host, r.info))
            r.error = GetLastError() != 0 ? GetLastError() : kErrFileNotFound;
    }
    done_[c].store(true, std::memory_order_release);
    // Costs no system call while nobody waits.
    done_[c].notify_all();
    return true;
}

void platform::StatAhead::Work()
{
    while (TakeChunk()) {
    }
}

bool platform::StatAhead::Get(std::size_t i, FolderEntryInfo& out)
{
    if (!done_)
        return folder_.StatHost(std::string(names_[i]), out);
    std::atomic<bool>& done = done_[i / kChunk];
    // Rather than wait for a chunk still ahead of the workers, the caller takes
    // chunks itself; once all are taken it waits for the one it needs.
    while (!done.load(std::memory_order_acquire))
        if (!TakeChunk())
            done.wait(false, std::memory_order_acquire);
    const Result& r = *At(i);
    if (r.error != 0) {
        SetLastError(r.error);
        return false;
    }
    out = r.info;
    return true;
}
