// A folder's names and the stat of each name, read on a thread of its own from
// the moment the object is made, for a caller that has other work to do before
// it needs them (the launcher reads its own folder while the window system
// starts). The result is what Folder::ForEachName and Folder::StatHost give at
// the time of the reading; the caller judges whether that is still its folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/folder.h"

namespace platform {

class FolderReadAhead {
public:
    struct Entry {
        std::string hostName;  // exact host name (UTF-8)
        std::string name;      // the name in CP1252
        bool isFolder = false;
        bool stated = false;  // the stat was taken and found the name
        uint32_t error = 0;   // why not, as StatHost left it
        FolderEntryInfo info;
    };
    // Called on the reading thread once the names are listed: false ends the
    // reading there (the names are kept, no name is stated).
    using Wanted = std::function<bool(const std::vector<Entry>& names)>;

    // Opens the folder of a Windows path on the calling thread and starts the
    // reading; without a thread it reads nothing (Wait answers false).
    explicit FolderReadAhead(std::string_view path, Wanted wanted = {});
    // Waits for the reading: it is stopped early when nobody waited for it. The
    // same happens when the process ends through ExitProcess or ExitNormal.
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // The path as given.
    const std::string& Path() const { return path_; }
    // Waits until the reading is done; true when the folder was listed and every
    // name stated (the entries are then those of Entries()).
    bool Wait();
    // After a Wait that answered true: every name of the folder in the order of
    // the host names, each with its stat.
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    void Read();
    void Stop();

    std::string path_;
    Folder folder_;
    Wanted wanted_;
    std::vector<Entry> entries_;
    bool complete_ = false;  // written by the thread, read after the join
    std::atomic<bool> stop_{false};
    std::thread thread_;
    bool joined_ = false;
    uint32_t exitStop_ = 0;
};

}  // namespace platform
