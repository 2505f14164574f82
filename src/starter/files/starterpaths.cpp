/*
 * Finds the launcher's folders as host paths and turns them into system paths that fit a CStr200,
 * answering false rather than cutting a path short.
 */
#include "starter/files/starterpaths.h"

#include "platform/files/path.h"
#include "platform/processes/sysinfo.h"
#include "platform/settings.h"

namespace starter {

void AppendBackslashIfMissing(CStr200& path)
{
    // An empty path stays empty, since a lone '\' would name a different place.
    if (path.IsEmpty())
        return;
    const char last = path.GetAt(path.Length() - 1);
    if (last != '\\' && last != '/')
        path.AppendChar('\\');
}

bool StarterProgramFolder(CStr200& folder)
{
    folder.Clear();
    std::optional<std::string> exe = platform::GetModuleFileName();
    if (!exe)
        return false;
    // The folder is everything before the last '/' of the host path; a program directly in "/"
    // keeps "/" as its folder.
    const size_t slash = exe->rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string system = platform::HostPathToSystemPath(slash == 0 ? "/" : exe->substr(0, slash));
    // One character is kept free for the trailing '\' appended below.
    if (system.size() + 1 > static_cast<size_t>(CStr200::kCapacity))
        return false;
    folder.Assign(system.c_str());
    AppendBackslashIfMissing(folder);
    return true;
}

bool LocalAppDataFolder(CStr200& folder)
{
    folder.Clear();
    const std::optional<std::string> host = platform::GetLocalAppDataFolder();
    if (!host)
        return false;
    const std::string system = platform::HostPathToSystemPath(*host);
    if (system.size() > 190)  // room for "\KVLokal30\"
        return false;
    folder.Assign(system.c_str());
    return true;
}

}  // namespace starter
