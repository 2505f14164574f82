#include "platform/files/folderreadahead.h"

#include <algorithm>
#include <string_view>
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
    // The names are gathered end to end first and the entries made once at their
    // number: grown entry by entry, a long folder's list is copied several times.
    std::string hostNames;
    std::vector<std::pair<std::size_t, bool>> ends;  // end of each name, a folder
    if (!folder_.ForEachName([&](const std::string& hostName, bool isFolder) {
            hostNames += hostName;
            ends.emplace_back(hostNames.size(), isFolder);
        }))
        return;
    struct Name {
        std::string_view host;
        bool isFolder;
    };
    std::vector<Name> names;
    names.reserve(ends.size());
    std::size_t start = 0;
    for (const auto& [end, isFolder] : ends) {
        names.push_back({std::string_view(hostNames).substr(start, end - start), isFolder});
        start = end;
    }
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.host < b.host; });
    entries_.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        Entry& e = entries_[i];
        e.hostName = names[i].host;
        e.name = Utf8ToCp1252(e.hostName);
        e.isFolder = names[i].isFolder;
    }
    if (wanted_ && !wanted_(entries_))
        return;
    for (Entry& e : entries_) {
        if (stop_.load(std::memory_order_relaxed))
            return;
        e.stated = folder_.StatHost(e.hostName, e.info);
        if (!e.stated)
            e.error = GetLastError() != 0 ? GetLastError() : kErrFileNotFound;
    }
    complete_ = true;
}
