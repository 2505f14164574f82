// A folder held open: the path is mapped once (platform/files/path.h), and the files in
// it are then looked at by name relative to the open folder, with one host call
// each and without opening or locking them. For comparisons of many files in a
// few folders (the launcher's update check).
//
// Names given to a folder are single names in CP1252 (no '\' or '/'). A name whose
// exact host form is missing is looked up without regard to case, as the path
// mapping does; for that the folder is read once and its names kept until Close.
//
// Failures leave a Windows error code in the thread's last error: 2 (no such
// file), 3 (the folder is missing), 6 (the folder is not open), 123 (a bad name),
// 267 (not a folder), or the mapping's own codes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace platform {

// What one stat tells about a file.
struct FolderEntryInfo {
    uint32_t attributes = 0;  // kAttrDirectory, kAttrReadOnly or kAttrNormal (platform/files/file.h)
    uint64_t size = 0;        // 0 for folders
    FileTime creationTime = 0;
    FileTime lastAccessTime = 0;
    FileTime lastWriteTime = 0;
    // Whether this process may read the file, judged from its permissions (a file
    // it may not read cannot be opened for reading).
    bool readable = true;
};

class Folder {
public:
    Folder();
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder of a Windows path; closes the one held before. False with
    // 3 when it is missing, 267 when it is a file.
    bool Open(std::string_view path);
    // Opens a folder in an open folder by its host name (UTF-8); a symbolic link
    // is not followed (267).
    bool OpenChild(const Folder& parent, const std::string& hostName);
    void Close();
    bool IsOpen() const;

    // The host path of the open folder (UTF-8; empty when none is open).
    const std::string& HostPath() const;
    // The descriptor of the open folder (-1 when none is open); for the platform
    // layer's own use.
    int Descriptor() const;

    // One stat of a name in the folder. False with 2 when it is missing.
    bool Stat(std::string_view name, FolderEntryInfo& out);

    // One stat of an exact host name (UTF-8), as ForEachName gives it.
    bool StatHost(const std::string& hostName, FolderEntryInfo& out) const;

    // The host form (UTF-8) of a name: the existing name that equals it without
    // regard to case when its exact form is missing, else its exact form. Empty
    // with 123 for a bad name.
    std::string HostName(std::string_view name);

    // Calls `visit` for every name in the folder ("." and ".." left out) with its
    // host name and whether it is a folder; no file is looked at. False when the
    // folder cannot be read.
    bool ForEachName(const std::function<void(const std::string& hostName, bool isFolder)>& visit) const;

    // Removes a file by its host name; false with the error (5 for a folder).
    bool RemoveHostFile(const std::string& hostName);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
