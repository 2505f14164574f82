/*
 * Maps host paths with forward slashes to drive-letter paths in the system's code page, using
 * per-letter drive settings. SystemPathFromHost picks the longest mapped folder that holds the
 * path. StarterProgramFolder and LocalAppDataFolder pass the host folders of the module and of
 * local app data through it, and check that the result fits into a CStr200.
 */
#include "starter/starterpaths.h"

#include <filesystem>
#include <system_error>

#include "platform/cp1252.h"
#include "platform/settings.h"
#include "platform/sysinfo.h"

namespace starter {

namespace {

// The canonical form of a host folder, without a trailing '/' (except the root).
std::string CanonicalFolder(const std::string& host)
{
    std::error_code ec;
    // The error_code overload does not throw; on an error the given text is kept as it stands.
    std::filesystem::path p = std::filesystem::weakly_canonical(host, ec);
    std::string s = ec ? host : p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string ToBackslashes(std::string s)
{
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

}  // namespace

std::string SystemPathFromHost(std::string_view hostPath)
{
    const std::string path = CanonicalFolder(std::string(hostPath));
    char bestDrive = 0;
    size_t bestLength = 0;
    // Each letter from A to Z is read from its own setting; a missing or empty setting means that
    // drive is not mapped.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::optional<std::string> mapped = platform::GetSetting(std::string(platform::kSettingDrivePrefix) + letter);
        if (!mapped || mapped->empty())
            continue;
        const std::string folder = CanonicalFolder(*mapped);
        // A path counts as inside only at a component boundary: "/mnt/c" holds "/mnt/c/x" but not
        // "/mnt/cd". The root "/" holds every path.
        const bool inside =
            path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                               (folder == "/" || path[folder.size()] == '/'));
        // The longer mapped folder wins. When two mappings have the same length, the earlier
        // letter is kept.
        if (inside && folder.size() >= bestLength && (bestDrive == 0 || folder.size() > bestLength)) {
            bestDrive = letter;
            bestLength = folder.size();
        }
    }
    // With no mapping, the path keeps its forward slashes and is only converted to the code page.
    if (bestDrive == 0)
        return platform::Utf8ToCp1252(path);
    // With drive C mapped to "/mnt/c", the path "/mnt/c/Prog/KV" leaves "/Prog/KV", loses its
    // leading slash and becomes "C:\Prog\KV".
    std::string rest = bestLength == 1 ? path.substr(1) : path.substr(bestLength);
    if (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    return std::string(1, bestDrive) + ":\\" + platform::Utf8ToCp1252(ToBackslashes(rest));
}

void AppendBackslashIfMissing(CStr200& path)
{
    if (path.IsEmpty())
        return;
    // Either separator counts as a trailing one.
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
    // The folder is taken up to the last '/'; for a module at the root, "/" is passed on.
    const size_t slash = exe->rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string system = SystemPathFromHost(slash == 0 ? "/" : exe->substr(0, slash));
    // The +1 leaves room for the backslash that is appended next.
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
    const std::string system = SystemPathFromHost(*host);
    if (system.size() > 190)  // room for "\KVLokal30\"
        return false;
    folder.Assign(system.c_str());
    return true;
}

}  // namespace starter
