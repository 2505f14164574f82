/*
 * Stats a list of names in a folder ahead of the caller on one worker thread; the caller collects
 * each result with Get. ready_ counts finished entries and is published with release, so
 * results_[i] is read only once ready_ exceeds i. Short lists, an unopened folder, or a failed
 * thread start leave results_ empty and no thread, and Get then stats each name directly.
 */
#include "platform/statahead.h"

#include <system_error>
#include <utility>

#include "platform/error.h"

platform::StatAhead::StatAhead(const Folder& folder, std::vector<std::string_view> hostNames)
    : folder_(folder), names_(std::move(hostNames))
{
    if (names_.size() < kMinThreaded || !folder_.IsOpen())
        return;
    results_.resize(names_.size());
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        results_.clear();  // no thread: Get stats each name itself
    }
}

platform::StatAhead::~StatAhead()
{
    if (worker_.joinable()) {
        stop_.store(true, std::memory_order_relaxed);
        worker_.join();
    }
}

void platform::StatAhead::Work()
{
    for (std::size_t i = 0; i < names_.size() && !stop_.load(std::memory_order_relaxed); ++i) {
        Result& r = results_[i];
        const std::string host(names_[i]);
        if (!folder_.StatHost(host, r.info))
            r.error = GetLastError() != 0 ? GetLastError() : kErrFileNotFound;
        ready_.store(i + 1, std::memory_order_release);
        // Costs no system call while nobody waits.
        ready_.notify_one();
    }
}

bool platform::StatAhead::Get(std::size_t i, FolderEntryInfo& out)
{
    if (!worker_.joinable())
        return folder_.StatHost(std::string(names_[i]), out);
    std::size_t ready = ready_.load(std::memory_order_acquire);
    while (ready <= i) {
        // Blocks until ready_ moves off the value last seen, then rechecks, since one step may not
        // reach i.
        ready_.wait(ready, std::memory_order_acquire);
        ready = ready_.load(std::memory_order_acquire);
    }
    const Result& r = results_[i];
    if (r.error != 0) {
        SetLastError(r.error);
        return false;
    }
    out = r.info;
    return true;
}
