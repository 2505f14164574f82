// The stats of a list of names in one open folder, taken ahead on worker
// threads, so that a caller who goes through the list and meanwhile looks at
// another folder finds each one ready: the folders are read side by side, and a
// long list by several threads at once. The workers take the list in chunks, in
// list order; a caller who reaches a chunk not taken yet stats the next ones
// itself instead of waiting. A short list, or one whose threads cannot be
// started, is taken on the caller's thread as it asks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/files/folder.h"

namespace platform {

class StatAhead {
public:
    // Lists shorter than this are not worth a thread.
    static constexpr std::size_t kMinThreaded = 64;
    // Names a worker takes at a time.
    static constexpr std::size_t kChunk = 32;
    // Workers for a list of default length.
    static constexpr unsigned kDefaultWorkers = 2;

    // `hostNames` are exact host names (UTF-8), as Folder::ForEachName gives them;
    // the folder and the names stay alive and unchanged while this object lives.
    StatAhead(const Folder& folder, std::vector<std::string_view> hostNames, unsigned workers = kDefaultWorkers);
    ~StatAhead();
    StatAhead(const StatAhead&) = delete;
    StatAhead& operator=(const StatAhead&) = delete;

    std::size_t Size() const { return names_.size(); }
    // The stat of name i (i < Size()), as Folder::StatHost gives it; waits until
    // it is taken. On failure the thread's last error is StatHost's.
    bool Get(std::size_t i, FolderEntryInfo& out);
    // Whether the stats are taken on threads of their own.
    bool Threaded() const { return !workers_.empty(); }

private:
    struct Result {
        FolderEntryInfo info;
        uint32_t error = 0;  // 0: taken
    };
    static_assert(std::is_trivially_destructible_v<Result>);
    Result* At(std::size_t i) const
    {
        return std::launder(reinterpret_cast<Result*>(results_.get() + i * sizeof(Result)));
    }
    // Takes the next chunk nobody has taken; false when none is left.
    bool TakeChunk();
    void Work();

    const Folder& folder_;
    std::vector<std::string_view> names_;
    std::size_t chunks_;  // of kChunk names, the last one shorter
    // Room for a result per name, made by whoever stats the name: it is not
    // cleared up front, so each page is first touched by the thread that fills it.
    std::unique_ptr<std::byte[]> results_;
    std::unique_ptr<std::atomic<bool>[]> done_;  // by chunk: its results are in
    std::atomic<std::size_t> nextChunk_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

}  // namespace platform
