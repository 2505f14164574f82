// The stats of a list of names in one open folder, taken in list order on a
// worker thread, so that a caller who goes through the list and meanwhile looks
// at another folder finds each one ready: the two folders are read side by side.
// A short list, or one whose thread cannot be started, is taken on the caller's
// thread as it asks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/folder.h"

namespace platform {

class StatAhead {
public:
    // Lists shorter than this are not worth a thread.
    static constexpr std::size_t kMinThreaded = 64;

    // `hostNames` are exact host names (UTF-8), as Folder::ForEachName gives them;
    // the folder and the names stay alive and unchanged while this object lives.
    StatAhead(const Folder& folder, std::vector<std::string_view> hostNames);
    ~StatAhead();
    StatAhead(const StatAhead&) = delete;
    StatAhead& operator=(const StatAhead&) = delete;

    std::size_t Size() const { return names_.size(); }
    // The stat of name i (i < Size()), as Folder::StatHost gives it; waits until
    // it is taken. On failure the thread's last error is StatHost's.
    bool Get(std::size_t i, FolderEntryInfo& out);
    // Whether the stats are taken on a thread of their own.
    bool Threaded() const { return worker_.joinable(); }

private:
    struct Result {
        FolderEntryInfo info;
        uint32_t error = 0;  // 0: taken
    };
    void Work();

    const Folder& folder_;
    std::vector<std::string_view> names_;
    std::vector<Result> results_;
    std::atomic<std::size_t> ready_{0};  // results_[0, ready_) are taken
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace platform
