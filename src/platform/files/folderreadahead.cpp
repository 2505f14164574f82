#include "platform/files/folderreadahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text/cp1252.h"

platform::FolderReadAhead::FolderReadAhead(std::string_view path, Wanted wanted)
    : path_(path), wanted_(std::move(wanted))
{
    if (!folder_.Open(path_))
        return;
    try {
        thread_ = std::thread([this] { Read(); });
    } catch (const std::system_error&) {
        // Without a thread the caller reads the folder itself.
        return;
    }
    // A process that ends before the owner is done stops the reading first: the
    // thread must not outlive what the exit tears down.
    exitStop_ = AddExitRemoval([this] { Stop(); });
}

platform::FolderReadAhead::~FolderReadAhead()
{
    if (exitStop_ != 0)
        DropExitRemoval(exitStop_);
    Stop();
}

void platform::FolderReadAhead::Stop()
{
    stop_.store(true, std::memory_order_relaxed);
    Wait();
}

bool platform::FolderReadAhead::Wait()
{
    if (!joined_ && thread_.joinable()) {
        thread_.join();
        joined_ = true;
    }
    return joined_ && complete_;
}

void platform::FolderReadAhead::Read()
{
    const bool listed = folder_.ForEachName([&](const std::string& hostName, bool isFolder) {
        Entry e;
        e.hostName = hostName;
        e.isFolder = isFolder;
        entries_.push_back(std::move(e));
    });
    if (!listed)
        return;
    for (Entry& e : entries_)
        e.name = Utf8ToCp1252(e.hostName);
    if (wanted_ && !wanted_(entries_))
        return;
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.hostName < b.hostName; });
    for (Entry& e : entries_) {
        if (stop_.load(std::memory_order_relaxed))
            return;
        e.stated = folder_.StatHost(e.hostName, e.info);
        if (!e.stated)
            e.error = GetLastError() != 0 ? GetLastError() : kErrFileNotFound;
    }
    complete_ = true;
}
