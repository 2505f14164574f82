// The Windows view of a host file's status, shared by the folder search
// (platform/files/find.h) and the folder handle (platform/files/folder.h): attributes, size
// and the three file times from a statx result.
#pragma once

#include <sys/stat.h>

#include <ctime>

#include "platform/files/file.h"
#include "platform/files/filetime.h"

namespace platform::detail {

inline FileTime FromStatx(const struct statx_timestamp& t)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t.tv_sec);
    ts.tv_nsec = static_cast<long>(t.tv_nsec);
    return FileTimeFromTimespec(ts);
}

// Fills attributes (folder, read-only for a file nobody may write as owner, else
// normal), size (0 for folders) and the times; without a birth time the creation
// time is the last-write time. `Info` is FindData or FolderEntryInfo.
template <typename Info>
void FillFromStatx(const struct statx& stx, Info& out)
{
    const bool isDir = S_ISDIR(stx.stx_mode);
    if (isDir)
        out.attributes = kAttrDirectory;
    else if (S_ISREG(stx.stx_mode) && (stx.stx_mode & S_IWUSR) == 0)
        out.attributes = kAttrReadOnly;
    else
        out.attributes = kAttrNormal;
    out.size = isDir ? 0 : stx.stx_size;
    out.lastWriteTime = FromStatx(stx.stx_mtime);
    out.lastAccessTime = FromStatx(stx.stx_atime);
    out.creationTime = (stx.stx_mask & STATX_BTIME) ? FromStatx(stx.stx_btime) : out.lastWriteTime;
}

}  // namespace platform::detail
