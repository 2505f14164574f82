/*
 * Converts between Windows-style paths and host paths. Resolve splits a path into a root (a drive
 * letter, or the host's '/') and CP1252 components, building on a process-wide current folder for
 * relative paths; FormatResolved prints that form back. ToHost maps the drive to its host folder
 * through a drive setting and walks each component, taking a case-insensitive match when the exact
 * name is missing. HostPathToSystemPath goes the other way, choosing the drive whose mapped folder
 * holds the path most closely. SetCurrentFolder stores a resolved folder only after the host
 * confirms it is a directory.
 */
#include "platform/files/path.h"

#include "platform/error.h"
#include "platform/settings.h"
#include "platform/text/cp1252.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace platform {
namespace {

// The canonical form of a host path (see HostPathToSystemPath), without a
// trailing '/' except for the root.
std::string CanonicalHostPath(const std::string& host)
{
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and keeps the rest lexically; on
    // error the host string is used as given.
    const std::filesystem::path p = std::filesystem::weakly_canonical(host, ec);
    std::string s = ec ? host : p.string();
    // Trimming lets "/a/b/" and "/a/b" compare equal in HostPathToSystemPath, while "/" stays one
    // character.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// A resolved path: the root (a drive letter, or 0 for the host's '/') and its
// components in CP1252, without "." and "..".
struct Resolved {
    char drive = 0;
    std::vector<std::string> parts;
};

// Until SetCurrentFolder succeeds, set stays false and every relative path fails with
// kErrPathNotFound; the mutex guards both fields together.
struct CurrentFolderState {
    std::mutex mutex;
    bool set = false;
    Resolved folder;
};

CurrentFolderState& Current()
{
    static CurrentFolderState s;
    return s;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A character that a Windows file name cannot hold.
bool IsBadNameChar(unsigned char c)
{
    if (c < 0x20)
        return true;
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*':
            return true;
        default:
            return false;
    }
}

// Appends the components of `text` to `out`, resolving "." and "..".
bool AppendComponents(std::string_view text, Resolved& out)
{
    std::size_t i = 0;
    // Each round skips separators and takes one component. Example: "a\.\b\..\c" on empty parts: a
    // is pushed, "." skipped, b pushed, ".." pops b, c pushed, giving [a, c].
    while (i < text.size()) {
        while (i < text.size() && IsSeparator(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !IsSeparator(text[i]))
            ++i;
        std::string_view part = text.substr(start, i - start);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." at the root is dropped instead of failing, so "C:\..\x" resolves to C:\x.
            if (!out.parts.empty())
                out.parts.pop_back();
            continue;
        }
        for (char c : part)
            if (IsBadNameChar(static_cast<unsigned char>(c)))
                return Fail(kErrInvalidName);
        if (part.size() > kMaxWindowsName)
            return Fail(kErrFilenameExcedRange);
        out.parts.emplace_back(part);
    }
    return true;
}

bool CurrentFolderCopy(Resolved& out)
{
    CurrentFolderState& s = Current();
    // Callers get a copy taken under the lock, so a concurrent SetCurrentFolder cannot change the
    // folder while they build on it.
    std::lock_guard lock(s.mutex);
    if (!s.set)
        return false;
    out = s.folder;
    return true;
}

std::string FormatResolved(const Resolved& r)
{
    std::string out;
    // Drive paths use '\' and host paths '/': drive C with [a, b] gives "C:\a\b", drive 0 with [a]
    // gives "/a", and no parts gives "C:\" or "/".
    char separator = '/';
    if (r.drive) {
        out += r.drive;
        out += ':';
        separator = '\\';
    }
    out += separator;
    for (std::size_t i = 0; i < r.parts.size(); ++i) {
        if (i)
            out += separator;
        out += r.parts[i];
    }
    return out;
}

bool Resolve(std::string_view path, Resolved& out)
{
    if (path.empty())
        return Fail(kErrPathNotFound);
    if (path.find('\0') != std::string_view::npos)
        return Fail(kErrInvalidName);

    out = Resolved{};
    std::string_view rest;
    // Any path starting with '/' is a host path, even "//x"; only paths starting with '\' can
    // reach the check for a doubled separator.
    if (path[0] == '/') {
        // A host path.
        rest = path;
    } else if (IsSeparator(path[0]) && path.size() > 1 && IsSeparator(path[1])) {
        // "\\server\share\..." and "\\?\..." have no place on this host.
        return Fail(kErrBadPathname);
    } else if (path.size() >= 2 && path[1] == ':') {
        if (!IsAsciiLetter(path[0]))
            return Fail(kErrInvalidName);
        out.drive = UpperAscii(path[0]);
        rest = path.substr(2);
        if (rest.empty() || !IsSeparator(rest[0])) {
            // Relative to the drive: its current folder when it is the current
            // drive, else its root.
            Resolved cur;
            if (CurrentFolderCopy(cur) && cur.drive == out.drive)
                out = cur;
        }
    } else {
        Resolved cur;
        if (!CurrentFolderCopy(cur))
            return Fail(kErrPathNotFound);
        // "\x" keeps the current root (drive or host '/') but drops its components.
        if (IsSeparator(path[0]))
            cur.parts.clear();  // rooted on the current drive
        out = cur;
        rest = path;
    }
    if (!AppendComponents(rest, out))
        return false;
    // Only drive paths are held to kMaxWindowsPath; host-rooted paths are checked against PATH_MAX
    // in ToHost.
    if (out.drive && FormatResolved(out).size() > kMaxWindowsPath)
        return Fail(kErrFilenameExcedRange);
    return true;
}

// The name in `folder` that equals `name` without regard to case; the smallest of
// several, so the choice does not hang on the order of the folder.
std::optional<std::string> FindNameIgnoringCase(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    // An unreadable folder gives no match, which ToHost treats like a missing name.
    if (!dir)
        return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = ::readdir(dir)) {
        std::string_view hostName = e->d_name;
        if (hostName == "." || hostName == "..")
            continue;
        if (!Cp1252EqualNoCase(Utf8ToCp1252(hostName), name))
            continue;
        // Choosing the byte-wise smallest host name makes the result the same whatever order
        // readdir returns.
        if (!best || hostName < *best)
            best = std::string(hostName);
    }
    ::closedir(dir);
    return best;
}

std::optional<std::string> ToHost(const Resolved& r, bool lastAsWritten = false)
{
    std::string host;
    if (r.drive) {
        std::string setting(kSettingDrivePrefix);
        setting += r.drive;
        std::optional<std::string> root = GetSetting(setting);
        // A drive whose setting is missing, empty or not an absolute host path fails with
        // kErrInvalidDrive.
        if (!root || root->empty() || (*root)[0] != '/') {
            SetLastError(kErrInvalidDrive);
            return std::nullopt;
        }
        host = *root;
        while (host.size() > 1 && host.back() == '/')
            host.pop_back();
    } else {
        host = "/";
    }

    // Once a component is missing nothing below it can exist, so the remaining components are
    // taken as written without further lookups.
    bool lookup = true;  // false once a folder on the way is missing
    for (const std::string& part : r.parts) {
        // Compared by address, so only the last element skips the lookup, even if an earlier
        // component has the same text.
        if (lastAsWritten && &part == &r.parts.back())
            lookup = false;
        std::string name = Cp1252ToUtf8(part);
        if (name.size() > NAME_MAX) {
            SetLastError(kErrFilenameExcedRange);
            return std::nullopt;
        }
        std::string base = host;
        if (base.back() != '/')
            base += '/';
        std::string candidate = base + name;
        if (lookup) {
            struct stat st;
            // lstat counts a symlink as present even when its target is missing.
            if (::lstat(candidate.c_str(), &st) != 0) {
                if (errno == ENOENT) {
                    // The case-insensitive search compares the CP1252 form of each host name with
                    // part, which is already CP1252.
                    if (auto other = FindNameIgnoringCase(host, part))
                        candidate = base + *other;
                    else
                        lookup = false;
                } else {
                    lookup = false;
                }
            }
        }
        host = std::move(candidate);
        if (host.size() >= PATH_MAX) {
            SetLastError(kErrFilenameExcedRange);
            return std::nullopt;
        }
    }
    return host;
}

}  // namespace

std::optional<std::string> MapPath(std::string_view windowsPath, bool lastAsWritten)
{
    Resolved r;
    if (!Resolve(windowsPath, r))
        return std::nullopt;
    return ToHost(r, lastAsWritten);
}

std::optional<std::string> GetFullPathName(std::string_view windowsPath)
{
    Resolved r;
    if (!Resolve(windowsPath, r))
        return std::nullopt;
    return FormatResolved(r);
}

bool SetCurrentFolder(std::string_view windowsPath)
{
    Resolved r;
    if (!Resolve(windowsPath, r))
        return false;
    std::optional<std::string> host = ToHost(r);
    if (!host)
        return false;
    struct stat st;
    // ENOENT and ENOTDIR both become kErrPathNotFound; other errno values are mapped through
    // ErrorFromErrno.
    if (::stat(host->c_str(), &st) != 0)
        return Fail(errno == ENOENT || errno == ENOTDIR ? kErrPathNotFound : ErrorFromErrno(errno));
    if (!S_ISDIR(st.st_mode))
        return Fail(kErrDirectory);
    CurrentFolderState& s = Current();
    std::lock_guard lock(s.mutex);
    // The Windows form is stored, not the host path, so each later use maps it to the host again
    // through ToHost.
    s.folder = std::move(r);
    s.set = true;
    return true;
}

std::string GetCurrentFolder()
{
    Resolved r;
    if (!CurrentFolderCopy(r))
        return std::string();
    return FormatResolved(r);
}

void ResetCurrentFolder()
{
    CurrentFolderState& s = Current();
    std::lock_guard lock(s.mutex);
    s.set = false;
    s.folder = Resolved{};
}

std::string HostPathToSystemPath(std::string_view hostPath)
{
    if (hostPath.empty())
        return std::string();
    const std::string path = CanonicalHostPath(std::string(hostPath));
    char bestDrive = 0;
    size_t bestLength = 0;
    // The longest mapped folder wins: with C at /home/u and D at /home/u/data, "/home/u/data/x"
    // becomes "D:\x".
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string setting(kSettingDrivePrefix);
        setting += letter;
        const std::optional<std::string> mapped = GetSetting(setting);
        if (!mapped || mapped->empty() || (*mapped)[0] != '/')
            continue;
        const std::string folder = CanonicalHostPath(*mapped);
        // Requiring '/' after the prefix keeps /home/ux from counting as inside /home/u; a root
        // mapping contains every absolute path.
        const bool inside =
            path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                               (folder == "/" || path[folder.size()] == '/'));
        if (inside && (bestDrive == 0 || folder.size() > bestLength)) {
            bestDrive = letter;
            bestLength = folder.size();
        }
    }
    // A folder given with its trailing '/' keeps a trailing separator.
    const bool folder = hostPath.back() == '/';
    if (bestDrive == 0)
        return Utf8ToCp1252(folder && path != "/" ? path + '/' : path);
    // For a root mapping the prefix is one character: C mapped to "/" and "/etc/x" leave "etc/x",
    // which gives "C:\etc\x".
    std::string rest = path.substr(bestLength == 1 ? 1 : bestLength);
    if (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    for (char& c : rest)
        if (c == '/')
            c = '\\';
    std::string out(1, bestDrive);
    out += ":\\";
    out += Utf8ToCp1252(rest);
    if (folder && !rest.empty())
        out += '\\';
    return out;
}

std::optional<std::string> CanonicalHostPath(std::string_view windowsPath)
{
    // The path is mapped first and then canonicalized on the host; if that fails the mapped path
    // is kept, with trailing '/' trimmed.
    std::optional<std::string> host = MapPath(windowsPath);
    if (!host)
        return std::nullopt;
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(*host, ec);
    std::string out = ec ? *host : canonical.string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

}  // namespace platform
